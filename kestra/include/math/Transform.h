#pragma once

#include "math/Matrix.h"

#include <cstdint>

namespace math {

// The transform of 2D drawing and of scene entities. A 2D transform (is3D 0) uses only m00, m01,
// m10, m11 and the translation m03, m13; a 3D one the whole affine matrix.
struct Transform {
    float3x4 matrix{1.0f};
    int32_t is3D = 0;

    Transform() = default;
    Transform(const float3x4& matrix, int32_t is3D) : matrix(matrix), is3D(is3D) {}

    // A 2D transform from its linear part and translation.
    static Transform flat(float m00, float m01, float m10, float m11, float tx, float ty);

    // The point (x, y, 0) through the transform.
    float3 apply(float x, float y) const;

    bool operator==(const Transform&) const = default;
};

// The transform that applies inner first, then outer. A 2D inner one gives a 2D result made from the
// outer transform's 2D part alone.
Transform mul(const Transform& outer, const Transform& inner);

} // namespace math
