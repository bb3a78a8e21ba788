/*
 * Cuts one named region out of a sprite sheet's image and draws it. The constructor turns the
 * pixel region into four texture corners once, and each later draw hands those same corners to the
 * image together with a position. The anchored draws funnel into one routine that shifts the
 * position before blitting, while the transform version takes its corner points from the caller.
 * The image is fetched from the sheet at draw time, so a sheet without one simply draws nothing.
 */
#include "game/Sprite.h"

#include "game/SpriteSheet.h"
#include "gr/Image.h"
#include "gr/Texture.h"

#include <climits>

namespace game {

namespace {

static_assert(sizeof(math::float4) == 4 * sizeof(float), "corner colours are handed on as plain floats");

const float* plainColors(const math::float4* colors) {
    return colors ? &colors[0].x : nullptr;
}

} // namespace

Sprite::Sprite(SpriteSheet* sheet, const std::string& name, int x, int y, int width, int height,
               int orientation, float pivotX, float pivotY)
    : m_sheet(sheet), m_name(name), m_x(static_cast<int16_t>(x)), m_y(static_cast<int16_t>(y)),
      m_width(static_cast<int16_t>(width)), m_height(static_cast<int16_t>(height)), m_pivotX(pivotX),
      m_pivotY(pivotY) {
    // Without a texture the divisors stay 1 and the coordinates remain plain pixel numbers, so the
    // sheet's image has to be in place before its sprites are created.
    float w = 1, h = 1;
    const gr::Image* image = sheet ? sheet->getImage() : nullptr;
    if (image && image->getTexture()) {
        w = static_cast<float>(image->getTexture()->getWidth());
        h = static_cast<float>(image->getTexture()->getHeight());
    }
    // A quarter-turned region lies on its side in the sheet, so height runs along u and width
    // along v. With x 10, y 20, width 30 and height 40 in a 100 x 200 texture, u goes from 0.1 to
    // 0.5 and v from 0.1 to 0.25.
    const bool turned = orientation == QUARTER_TURN;
    const float uL = m_x / w, vT = m_y / h;
    const float uR = (m_x + (turned ? m_height : m_width)) / w;
    const float vB = (m_y + (turned ? m_width : m_height)) / h;
    float corners[4][2];
    // Corners are stored in the order top left, top right, bottom left, bottom right of the drawn
    // sprite; each case only changes which region corner lands there. For a quarter turn the drawn
    // top edge runs down the region's right side.
    switch (orientation) {
    case QUARTER_TURN:
        corners[0][0] = uR, corners[0][1] = vT, corners[1][0] = uR, corners[1][1] = vB;
        corners[2][0] = uL, corners[2][1] = vT, corners[3][0] = uL, corners[3][1] = vB;
        break;
    case MIRRORED_X:
        corners[0][0] = uR, corners[0][1] = vT, corners[1][0] = uL, corners[1][1] = vT;
        corners[2][0] = uR, corners[2][1] = vB, corners[3][0] = uL, corners[3][1] = vB;
        break;
    case MIRRORED_Y:
        corners[0][0] = uL, corners[0][1] = vB, corners[1][0] = uR, corners[1][1] = vB;
        corners[2][0] = uL, corners[2][1] = vT, corners[3][0] = uR, corners[3][1] = vT;
        break;
    default:
        corners[0][0] = uL, corners[0][1] = vT, corners[1][0] = uR, corners[1][1] = vT;
        corners[2][0] = uL, corners[2][1] = vB, corners[3][0] = uR, corners[3][1] = vB;
        break;
    }
    for (int i = 0; i < 4; ++i) {
        m_texCoords[i * 2] = corners[i][0];
        m_texCoords[i * 2 + 1] = corners[i][1];
    }
}

// Adds a half and lets the cast cut toward zero: 2.5 becomes 3 and -2.5 becomes -2.
int Sprite::roundPivot(float pivot) {
    // Pivots come from data files: a value beyond the int range or not a number must not reach the cast.
    const float rounded = pivot + 0.5f;
    // The negated test also catches NaN, which fails every ordered comparison; it yields 0, and
    // values that are too low yield INT_MIN.
    if (!(rounded > -2147483648.0f)) return rounded != rounded ? 0 : INT_MIN;
    if (rounded >= 2147483648.0f) return INT_MAX;
    return static_cast<int>(rounded);
}

// The scale affects only the anchor shift, since width and height already are the final drawn
// size. A 40 pixel high sprite anchored at BOTTOM with sy 2 moves up by 80.
void Sprite::drawAligned(gr::Context* context, Anchor anchor, gr::Shader* shader, const math::float4* colors,
                         float x, float y, float sx, float sy, float width, float height) const {
    gr::Image* image = m_sheet ? m_sheet->getImage() : nullptr;
    if (!image) return;
    switch (anchor.vertical) {
    case Anchor::BASELINE:
    case Anchor::VPIVOT:
        y -= static_cast<float>(getPivotY()) * sy;
        break;
    case Anchor::BOTTOM:
        y -= static_cast<float>(m_height) * sy;
        break;
    case Anchor::VCENTER:
        // The shift drops the odd pixel, so a height of 15 moves by 7 and an unscaled sprite stays
        // on whole pixels.
        y -= static_cast<float>(m_height >> 1) * sy;
        break;
    default:
        break;
    }
    switch (anchor.horizontal) {
    case Anchor::HPIVOT:
        x -= static_cast<float>(getPivotX()) * sx;
        break;
    case Anchor::RIGHT:
        x -= static_cast<float>(m_width) * sx;
        break;
    case Anchor::HCENTER:
        x -= static_cast<float>(m_width >> 1) * sx;
        break;
    default:
        break;
    }
    image->blitTexCoords(context, x, y, width, height, m_texCoords, shader, plainColors(colors));
}

void Sprite::draw(gr::Context* context, Anchor anchor, gr::Shader* shader, const math::float4* colors,
                  float x, float y) const {
    drawAligned(context, anchor, shader, colors, x, y, 1, 1, m_width, m_height);
}

void Sprite::drawSized(gr::Context* context, Anchor anchor, gr::Shader* shader, const math::float4* colors,
                       float x, float y, float width, float height) const {
    // Scale 1 makes the anchor shift follow the sprite's own size, whatever size is drawn.
    drawAligned(context, anchor, shader, colors, x, y, 1, 1, width, height);
}

void Sprite::drawScaled(gr::Context* context, Anchor anchor, gr::Shader* shader, const math::float4* colors,
                        float x, float y, float scaleX, float scaleY) const {
    drawAligned(context, anchor, shader, colors, x, y, scaleX, scaleY, m_width * scaleX, m_height * scaleY);
}

// No anchor or pivot is applied here. The corners must come in the order of the stored texture
// coordinates, because point i is paired with coordinate pair i.
void Sprite::draw(gr::Context* context, const math::Transform& transform, const math::float2 corners[4],
                  gr::Shader* shader, const math::float4* colors) const {
    gr::Image* image = m_sheet ? m_sheet->getImage() : nullptr;
    if (!image) return;
    float points[12];
    for (int i = 0; i < 4; ++i) {
        const math::float3 p = transform.apply(corners[i].x, corners[i].y);
        points[i * 3] = p.x;
        points[i * 3 + 1] = p.y;
        points[i * 3 + 2] = p.z;
    }
    image->blitQuad(context, points, m_texCoords, plainColors(colors), shader);
}

} // namespace game
