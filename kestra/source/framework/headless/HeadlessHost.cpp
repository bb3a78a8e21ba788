#include "framework/headless/HeadlessHost.h"

#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Dispatch.h"

#include <algorithm>

namespace framework::headless {

HeadlessHost::HeadlessHost(PixelSize screen, float scale, Idiom idiom, std::function<int64_t()> clock)
    : m_screen(screen), m_scale(scale), m_idiom(idiom), m_clock(std::move(clock)) {}

HeadlessHost::~HeadlessHost() = default;

void HeadlessHost::createRenderingContext(int bits, bool depth) {
    m_bits = bits;
    m_depth = depth;
    // Square, so that every orientation fits: the context draws from the bottom-left corner.
    const int side = std::max(m_screen.width, m_screen.height);
    m_maker = gr::egl::ContextMaker::makeHeadless(side, side);
}

void HeadlessHost::makeCurrent() {
    if (m_maker) m_maker->makeCurrent();
}

PixelSize HeadlessHost::getDrawableSize() const {
    const bool landscape =
        m_orientation == gr::Context::LANDSCAPE_RIGHT || m_orientation == gr::Context::LANDSCAPE_LEFT;
    return landscape ? PixelSize{m_screen.height, m_screen.width} : m_screen;
}

void HeadlessHost::present() {
    // Swapping a pbuffer does nothing, so nothing else tells the software driver that the frame is
    // done: unfinished, it keeps every frame's allocations and a long run grows without end.
    if (m_maker) {
        gr::gles2::gl().Finish();
        m_maker->swapBuffers();
    }
    ++m_presents;
}

void HeadlessHost::startDisplayLink(int frameInterval) {
    m_displayLinkRunning = true;
    m_frameInterval = frameInterval;
    ++m_displayLinksStarted;
}

} // namespace framework::headless
