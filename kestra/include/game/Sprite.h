#pragma once

#include "game/Anchor.h"
#include "lang/Object.h"
#include "math/Transform.h"
#include "math/Vector.h"

#include <cstdint>
#include <string>

namespace gr {
class Context;
class Shader;
} // namespace gr

namespace game {

class SpriteSheet;

// A named rectangle of a sheet's image with a pivot. Its texture coordinates are worked out once, from
// the size of the texture behind the sheet's image and the sprite's orientation in the sheet. The sheet
// owns the sprite. Colours in the draws are null or four RGBA values, one per corner (0 to 255).
class Sprite : public lang::Object {
public:
    // Orientation codes: how the sprite lies in the sheet image.
    enum Orientation { UPRIGHT = 0, QUARTER_TURN = 1, MIRRORED_X = 2, MIRRORED_Y = 3 };

    // A sheet without an image gives coordinates against a 1 x 1 texture, that is in pixels.
    Sprite(SpriteSheet* sheet, const std::string& name, int x, int y, int width, int height, int orientation,
           float pivotX, float pivotY);

    SpriteSheet* getSheet() const { return m_sheet; }
    const std::string& getName() const { return m_name; }
    int getX() const { return m_x; }
    int getY() const { return m_y; }
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    // The pivot rounded as the integer part of pivot + 0.5 (held inside the int range).
    int getPivotX() const { return roundPivot(m_pivotX); }
    int getPivotY() const { return roundPivot(m_pivotY); }
    // The pivot as stored.
    math::float2 getPivot() const { return {m_pivotX, m_pivotY}; }
    // Top-left, top-right, bottom-left, bottom-right (u, v) pairs.
    const float* getTexCoords() const { return m_texCoords; }

    void draw(gr::Context* context, Anchor anchor, gr::Shader* shader, const math::float4* colors, float x,
              float y) const;
    // Stretched to width x height; the anchor offsets still come from the sprite's own size.
    void drawSized(gr::Context* context, Anchor anchor, gr::Shader* shader, const math::float4* colors,
                   float x, float y, float width, float height) const;
    void drawScaled(gr::Context* context, Anchor anchor, gr::Shader* shader, const math::float4* colors,
                    float x, float y, float scaleX, float scaleY) const;
    // The texture quad on four corners in the sprite's pixel space (top-left, top-right, bottom-left,
    // bottom-right) mapped through the transform; no anchor is applied.
    void draw(gr::Context* context, const math::Transform& transform, const math::float2 corners[4],
              gr::Shader* shader, const math::float4* colors) const;

private:
    static int roundPivot(float pivot);
    void drawAligned(gr::Context* context, Anchor anchor, gr::Shader* shader, const math::float4* colors,
                     float x, float y, float sx, float sy, float width, float height) const;

    SpriteSheet* m_sheet;
    std::string m_name;
    int16_t m_x, m_y, m_width, m_height;
    float m_pivotX, m_pivotY;
    float m_texCoords[8];
};

} // namespace game
