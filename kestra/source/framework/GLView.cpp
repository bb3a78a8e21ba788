/*
 * Connects the graphics context to the drawable that the host owns. The constructor picks a
 * renderer and has the host make the GL context, createContext then wraps it for the engine, and
 * startRender or a changed size in layoutSubviews binds the framebuffer again. Showing a finished
 * frame is passed on to the host.
 */
#include "framework/GLView.h"

#include "gr/GraphicsException.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_Dispatch.h"
#include "gr/gles2/GL_StateCache.h"
#include "lang/Log.h"

#include <exception>

namespace framework {

// selectRenderer runs in the initializer list, so an unsupported list throws before the host is
// asked to create anything.
GLView::GLView(Host& host, int bits, bool useDepth, const std::vector<gr::Context::PlatformType>& renderers)
    : m_host(host), m_renderer(selectRenderer(renderers)), m_useDepth(useDepth) {
    try {
        m_host.createRenderingContext(bits, m_useDepth);
    } catch (const std::exception& e) {
        KESTRA_LOG("GLView", lang::log::ERROR, "%s", e.what());
        throw gr::GraphicsException("Failed to create EAGLContext");
    }
}

GLView::~GLView() {
    m_context = nullptr;
}

// The list is in order of preference and the first usable entry wins. An empty list throws like
// one without a usable entry.
gr::Context::PlatformType GLView::selectRenderer(const std::vector<gr::Context::PlatformType>& renderers) {
    for (gr::Context::PlatformType renderer : renderers)
        // No Metal backend exists here, so only GLES2 can be chosen.
        if (renderer == gr::Context::GLES2 && gr::gles2::isBackendAvailable()) return renderer;
    throw gr::GraphicsException("Selected graphics backends not supported");
}

gr::Context* GLView::createContext(int width, int height, gr::Context::OrientationType orientation,
                                   std::function<void()> presentFunction) {
    if (m_renderer != gr::Context::GLES2) return nullptr;
    // The GL context is new: it has GL's defaults, whatever an earlier one left in the state cache.
    gr::gles2::GL_StateCache::current() = gr::gles2::GL_StateCache();
    m_context = gr::gles2::createContext(width, height, orientation, std::move(presentFunction), nullptr);
    return m_context.get();
}

bool GLView::createFramebuffer() {
    // The window system owns the drawable: its framebuffer is GL's default one.
    gr::gles2::GL_Context::setDisplayFramebuffer(0);
    gr::gles2::gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
    m_backing = m_host.getDrawableSize();
    const GLenum status = gr::gles2::gl().CheckFramebufferStatus(GL_FRAMEBUFFER);
    // Set before the status is judged: an incomplete framebuffer still counts as present, and just
    // the log and the return value tell of it.
    m_hasFramebuffer = true;
    if (status == GL_FRAMEBUFFER_COMPLETE) return true;
    KESTRA_LOG("GLView", lang::log::ERROR, "Framebuffer incomplete (status 0x%04x), drawing has no effect",
               static_cast<unsigned>(status));
    return false;
}

void GLView::destroyFramebuffer() {
    m_hasFramebuffer = false;
}

void GLView::rebuildFramebuffer() {
    // With a render thread in use the framebuffer is left alone here. Otherwise the context is
    // made current first, because the GL calls in createFramebuffer act on whichever context is
    // current.
    if (m_renderer != gr::Context::GLES2 || m_renderThread) return;
    m_host.makeCurrent();
    destroyFramebuffer();
    createFramebuffer();
}

void GLView::startRender() {
    rebuildFramebuffer();
}

void GLView::layoutSubviews() {
    // createFramebuffer stores the size it saw in m_backing, so a layout pass that changes nothing
    // ends at this comparison.
    if (m_host.getDrawableSize() != m_backing) rebuildFramebuffer();
}

void GLView::present() {
    if (m_renderer == gr::Context::GLES2) m_host.present();
}

} // namespace framework
