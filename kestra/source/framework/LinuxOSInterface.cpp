/*
 * Passes the application's wishes about size, orientation, screen saver and updates on to the
 * shell, its host and the graphics context.
 */
#include "framework/LinuxOSInterface.h"

#include "framework/App.h"
#include "framework/Shell.h"

namespace framework {

void LinuxOSInterface::setResolution(int width, int height) {
    if (gr::Context* context = m_shell->getContext()) context->setSize(width, height);
    if (App* app = App::getInstance()) app->onResolutionChanged();
}

void LinuxOSInterface::setOrientation(gr::Context::OrientationType orientation) {
    // Kept even when there is no context yet or it already has this orientation.
    m_orientation = orientation;
    gr::Context* context = m_shell->getContext();
    // Before launch made the context there is nothing to turn.
    if (!context || context->getOrientation() == orientation) return;
    // The context turns before setResolution, so the application's callbacks already see the new
    // orientation. The size passed is the portrait one whichever way the screen is turned.
    context->setOrientation(orientation);
    m_shell->getHost().rotateView(orientation);
    const PixelSize portrait = m_shell->getScreenBoundsInPortraitOrientation();
    setResolution(portrait.width, portrait.height);
    if (App* app = App::getInstance()) app->onOrientationChanged();
}

void LinuxOSInterface::enableScreenSaver(bool enable) {
    m_shell->getHost().enableScreenSaver(enable);
}

void LinuxOSInterface::pauseUpdates() {
    m_updatesPaused = true;
    m_shell->stopUpdate();
}

void LinuxOSInterface::resumeUpdates() {
    m_updatesPaused = false;
    // While the shell is inactive just the flag is cleared; Shell::didBecomeActive then starts the
    // updates.
    if (m_shell->isUpdateAllowed()) m_shell->startUpdate();
}

} // namespace framework
