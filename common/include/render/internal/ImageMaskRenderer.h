#pragma once

#include "lang/Object.h"
#include "lang/Ptr.h"

#include <deque>
#include <map>
#include <vector>

namespace game {
class Sprite;
}

namespace gr {
class Context;
class Primitive;
class Shader;
class Texture;
} // namespace gr

namespace internal {

// The masked sprites of one image texture in one frame, all from one sheet: six vertices per sprite,
// each entry four floats, in clip space, image texture coordinates and sprite texture coordinates.
class ImageMask : public lang::Object {
public:
    ImageMask();
    ~ImageMask() override;

    // Four corners (top-left, top-right, bottom-left, bottom-right) of each list. A sprite of another
    // sheet than the batch's throws lang::Exception.
    void addSprite(const float positions[16], const float imageCoords[16], const game::Sprite* sprite);
    gr::Primitive* createPrimitive(gr::Context* context) const;
    void clear();

    gr::Texture* getSpriteTexture() const { return m_spriteTexture.ptr(); }
    size_t getVertexCount() const { return m_positions.size() / 4; }

private:
    lang::Ptr<gr::Texture> m_spriteTexture;
    std::vector<float> m_positions;
    std::vector<float> m_imageCoords;
    std::vector<float> m_spriteCoords;
};

// Draws image textures through the shapes of sprites: queue during the frame, flush after the objects,
// reset for the next frame. One batch and one draw per image texture.
class ImageMaskRenderer {
public:
    explicit ImageMaskRenderer(gr::Context* context);
    ~ImageMaskRenderer();

    ImageMaskRenderer(const ImageMaskRenderer&) = delete;
    ImageMaskRenderer& operator=(const ImageMaskRenderer&) = delete;

    // Within the context's 2D drawing state; a sprite wholly off the screen is not queued.
    void drawMaskedSprite(gr::Texture* imageTexture, const game::Sprite* sprite, float x, float y,
                          float offsetU, float offsetV, float scaleX, float scaleY);
    ImageMask* getImageMask(gr::Texture* imageTexture);
    void flush();
    void reset();

    size_t getPoolSize() const { return m_pool.size(); }
    size_t getBatchCount() const { return m_batches.size(); }

private:
    gr::Context* m_context;
    lang::Ptr<gr::Shader> m_effect;
    // Ordered by identity; the batch keeps the key texture alive through the frame.
    std::map<gr::Texture*, std::pair<lang::Ptr<gr::Texture>, lang::Ptr<ImageMask>>> m_batches;
    std::deque<lang::Ptr<ImageMask>> m_pool;
};

} // namespace internal
