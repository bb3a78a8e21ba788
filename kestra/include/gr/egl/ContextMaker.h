#pragma once

#include <memory>

namespace gr::egl {

// An OpenGL ES 2 context on EGL, current on the thread that made it.
//
// makeHeadless needs no window system: it uses Mesa's surfaceless platform with a pbuffer of the
// given size as the default framebuffer, so drawing and glReadPixels work as on a window.
// The application shell makes its windowed context elsewhere; it can still use release() and
// makeCurrent() through this interface when it holds one of these.
//
// The EGL handles are exposed as opaque pointers so that this header pulls in no EGL headers.
// Failures throw gr::GraphicsException naming the EGL call and its error code.
class ContextMaker {
public:
    struct Handles {
        void* display = nullptr;
        void* config = nullptr;
        void* context = nullptr;
        void* surface = nullptr;
    };

    // Brings up a GLES2 context with an RGBA8, depth-24, stencil-8 pbuffer and makes it current.
    static std::unique_ptr<ContextMaker> makeHeadless(int width, int height);

    // Releases the context from this thread if current, then destroys surface and context.
    ~ContextMaker();

    ContextMaker(const ContextMaker&) = delete;
    ContextMaker& operator=(const ContextMaker&) = delete;

    void makeCurrent();
    // Leaves the calling thread without a current context.
    void release();
    // Shows the frame (no effect on a pbuffer).
    void swapBuffers();

    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    const Handles& getHandles() const { return m_handles; }

private:
    ContextMaker(const Handles& handles, int width, int height);

    Handles m_handles;
    int m_width;
    int m_height;
};

} // namespace gr::egl
