#pragma once

#include "gr/ContextObject.h"
#include "img/SurfaceFormat.h"

#include <cstddef>

namespace gr {

class BaseTexture;
class Context;
class Shader;
class Texture;

// A texture with 2D drawing operations that feed the context's render batcher. Positions are pixels
// under the context's 2D draw state unless said otherwise; colours are four floats per corner (0 to
// 255, top-left, top-right, bottom-left, bottom-right) or null for none; a null shader picks the
// default sprite effect.
class Image : public ContextObject {
public:
    Image() : ContextObject(CLASSID_IMAGE) {}

    // Draws the source rectangle (texels) into the destination rectangle.
    virtual void blit(Context* context, int srcX, int srcY, int srcWidth, int srcHeight, float x, float y,
                      float width, float height, Shader* shader, const float* colors) = 0;
    // Draws the destination rectangle with explicit texture coordinates (four u, v pairs).
    virtual void blitTexCoords(Context* context, float x, float y, float width, float height,
                               const float texCoords[8], Shader* shader, const float* colors) = 0;
    // blitQuad with the shader and colour arguments in the other order.
    virtual void blitQuadTexCoords(Context* context, const float corners[12], const float texCoords[8],
                                   Shader* shader, const float* colors) = 0;
    // Four corners (x, y, z in screen units) mapped to the viewport without the 2D draw state.
    virtual void blitQuad(Context* context, const float corners[12], const float texCoords[8],
                          const float* colors, Shader* shader) = 0;
    virtual void upload(int x, int y, const void* pixels, size_t pitch, int level, int width, int height,
                        SurfaceFormat format) = 0;
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    // Whether the image was made by capturing the frame.
    virtual bool isCaptured() const = 0;
    virtual SurfaceFormat getFormat() const = 0;
    virtual void readback(void* pixels, size_t pitch, SurfaceFormat format, int level) = 0;
    virtual BaseTexture* getBaseTexture() const = 0;
    virtual Texture* getTexture() const = 0;
};

} // namespace gr
