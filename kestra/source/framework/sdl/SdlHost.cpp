/*
 * Owns the SDL session, the window and its OpenGL ES 2 context, and answers questions about sizes,
 * time and the display. The constructor starts SDL, createRenderingContext() makes a hidden window
 * with its context, and showWindow() reveals it. Before the window exists, methods that need it do
 * nothing or return a default. Window sizes are in points and drawable sizes in pixels. The
 * display link is only a flag and an interval here: the loop that asks for them does the ticking.
 */
#include "framework/sdl/SdlHost.h"

#include "gr/GraphicsException.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "lang/Time.h"

#include <SDL.h>

#include <algorithm>
#include <utility>

namespace framework::sdl {

SdlHost::SdlHost(PixelSize screen, float scale, Idiom idiom, std::string title)
    : m_screen(screen), m_scale(scale), m_idiom(idiom), m_title(std::move(title)) {
    // Touches and the mouse stay apart: each is turned into touches once.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw lang::Exception(lang::Format("SDL_Init failed: {0}", SDL_GetError()));
    // Controllers and the accelerometer are optional: without them the window still runs.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0)
        KESTRA_LOG("AppController", lang::log::WARNING, "No game controllers or sensors: %s", SDL_GetError());
}

SdlHost::~SdlHost() {
    // The context goes before the window it was made for, and both go before SDL_Quit() ends the
    // library.
    if (m_glContext) SDL_GL_DeleteContext(m_glContext);
    if (m_window) SDL_DestroyWindow(m_window);
    SDL_Quit();
}

void SdlHost::createRenderingContext(int bits, bool depth) {
    // SDL reads these attributes while it creates the window and the context, so they have to be
    // set before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    // 32 bits ask for 8 bits in each of the four channels; any other value asks for 5-6-5 colour
    // without alpha. SDL treats these sizes as minimums, so the surface may have more.
    const bool full = bits == 32;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, full ? 8 : 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, full ? 8 : 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, full ? 8 : 5);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, full ? 8 : 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth ? 16 : 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    const PixelSize points = fittedPoints(false);
    m_window = SDL_CreateWindow(m_title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, points.width,
                                points.height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!m_window) throw gr::GraphicsException(lang::Format("SDL_CreateWindow failed: {0}", SDL_GetError()));
    m_glContext = SDL_GL_CreateContext(m_window);
    // After a throw the window, and the context if there is one, stay in the members, where the
    // destructor releases them.
    if (!m_glContext || SDL_GL_MakeCurrent(m_window, m_glContext) != 0)
        throw gr::GraphicsException(lang::Format("SDL_GL_CreateContext failed: {0}", SDL_GetError()));
    // Without vertical-blank swaps the loop still paces itself by the refresh rate.
    SDL_GL_SetSwapInterval(1);
}

void SdlHost::makeCurrent() {
    if (m_window && m_glContext) SDL_GL_MakeCurrent(m_window, m_glContext);
}

void SdlHost::showWindow() {
    if (m_window) SDL_ShowWindow(m_window);
}

PixelSize SdlHost::getDrawableSize() const {
    PixelSize size;
    if (m_window) SDL_GL_GetDrawableSize(m_window, &size.width, &size.height);
    return size;
}

PixelSize SdlHost::getWindowSize() const {
    PixelSize size;
    if (m_window) SDL_GetWindowSize(m_window, &size.width, &size.height);
    return size;
}

// Gives the pixels per point: a drawable 1600 wide in a window 800 wide gives 2. The check on the
// width also keeps the division from a zero divisor when there is no window.
float SdlHost::getContentScale() const {
    const PixelSize window = getWindowSize();
    if (window.width <= 0) return 1;
    return static_cast<float>(getDrawableSize().width) / static_cast<float>(window.width);
}

void SdlHost::present() {
    if (m_window) SDL_GL_SwapWindow(m_window);
}

// Converts the screen from pixels to points and shrinks it to the display if needed. Example: 1536
// x 2048 at scale 2 is 768 x 1024; on a usable area of 1280 x 768 the fit is min(1, 1.67, 0.75) =
// 0.75, giving 576 x 768.
PixelSize SdlHost::fittedPoints(bool landscape) const {
    float width = static_cast<float>(m_screen.width) / m_scale;
    float height = static_cast<float>(m_screen.height) / m_scale;
    if (landscape) std::swap(width, height);
    // A window taller or wider than the display would be placed partly off it.
    const int display = m_window ? SDL_GetWindowDisplayIndex(m_window) : 0;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        // The 1.0 keeps a small screen from being enlarged, and one factor for both sides keeps
        // the aspect ratio. If SDL cannot tell the bounds, the size stays unfitted.
        const float fit = std::min({1.0f, static_cast<float>(usable.w) / width, static_cast<float>(usable.h) / height});
        width *= fit;
        height *= fit;
    }
    return {std::max(1, static_cast<int>(width)), std::max(1, static_cast<int>(height))};
}

// Only the window's shape changes here, so both landscape orientations give the same size.
// Centring again matters because the new shape could otherwise reach past the display's edge.
void SdlHost::rotateView(gr::Context::OrientationType orientation) {
    if (!m_window) return;
    const bool landscape =
        orientation == gr::Context::LANDSCAPE_RIGHT || orientation == gr::Context::LANDSCAPE_LEFT;
    const PixelSize points = fittedPoints(landscape);
    SDL_SetWindowSize(m_window, points.width, points.height);
    SDL_SetWindowPosition(m_window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

void SdlHost::startDisplayLink(int frameInterval) {
    m_frameInterval = frameInterval;
    m_displayLinkRunning = true;
}

int64_t SdlHost::getTickPeriod() const {
    SDL_DisplayMode mode{};
    int refresh = 60;
    const int display = m_window ? SDL_GetWindowDisplayIndex(m_window) : 0;
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0)
        refresh = mode.refresh_rate;
    // Microseconds from one tick to the next: an interval of 2 at 60 Hz gives 2 * 1000000 / 60 =
    // 33333. SDL reports a rate of 0 when it is unknown; 60 then stays in place and the divisor is
    // never zero.
    return int64_t(m_frameInterval) * 1000000 / refresh;
}

void SdlHost::enableScreenSaver(bool enable) {
    if (enable)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
}

int64_t SdlHost::nowMicros() {
    return lang::monotonicTimeMicros();
}

uint32_t SdlHost::getWindowId() const {
    return m_window ? SDL_GetWindowID(m_window) : 0;
}

} // namespace framework::sdl
