#pragma once

#include "gr/Context.h"

#include <string>
#include <vector>

namespace framework {

// What the application object and the game reach of the platform for window-level matters.
class OSInterface {
public:
    OSInterface() { m_argv.push_back(nullptr); }
    virtual ~OSInterface() = default;
    OSInterface(const OSInterface&) = delete;
    OSInterface& operator=(const OSInterface&) = delete;

    virtual std::string getRootPath() const = 0;
    virtual void setResolution(int width, int height) = 0;
    virtual void setOrientation(gr::Context::OrientationType orientation) = 0;
    // False keeps the screen on while the game runs.
    virtual void enableScreenSaver(bool enable) = 0;
    virtual bool shouldDisableAudio() const = 0;
    virtual void resumeUpdates() = 0;
    virtual void pauseUpdates() = 0;
    virtual bool captureMouse(bool capture) = 0;
    virtual bool isMouseCaptured() const = 0;
    virtual bool setMousePosition(int x, int y) = 0;

    // The program's arguments, null-terminated.
    const std::vector<char*>& getArgv() const { return m_argv; }
    const std::vector<std::string>& getArgs() const { return m_args; }

protected:
    std::vector<char*> m_argv;
    std::vector<std::string> m_args;
};

} // namespace framework
