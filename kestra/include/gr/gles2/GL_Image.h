#pragma once

#include "gr/DrawState.h"
#include "gr/Image.h"
#include "lang/Ptr.h"

namespace gr::gles2 {

class GL_Context;
class GL_Texture;

// A texture with 2D blits: each blit maps a rectangle or quad to normalised device coordinates,
// drops it when it lies off screen and queues it as an image quad in the context's batcher.
class GL_Image : public Image {
public:
    GL_Image(GL_Context* context, int width, int height, int lastMipLevel, SurfaceFormat format, int usage,
             bool captured);
    ~GL_Image() override;

    GL_Image(const GL_Image&) = delete;
    GL_Image& operator=(const GL_Image&) = delete;

    void lock(int mode) override;
    void unlock() override;
    // The context argument is not used: blits draw through the creating context.
    void blit(Context* context, int srcX, int srcY, int srcWidth, int srcHeight, float x, float y,
              float width, float height, Shader* shader, const float* colors) override;
    void blitTexCoords(Context* context, float x, float y, float width, float height,
                       const float texCoords[8], Shader* shader, const float* colors) override;
    void blitQuadTexCoords(Context* context, const float corners[12], const float texCoords[8],
                           Shader* shader, const float* colors) override;
    void blitQuad(Context* context, const float corners[12], const float texCoords[8], const float* colors,
                  Shader* shader) override;
    void upload(int x, int y, const void* pixels, size_t pitch, int level, int width, int height,
                SurfaceFormat format) override;
    int getWidth() const override { return m_width; }
    int getHeight() const override { return m_height; }
    bool isCaptured() const override { return m_captured; }
    SurfaceFormat getFormat() const override;
    void readback(void* pixels, size_t pitch, SurfaceFormat format, int level) override;
    BaseTexture* getBaseTexture() const override;
    Texture* getTexture() const override;

private:
    // The corners of a destination rectangle under the draw state.
    void mapBlitRect(const DrawState& state, float x, float y, float width, float height,
                     float corners[12]) const;
    // Queues the quad unless it lies off screen; a null shader picks the sprite effect.
    void queue(const float corners[12], const float texCoords[8], Shader* shader, const float* colors,
               bool alpha);

    GL_Context* m_context;
    lang::Ptr<GL_Texture> m_texture;
    int32_t m_width;
    int32_t m_height;
    bool m_captured;
};

} // namespace gr::gles2
