/*
 * Creates an OpenGL ES 2 context without a window, drawing into a pbuffer on the Mesa surfaceless
 * EGL platform, and owns its surface and context. makeHeadless() goes from display to
 * configuration, surface and context, and leaves the new context current on the calling thread. If
 * a step fails, what exists so far is destroyed and the exception passes on. To move the context
 * to another thread, call release() on the old thread before makeCurrent() on the new one, since
 * EGL allows a context to be current on one thread at a time.
 */
#include "gr/egl/ContextMaker.h"

#include "gr/GraphicsException.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <mutex>

namespace gr::egl {

namespace {

// eglGetError() reports the thread's latest EGL call and resets the code, so call this right after
// the failure, before any other EGL function.
[[noreturn]] void throwEglError(const char* call) {
    throw GraphicsException(
        lang::Format("{0} failed (EGL error 0x{1,x})", call, static_cast<int>(eglGetError())));
}

// The display stays initialised for the life of the process: eglInitialize is not counted, so one
// eglTerminate would end every context on it, and re-initialising reloads the driver each time.
EGLDisplay surfacelessDisplay() {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) throwEglError("eglGetPlatformDisplay");
    if (!eglInitialize(display, nullptr, nullptr)) throwEglError("eglInitialize");
    return display;
}

void destroyHandles(const ContextMaker::Handles& h) {
    // EGL delays the destruction of a current surface or context, so it is unbound first. The null
    // test keeps a failed setup from matching when no context is current.
    if (eglGetCurrentContext() == h.context && h.context)
        eglMakeCurrent(h.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // A setup that stopped early leaves null handles, which are skipped.
    if (h.surface) eglDestroySurface(h.display, h.surface);
    if (h.context) eglDestroyContext(h.display, h.context);
}

} // namespace

std::unique_ptr<ContextMaker> ContextMaker::makeHeadless(int width, int height) {
    Handles h;
    h.display = surfacelessDisplay();
    try {
        if (!eglBindAPI(EGL_OPENGL_ES_API)) throwEglError("eglBindAPI");
        const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                           EGL_PBUFFER_BIT,
                                           EGL_RENDERABLE_TYPE,
                                           EGL_OPENGL_ES2_BIT,
                                           EGL_RED_SIZE,
                                           8,
                                           EGL_GREEN_SIZE,
                                           8,
                                           EGL_BLUE_SIZE,
                                           8,
                                           EGL_ALPHA_SIZE,
                                           8,
                                           EGL_DEPTH_SIZE,
                                           24,
                                           EGL_STENCIL_SIZE,
                                           8,
                                           EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (!eglChooseConfig(h.display, configAttributes, &config, 1, &count))
            throwEglError("eglChooseConfig");
        // eglChooseConfig succeeds even when nothing matches, so the count has to be checked as
        // well.
        if (count < 1) throw GraphicsException("eglChooseConfig found no GLES2 pbuffer configuration");
        h.config = config;

        const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        h.surface = eglCreatePbufferSurface(h.display, config, surfaceAttributes);
        if (h.surface == EGL_NO_SURFACE) throwEglError("eglCreatePbufferSurface");

        const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        h.context = eglCreateContext(h.display, config, EGL_NO_CONTEXT, contextAttributes);
        if (h.context == EGL_NO_CONTEXT) throwEglError("eglCreateContext");

        if (!eglMakeCurrent(h.display, h.surface, h.surface, h.context)) throwEglError("eglMakeCurrent");
    } catch (...) {
        // The exception already holds the EGL error code, so the cleanup calls can't overwrite it.
        destroyHandles(h);
        throw;
    }
    return std::unique_ptr<ContextMaker>(new ContextMaker(h, width, height));
}

ContextMaker::ContextMaker(const Handles& handles, int width, int height)
    : m_handles(handles), m_width(width), m_height(height) {}

ContextMaker::~ContextMaker() {
    destroyHandles(m_handles);
}

void ContextMaker::makeCurrent() {
    if (!eglMakeCurrent(m_handles.display, m_handles.surface, m_handles.surface, m_handles.context))
        throwEglError("eglMakeCurrent");
}

void ContextMaker::release() {
    if (!eglMakeCurrent(m_handles.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT))
        throwEglError("eglMakeCurrent");
}

// A pbuffer has no window to present to, so EGL defines the swap as having no effect on it.
void ContextMaker::swapBuffers() {
    if (!eglSwapBuffers(m_handles.display, m_handles.surface)) throwEglError("eglSwapBuffers");
}

} // namespace gr::egl
