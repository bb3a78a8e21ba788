#pragma once

#include "framework/Host.h"

#include <cstdint>
#include <string>

struct SDL_Window;

namespace framework::sdl {

// An SDL2 window with an OpenGL ES 2 context; the display link is the refresh rate of the
// window's display divided by the frame interval, with the swap tied to vertical blank.
class SdlHost : public Host {
public:
    // Starts SDL's video; throws lang::Exception with SDL's error text. The title names the window.
    SdlHost(PixelSize screen, float scale, Idiom idiom, std::string title);
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    PixelSize getScreenSizeInPortrait() const override { return m_screen; }
    void createRenderingContext(int bits, bool depth) override;
    void makeCurrent() override;
    void showWindow() override;
    PixelSize getDrawableSize() const override;
    // Drawable pixels per window point.
    float getContentScale() const override;
    void present() override;
    void rotateView(gr::Context::OrientationType orientation) override;
    void startDisplayLink(int frameInterval) override;
    void stopDisplayLink() override { m_displayLinkRunning = false; }
    void enableScreenSaver(bool enable) override;
    Idiom getIdiom() const override { return m_idiom; }
    int64_t nowMicros() override;

    bool isDisplayLinkRunning() const { return m_displayLinkRunning; }
    // Microseconds between two display-link firings.
    int64_t getTickPeriod() const;
    uint32_t getWindowId() const;
    // The window's size in points.
    PixelSize getWindowSize() const;

private:
    // The window's points in the orientation: the screen at its scale, smaller where the display is.
    PixelSize fittedPoints(bool landscape) const;

    PixelSize m_screen;
    float m_scale;
    Idiom m_idiom;
    std::string m_title;
    SDL_Window* m_window = nullptr;
    void* m_glContext = nullptr;
    bool m_displayLinkRunning = false;
    int m_frameInterval = 1;
};

} // namespace framework::sdl
