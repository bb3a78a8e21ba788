#pragma once

#include "gr/Context.h"

#include <cstdint>
#include <string>
#include <vector>

namespace framework {

// The application's configuration, filled by the shell and the game's hook before the App exists.
// Fields that nothing on this platform reads are kept so that games can set them all the same.
struct Configuration {
    std::string name;
    int32_t width = 0;
    int32_t height = 0;
    int32_t minWidth = 0;
    int32_t minHeight = 0;
    // 32 asks for 8 bits per channel, anything else for 5-6-5.
    int32_t bits = 16;
    bool fullscreen = true;
    bool showCursor = true;
    bool depthbuffer = false;
    bool stencilbuffer = false;
    bool captureMouse = false;
    bool updateWhenDeactivated = false;
    int32_t iconResourceID = 0;
    bool debugMemoryAllocs = false;
    int32_t orientation = gr::Context::PORTRAIT;
    std::vector<gr::Context::OrientationType> autoOrientations;
    int32_t framerate = 60;
    std::string publisher;
    std::string product;
    std::string dllPath;
    // Acceptable backends, most wanted first.
    std::vector<gr::Context::PlatformType> renderer;
    bool renderThread = false;
    bool singleton = false;
};

} // namespace framework
