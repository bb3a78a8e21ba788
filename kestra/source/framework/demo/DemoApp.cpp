/*
 * Draws a square that follows touches, as a small app to run the framework with, and supplies the
 * configuration and factory that runMain takes as hooks.
 */
#include "DemoApp.h"

#include "framework/BundleSettings.h"
#include "gr/Context.h"

namespace demo {

DemoApp::DemoApp(framework::OSInterface* os, gr::Context* context) : App(os, "") {
    context->setEffectFolder("shaders/gles2");
}

void DemoApp::update(gr::Context* context, float) {
    // The middle is worked out again on each update until the first touch, so it follows a change
    // of the context's size.
    const int x = m_touched ? m_x : context->getWidth() / 2;
    const int y = m_touched ? m_y : context->getHeight() / 2;
    context->clear(BACKGROUND, true, true, false);
    // The position is the square's middle: x = 160 fills a width of 16 starting at 152.
    context->fillRect(SQUARE, x - HALF_SIDE, y - HALF_SIDE, 2 * HALF_SIDE, 2 * HALF_SIDE, 0);
    context->present();
}

void DemoApp::onTouch(int x, int y) {
    m_touched = true;
    m_x = x;
    m_y = y;
}

void configure(framework::Configuration& config, framework::OSInterface*) {
    config.bits = 32;
    config.renderer = {gr::Context::GLES2};
    config.autoOrientations = {gr::Context::PORTRAIT, gr::Context::LANDSCAPE_RIGHT,
                               gr::Context::LANDSCAPE_LEFT};
}

framework::App* GameAppFactory(framework::OSInterface* os, gr::Context* context) {
    // The shell's platform services keep what they store under the bundle's keys.
    framework::BundleSettings::fromBundle().installStoreKeys();
    return new DemoApp(os, context);
}

} // namespace demo
