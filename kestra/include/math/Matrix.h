#pragma once

#include "math/Vector.h"

#include <utility>

namespace math {

// Single-precision matrices stored row by row (m[row][column]). Points and vectors are multiplied from
// the right as columns; in the affine matrices the translation is the last column. The default
// constructors leave the elements unset.

// A 2D affine transform: the 2x2 linear part in the first two columns, the translation in the third.
struct float2x3 {
    float m[2][3];

    float2x3() = default;
    constexpr float2x3(float m00, float m01, float m02, float m10, float m11, float m12)
        : m{{m00, m01, m02}, {m10, m11, m12}} {}
    // A rotation by the direction d (cosine, sine) followed by the translation t.
    constexpr float2x3(const float2& d, const float2& t) : m{{d.x, -d.y, t.x}, {d.y, d.x, t.y}} {}

    bool operator==(const float2x3&) const = default;
};

// A 3D affine transform: the 3x3 linear part and the translation column.
struct float3x4 {
    float m[3][4];

    float3x4() = default;
    // The value on the diagonal, 0 elsewhere; float3x4(1) is the identity.
    constexpr explicit float3x4(float diagonal)
        : m{{diagonal, 0, 0, 0}, {0, diagonal, 0, 0}, {0, 0, diagonal, 0}} {}
    constexpr float3x4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                       float m20, float m21, float m22, float m23)
        : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}} {}

    bool operator==(const float3x4&) const = default;
};

struct float4x4 {
    float m[4][4];

    float4x4() = default;
    // The value on the diagonal, 0 elsewhere; float4x4(1) is the identity.
    constexpr explicit float4x4(float diagonal)
        : m{{diagonal, 0, 0, 0}, {0, diagonal, 0, 0}, {0, 0, diagonal, 0}, {0, 0, 0, diagonal}} {}
    // The affine transform's three rows, then (0, 0, 0, 1).
    constexpr explicit float4x4(const float3x4& a)
        : m{{a.m[0][0], a.m[0][1], a.m[0][2], a.m[0][3]},
            {a.m[1][0], a.m[1][1], a.m[1][2], a.m[1][3]},
            {a.m[2][0], a.m[2][1], a.m[2][2], a.m[2][3]},
            {0, 0, 0, 1}} {}
    constexpr float4x4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                       float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
        : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}} {}

    bool operator==(const float4x4&) const = default;
};

// Products of affine transforms: b is applied first, then a.
float2x3 mul(const float2x3& a, const float2x3& b);
float3x4 mul(const float3x4& a, const float3x4& b);
// The point through the linear part, plus the translation.
float3 mul(const float3x4& a, const float3& point);
float4x4 mul(const float4x4& a, const float4x4& b);
float4 mul(const float4x4& a, const float4& v);

float4x4 transpose(const float4x4& a);
// The general inverse by cofactors; a singular matrix gives infinities or not-a-number values.
float4x4 inverse(const float4x4& a);

// The transform with its two linear columns made unit length, and the scale s multiplied by those
// columns' lengths. A column of length 0 gives not-a-number values.
std::pair<float2x3, float2> splitScale(const float2x3& transform, const float2& s);

// A projection whose projected w is the view-space z.
float4x4 perspective(float fieldOfView, float nearDistance, float farDistance, float aspect);

} // namespace math
