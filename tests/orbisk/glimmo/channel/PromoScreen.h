#pragma once

#include "glimmo/channel/ChannelPlatform.h"
#include "veltra/ui/Screen.h"

#include <vector>

namespace glimmotv::test {

// A landscape screen of 1136 x 640 pixels at scale 2 (568 x 320 points), as the native screens see it.
inline nbx::ui::ScreenInfo promoScreenInfo() {
    nbx::ui::ScreenInfo info;
    info.portraitBounds = {320, 568};
    info.scale = 2;
    info.orientations = std::vector<gr::Context::OrientationType>{gr::Context::LANDSCAPE_LEFT};
    return info;
}

// The same screen as the channel sees it.
inline void setPromoPlatformSettings() {
    PlatformSettings settings;
    settings.screenWidth = 320;
    settings.screenHeight = 568;
    settings.screenScale = 2;
    settings.statusBarOrientation = 3;
    setPlatformSettings(settings);
}

} // namespace glimmotv::test
