/*
 * Inline setters that compare the wanted value with GL_StateCache::current(), return on a match,
 * and otherwise record it before calling GL through gl(). This holds only while GL and the cache
 * agree, so code that calls GL directly for one of these states has to update the cache as well.
 */
#pragma once

// State changes of the GLES2 backend that go through the current-state cache: GL is called only
// when the cache holds another value.

#include "gr/gles2/GL_Dispatch.h"
#include "gr/gles2/GL_StateCache.h"

#include <cstdint>

namespace gr::gles2 {

inline void setActiveTextureUnit(int unit) {
    GL_StateCache& cache = GL_StateCache::current();
    uint32_t wanted = GL_TEXTURE0 + static_cast<uint32_t>(unit);
    if (cache.activeTexture == wanted) return;
    cache.activeTexture = wanted;
    gl().ActiveTexture(wanted);
}

// Binds on the active unit.
inline void bindTexture2D(uint32_t texture) {
    GL_StateCache& cache = GL_StateCache::current();
    // The slot follows the cached active unit, so setActiveTextureUnit has to come first: after
    // setActiveTextureUnit(2) this is boundTexture2D[2].
    uint32_t& bound = cache.boundTexture2D[cache.activeTexture - GL_TEXTURE0];
    if (bound == texture) return;
    bound = texture;
    gl().BindTexture(GL_TEXTURE_2D, texture);
}

inline void bindBuffer(uint32_t target, uint32_t buffer) {
    GL_StateCache& cache = GL_StateCache::current();
    // A target other than GL_ARRAY_BUFFER is cached as the element array buffer.
    uint32_t& bound = target == GL_ARRAY_BUFFER ? cache.arrayBuffer : cache.elementArrayBuffer;
    if (bound == buffer) return;
    bound = buffer;
    gl().BindBuffer(target, buffer);
}

inline void setDepthWrite(bool enabled) {
    GL_StateCache& cache = GL_StateCache::current();
    if (cache.depthWriteEnable == enabled) return;
    cache.depthWriteEnable = enabled;
    gl().DepthMask(enabled ? GL_TRUE : GL_FALSE);
}

inline void setClearColor(float r, float g, float b, float a) {
    GL_StateCache& cache = GL_StateCache::current();
    float* c = cache.clearColor;
    if (c[0] == r && c[1] == g && c[2] == b && c[3] == a) return;
    c[0] = r, c[1] = g, c[2] = b, c[3] = a;
    gl().ClearColor(r, g, b, a);
}

inline void setFrontFace(uint32_t winding) {
    GL_StateCache& cache = GL_StateCache::current();
    if (cache.frontFace == winding) return;
    cache.frontFace = winding;
    gl().FrontFace(winding);
}

} // namespace gr::gles2
