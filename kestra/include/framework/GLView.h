#pragma once

#include "framework/Host.h"
#include "gr/Context.h"
#include "lang/Ptr.h"

#include <functional>
#include <vector>

namespace framework {

// The program's one GL view: picks the backend, owns the drawable through the host, makes the
// graphics context over it and presents each frame.
class GLView {
public:
    // Throws gr::GraphicsException "Selected graphics backends not supported" when no listed
    // backend is usable and "Failed to create EAGLContext" when the GL context cannot be made.
    GLView(Host& host, int bits, bool useDepth, const std::vector<gr::Context::PlatformType>& renderers);
    ~GLView();
    GLView(const GLView&) = delete;
    GLView& operator=(const GLView&) = delete;

    // The first usable backend of the list.
    static gr::Context::PlatformType selectRenderer(const std::vector<gr::Context::PlatformType>& renderers);

    // width and height are the portrait size; the context swaps them for the landscapes.
    gr::Context* createContext(int width, int height, gr::Context::OrientationType orientation,
                               std::function<void()> presentFunction);
    void setRenderThread(bool renderThread) { m_renderThread = renderThread; }
    // Binds the drawable again; drawing before the first call has no visible effect.
    void startRender();
    // Rebinds when the drawable no longer has the backing size.
    void layoutSubviews();
    void present();

    float getContentScaleFactor() const { return m_host.getContentScale(); }
    PixelSize getBackingSize() const { return m_backing; }
    bool hasFramebuffer() const { return m_hasFramebuffer; }
    gr::Context* getContext() const { return m_context.get(); }
    gr::Context::PlatformType getRenderer() const { return m_renderer; }

private:
    bool createFramebuffer();
    void destroyFramebuffer();
    void rebuildFramebuffer();

    Host& m_host;
    gr::Context::PlatformType m_renderer;
    bool m_renderThread = false;
    bool m_useDepth;
    bool m_hasFramebuffer = false;
    PixelSize m_backing;
    lang::Ptr<gr::Context> m_context;
};

} // namespace framework
