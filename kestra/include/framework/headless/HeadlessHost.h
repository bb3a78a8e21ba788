#pragma once

#include "framework/Host.h"

#include <functional>
#include <memory>

namespace gr::egl {
class ContextMaker;
}

namespace framework::headless {

// A host without a window: a headless EGL context, a clock the caller injects and a display
// link that is only a flag, so the caller decides when each refresh happens.
class HeadlessHost : public Host {
public:
    HeadlessHost(PixelSize screen, float scale, Idiom idiom, std::function<int64_t()> clock);
    ~HeadlessHost() override;

    PixelSize getScreenSizeInPortrait() const override { return m_screen; }
    // The surface is always 8 bits per channel; bits and depth only change what a window would get.
    void createRenderingContext(int bits, bool depth) override;
    void makeCurrent() override;
    void showWindow() override { m_visible = true; }
    PixelSize getDrawableSize() const override;
    float getContentScale() const override { return m_scale; }
    void present() override;
    void rotateView(gr::Context::OrientationType orientation) override { m_orientation = orientation; }
    void startDisplayLink(int frameInterval) override;
    void stopDisplayLink() override { m_displayLinkRunning = false; }
    void enableScreenSaver(bool enable) override { m_screenSaverEnabled = enable; }
    Idiom getIdiom() const override { return m_idiom; }
    int64_t nowMicros() override { return m_clock(); }

    bool isDisplayLinkRunning() const { return m_displayLinkRunning; }
    int getFrameInterval() const { return m_frameInterval; }
    int getDisplayLinksStarted() const { return m_displayLinksStarted; }
    int getPresents() const { return m_presents; }
    bool isScreenSaverEnabled() const { return m_screenSaverEnabled; }
    bool isVisible() const { return m_visible; }
    int getRequestedBits() const { return m_bits; }
    bool isDepthRequested() const { return m_depth; }

private:
    PixelSize m_screen;
    float m_scale;
    Idiom m_idiom;
    std::function<int64_t()> m_clock;
    std::unique_ptr<gr::egl::ContextMaker> m_maker;
    gr::Context::OrientationType m_orientation = gr::Context::PORTRAIT;
    bool m_visible = false;
    bool m_displayLinkRunning = false;
    int m_frameInterval = 1;
    int m_displayLinksStarted = 0;
    int m_presents = 0;
    bool m_screenSaverEnabled = true;
    int m_bits = 0;
    bool m_depth = false;
};

} // namespace framework::headless
