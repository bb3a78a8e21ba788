/*
 * Collects sprites that are drawn with a second image texture and draws them in batches, one
 * ImageMask for each image texture. drawMaskedSprite computes the corners, drops sprites beyond a
 * screen edge and adds the others to the mask that getImageMask finds or takes from the pool.
 * flush draws the collected masks but keeps them, so reset has to follow before the next round, or
 * the same sprites would be drawn again.
 */
#include "render/internal/ImageMaskRenderer.h"

#include "render/internal/DrawPasses.h"

#include "game/Sprite.h"
#include "game/SpriteSheet.h"
#include "gr/Context.h"
#include "gr/Image.h"
#include "gr/LockScope.h"
#include "gr/Primitive.h"
#include "gr/Shader.h"
#include "gr/ShaderSemantic.h"
#include "gr/Texture.h"
#include "gr/VertexComponentFormat.h"
#include "lang/Exception.h"
#include "lang/Format.h"

namespace internal {

namespace {

// Splits a quad into the triangles 0 1 2 and 2 1 3, with corners in the order top left, top right,
// bottom left, bottom right.
const int QUAD_CORNERS[6] = {0, 1, 2, 2, 1, 3};

void appendQuad(std::vector<float>& list, const float corners[16]) {
    // Each quad adds six vertices of four floats, 24 in all, to a list. The three lists of a mask
    // must grow together, since one vertex index is used for all of them.
    for (int corner : QUAD_CORNERS)
        list.insert(list.end(), corners + corner * 4, corners + corner * 4 + 4);
}

const char* maskedEffectName(gr::Context::PlatformType kind) {
    // Fixed-function back ends blend the straight alpha of the sprite; programmable ones mask.
    return kind == gr::Context::GLES1 || kind == gr::Context::GL1 ? "sprite-straightalpha"
                                                                  : "2d-sprite-alpha-masked";
}

} // namespace

ImageMask::ImageMask() = default;
ImageMask::~ImageMask() = default;

// A sprite without a sheet texture is dropped silently. A mask holds sprites from one sheet only,
// as flush binds a single sprite texture for it.
void ImageMask::addSprite(const float positions[16], const float imageCoords[16],
                          const game::Sprite* sprite) {
    gr::Image* image = sprite->getSheet() ? sprite->getSheet()->getImage() : nullptr;
    gr::Texture* texture = image ? image->getTexture() : nullptr;
    if (!texture) return;
    // Tested before the lists grow, so the mask keeps its earlier contents when this throws.
    if (m_spriteTexture && m_spriteTexture.ptr() != texture)
        throw lang::Exception(lang::Format("Unsupported: Mask sprites from multiple sheets used! {0} {1}",
                                           m_spriteTexture->getName(), texture->getName()));
    m_spriteTexture = texture;
    const float tw = float(image->getWidth()), th = float(image->getHeight());
    // The sprite's rectangle as shares of the sheet image: x 128 and width 64 in a sheet 512 wide
    // give 0.25 to 0.375.
    const float left = float(sprite->getX()) / tw, top = float(sprite->getY()) / th;
    const float right = float(sprite->getX() + sprite->getWidth()) / tw;
    const float bottom = float(sprite->getY() + sprite->getHeight()) / th;
    const float spriteCoords[16] = {left, top,    0, 0, right, top,    0, 0,
                                    left, bottom, 0, 0, right, bottom, 0, 0};
    appendQuad(m_positions, positions);
    appendQuad(m_imageCoords, imageCoords);
    appendQuad(m_spriteCoords, spriteCoords);
}

gr::Primitive* ImageMask::createPrimitive(gr::Context* context) const {
    gr::VertexFormat format;
    // Positions use three and coordinates two of the four floats stored per vertex. The first
    // coordinate set is for the image and the second for the sprite, matching the set numbers
    // passed below.
    format.setPosition(gr::VCF_FLOAT3);
    format.addTexCoord(gr::VCF_FLOAT2);
    format.addTexCoord(gr::VCF_FLOAT2);
    const size_t n = getVertexCount();
    gr::Primitive* primitive = context->getDynamicPrimitive(gr::PRIMITIVE_TRIANGLES, format, n, 0);
    // The lock has to cover the writes below and is released when the function returns, before
    // flush draws the primitive.
    gr::LockScope lock(primitive, gr::ContextObject::LOCK_WRITE);
    primitive->setPositions(0, m_positions.data(), n);
    primitive->setTexCoords(0, 0, m_imageCoords.data(), n);
    primitive->setTexCoords(0, 1, m_spriteCoords.data(), n);
    primitive->setVertexBegin(0);
    primitive->setVertexEnd(n);
    return primitive;
}

// Clearing m_spriteTexture is what marks the mask as free for getImageMask. The emptied vectors
// keep their capacity, so a reused mask seldom allocates.
void ImageMask::clear() {
    m_spriteTexture = nullptr;
    m_positions.clear();
    m_imageCoords.clear();
    m_spriteCoords.clear();
}

ImageMaskRenderer::ImageMaskRenderer(gr::Context* context) : m_context(context) {
    m_effect = context->createShader(
        context->getEffectFolder() + "/" + maskedEffectName(context->getPlatformType()), 0);
}

ImageMaskRenderer::~ImageMaskRenderer() = default;

void ImageMaskRenderer::drawMaskedSprite(gr::Texture* imageTexture, const game::Sprite* sprite, float x,
                                         float y, float offsetU, float offsetV, float scaleX, float scaleY) {
    if (!imageTexture || !sprite) return;
    const gr::DrawState& ds = m_context->getDrawState();
    const float p = ds.rotation[0], q = ds.rotation[1], r = ds.rotation[2], s = ds.rotation[3];
    const float Px = ds.pivot[0], Py = ds.pivot[1];
    const float w = float(sprite->getWidth()), h = float(sprite->getHeight());
    // Corner offsets from the draw state's pivot, scaled, so that the rotation below turns the
    // sprite about that point. Ox and Oy add the pivot back and take off the sprite's own pivot.
    const float us[4] = {-Px * scaleX, (w - Px) * scaleX, -Px * scaleX, (w - Px) * scaleX};
    const float vs[4] = {-Py * scaleY, -Py * scaleY, (h - Py) * scaleY, (h - Py) * scaleY};
    const float Ox = ds.translation[0] + x + Px * scaleX - float(sprite->getPivotX()) * scaleX;
    const float Oy = ds.translation[1] + y + Py * scaleY - float(sprite->getPivotY()) * scaleY;
    const float W = float(m_context->getWidth()), H = float(m_context->getHeight());
    const float TW = float(imageTexture->getWidth()), TH = float(imageTexture->getHeight());
    float positions[16], imageCoords[16];
    bool left = true, right = true, above = true, below = true;
    for (int i = 0; i < 4; ++i) {
        const float xr = p * us[i] + r * vs[i], yr = q * us[i] + s * vs[i];
        // Maps pixels to the range -1 to 1 with y pointing up. At draw scale 1 on an 800 by 600
        // context, the point (200, 150) becomes (-0.5, 0.5).
        const float cx = (xr + Ox) * 2 * ds.scale[0] / W - 1;
        const float cy = (yr + Oy) * -2 * ds.scale[1] / H + 1;
        positions[i * 4] = cx, positions[i * 4 + 1] = cy, positions[i * 4 + 2] = 0.001f,
                      positions[i * 4 + 3] = 1;
        // The image is laid out from the turned corner plus (x, y), without the draw state's
        // translation. With a texture 256 wide, a sum of 64 and an offsetU of 0.5 give 0.75.
        imageCoords[i * 4] = (xr + x) / TW + offsetU;
        imageCoords[i * 4 + 1] = (yr + y) / TH + offsetV;
        imageCoords[i * 4 + 2] = imageCoords[i * 4 + 3] = 0;
        // Each flag stays true only if all four corners lie beyond that same edge. A sprite with
        // corners beyond different edges is kept, as it may still cross the screen.
        left = left && cx < -1, right = right && cx >= 1;
        above = above && cy >= 1, below = below && cy < -1;
    }
    if (left || right || above || below) return;
    // The mask is fetched only after the edge test, so sprites off screen do not take one from the
    // pool.
    getImageMask(imageTexture)->addSprite(positions, imageCoords, sprite);
}

ImageMask* ImageMaskRenderer::getImageMask(gr::Texture* imageTexture) {
    auto found = m_batches.find(imageTexture);
    if (found != m_batches.end()) return found->second.second.ptr();
    lang::Ptr<ImageMask> batch;
    // A sprite texture marks a mask as taken. Masks handed out go to the back of the pool, so
    // looking at the front is enough to decide between reuse and a new one.
    if (m_pool.empty() || m_pool.front()->getSpriteTexture()) {
        batch = new ImageMask;
        m_pool.push_back(batch);
    } else {
        batch = m_pool.front();
        m_pool.pop_front();
        m_pool.push_back(batch);
    }
    // The entry holds a lang::Ptr to the texture whose raw pointer serves as the key.
    m_batches.emplace(imageTexture, std::make_pair(lang::Ptr<gr::Texture>(imageTexture), batch));
    return batch.ptr();
}

void ImageMaskRenderer::flush() {
    if (m_batches.empty() || !m_effect) return;
    gr::Shader* effect = m_effect.ptr();
    setMatrices(effect, m_context);
    effect->setFloat("ALPHA_FACTOR", m_context->getDrawState().alphaFactor);
    for (auto& [texture, entry] : m_batches) {
        ImageMask* batch = entry.second.ptr();
        // A mask stays without a sprite texture when its sprites had none, and then there are no
        // vertices to draw.
        if (!batch->getSpriteTexture()) continue;
        effect->setTexture("BASEMAP", texture);
        effect->setTexture("BASEMAP1", batch->getSpriteTexture());
        gr::Primitive* primitive = batch->createPrimitive(m_context);
        drawPasses(effect, primitive);
    }
}

// The pool keeps its masks for the next round; only their contents and the link to the image
// textures go.
void ImageMaskRenderer::reset() {
    m_batches.clear();
    for (lang::Ptr<ImageMask>& batch : m_pool)
        batch->clear();
}

} // namespace internal
