/*
 * Draws parts of a texture as quads in the context's batcher, and passes locking, upload and
 * readback on to its GL_Texture. The blit methods work out the corners, usually drop quads that
 * isOnScreen rejects, and give the rest to queue. The image uses its context even in the
 * destructor, so the context has to outlive it.
 */
#include "gr/gles2/GL_Image.h"

#include "ScreenTest.h"
#include "gr/RenderBatcher.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_Texture.h"

#include <algorithm>

namespace gr::gles2 {

// The cast holds because GL_Context::createTexture makes a GL_Texture.
GL_Image::GL_Image(GL_Context* context, int width, int height, int lastMipLevel, SurfaceFormat format,
                   int usage, bool captured)
    : m_context(context),
      m_texture(static_cast<GL_Texture*>(context->createTexture(width, height, lastMipLevel, format, usage))),
      m_width(width), m_height(height), m_captured(captured) {}

GL_Image::~GL_Image() {
    // Queued quads refer to this image by pointer, so they are drawn before it goes.
    if (m_context->getBatcher().getImage() == this) m_context->getBatcher().flush();
}

void GL_Image::lock(int mode) {
    m_texture->lock(mode);
}

void GL_Image::unlock() {
    m_texture->unlock();
}

SurfaceFormat GL_Image::getFormat() const {
    return m_texture->getFormat();
}

void GL_Image::readback(void* pixels, size_t pitch, SurfaceFormat format, int level) {
    m_texture->readback(pixels, pitch, format, level);
}

BaseTexture* GL_Image::getBaseTexture() const {
    return m_texture.ptr();
}

Texture* GL_Image::getTexture() const {
    return m_texture.ptr();
}

void GL_Image::upload(int x, int y, const void* pixels, size_t pitch, int level, int width, int height,
                      SurfaceFormat format) {
    m_texture->upload(x, y, pixels, pitch, level, width, height, format);
}

void GL_Image::mapBlitRect(const DrawState& state, float x, float y, float width, float height,
                           float corners[12]) const {
    if (state.angle != 0) {
        state.mapRect(x, y, width, height, m_context->getViewport(), corners);
        return;
    }
    // Unturned while the angle is 0, whatever the rotation matrix holds.
    DrawState plain = state;
    // Elements 0 and 3 are the diagonal, so this is the identity. The change is made in a copy, as
    // the context's draw state has to keep its rotation.
    plain.rotation[0] = plain.rotation[3] = 1;
    plain.rotation[1] = plain.rotation[2] = 0;
    plain.mapRect(x, y, width, height, m_context->getViewport(), corners);
}

// alpha only chooses between the default shaders; a shader from the caller is used as it is.
void GL_Image::queue(const float corners[12], const float texCoords[8], Shader* shader, const float* colors,
                     bool alpha) {
    if (!shader) shader = m_context->getSpriteShader(alpha);
    m_context->getBatcher().add(RenderBatcher::BATCH_IMAGE_QUAD, shader, corners, texCoords, colors, this);
}

void GL_Image::blit(Context*, int srcX, int srcY, int srcWidth, int srcHeight, float x, float y, float width,
                    float height, Shader* shader, const float* colors) {
    const DrawState& state = m_context->getDrawState();
    float corners[12];
    mapBlitRect(state, x, y, width, height, corners);
    if (!isOnScreen(corners, 4)) return;
    const float w = float(m_texture->getWidth()), h = float(m_texture->getHeight());
    // Texels become fractions of the texture size: srcX 32 and srcWidth 64 in a texture 256 wide
    // give 0.125 to 0.375.
    const float left = float(srcX) / w, top = float(srcY) / h;
    const float right = float(srcX + srcWidth) / w, bottom = float(srcY + srcHeight) / h;
    // Top left, top right, bottom left, bottom right: the same order as the corners in
    // blitTexCoords.
    const float texCoords[8] = {left, top, right, top, left, bottom, right, bottom};
    queue(corners, texCoords, shader, colors, getFormat().hasAlpha() || state.alphaFactor < 1.0f);
}

void GL_Image::blitTexCoords(Context*, float x, float y, float width, float height, const float texCoords[8],
                             Shader* shader, const float* colors) {
    const DrawState& state = m_context->getDrawState();
    const bool alpha = getFormat().hasAlpha() || state.alphaFactor < 1.0f;
    // World-space corners go on unmapped with z 0. They skip the screen test, which the other path
    // makes on mapped corners.
    if (state.worldSpace) {
        const float corners[12] = {x, y, 0, x + width, y, 0, x, y + height, 0, x + width, y + height, 0};
        queue(corners, texCoords, shader, colors, alpha);
        return;
    }
    float corners[12];
    mapBlitRect(state, x, y, width, height, corners);
    if (!isOnScreen(corners, 4)) return;
    queue(corners, texCoords, shader, colors, alpha);
}

void GL_Image::blitQuadTexCoords(Context* context, const float corners[12], const float texCoords[8],
                                 Shader* shader, const float* colors) {
    blitQuad(context, corners, texCoords, colors, shader);
}

void GL_Image::blitQuad(Context*, const float corners[12], const float texCoords[8], const float* colors,
                        Shader* shader) {
    const Rect& viewport = m_context->getViewport();
    // Maps viewport pixels to clip space, with y flipped because it grows downwards in pixels. In
    // a viewport 400 wide, x 100 gives 100 * 0.005 - 1 = -0.5. Unlike in blit, the transform of
    // the draw state is not applied.
    const float sx = 2.0f / float(viewport.right() - viewport.left());
    const float sy = -2.0f / float(viewport.bottom() - viewport.top());
    float mapped[12];
    for (int i = 0; i < 4; ++i) {
        mapped[i * 3] = corners[i * 3] * sx - 1;
        mapped[i * 3 + 1] = corners[i * 3 + 1] * sy + 1;
        mapped[i * 3 + 2] = corners[i * 3 + 2];
    }
    if (!isOnScreen(mapped, 4)) return;
    queue(mapped, texCoords, shader, colors, getFormat().hasAlpha());
}

} // namespace gr::gles2
