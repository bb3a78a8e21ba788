#pragma once

#include "framework/OSInterface.h"

namespace framework {

class Shell;

// The platform-services object of the shell; owned by the shell, which it points back at.
class LinuxOSInterface : public OSInterface {
public:
    explicit LinuxOSInterface(Shell* shell) : m_shell(shell) {}

    std::string getRootPath() const override { return m_rootPath; }
    void setResolution(int width, int height) override;
    void setOrientation(gr::Context::OrientationType orientation) override;
    void enableScreenSaver(bool enable) override;
    bool shouldDisableAudio() const override { return false; }
    void resumeUpdates() override;
    void pauseUpdates() override;
    bool captureMouse(bool) override { return true; }
    bool isMouseCaptured() const override { return false; }
    bool setMousePosition(int, int) override { return false; }

    bool areUpdatesPaused() const { return m_updatesPaused; }
    // The last orientation asked for.
    gr::Context::OrientationType getRequestedOrientation() const { return m_orientation; }

private:
    Shell* m_shell;
    gr::Context::OrientationType m_orientation = gr::Context::PORTRAIT;
    std::string m_rootPath;
    bool m_updatesPaused = false;
};

} // namespace framework
