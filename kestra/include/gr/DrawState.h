#pragma once

#include "gr/Rect.h"
#include "math/Matrix.h"

#include <cstdint>

namespace gr {

// The 2D drawing state of a context, written directly by the game and read by the 2D drawing
// operations and the render batcher. Pixel coordinates are relative to the viewport origin with y
// growing downwards.
struct DrawState {
    // Scissor box of every batch and of clear.
    Rect clipRect{-32000, -32000, 32000, 32000};
    // 2x2 matrix m00, m01, m10, m11: cos a, sin a, -sin a, cos a for an angle a.
    float rotation[4] = {1, 0, 0, 1};
    float translation[2] = {0, 0};
    // Multiplies pixel coordinates before the mapping to the viewport.
    float scale[2] = {1, 1};
    // The point of a drawn rectangle, relative to its top-left corner, that rotation turns about.
    float pivot[2] = {0, 0};
    // Kept for the game; the graphics layer does not read them.
    float userFloats[2] = {0, 0};
    // Below 1 selects the blending effects.
    float alphaFactor = 1.0f;
    float colorSaturation = 1.0f;
    // The angle rotation was made from; image blits skip the rotation while it is 0.
    float angle = 0.0f;
    // Image blits with explicit texture coordinates skip the 2D mapping when set.
    bool worldSpace = false;
    math::float4x4 worldMatrix{1.0f};
    // Kept for the game; the graphics layer does not read them.
    uint8_t userByte = 1;
    int32_t userWords[2] = {1, 5};

    // Corner (u, v) of a w x h rectangle placed at (x, y) (u in {0, w}, v in {0, h}), turned about the
    // pivot and mapped to normalised device coordinates of the viewport, at depth 0.001.
    math::float3 mapCorner(float x, float y, float u, float v, const Rect& viewport) const;
    // The four corners of that rectangle, top-left, top-right, bottom-left, bottom-right, as twelve
    // floats: the order the render batcher takes.
    void mapRect(float x, float y, float w, float h, const Rect& viewport, float corners[12]) const;
};

} // namespace gr
