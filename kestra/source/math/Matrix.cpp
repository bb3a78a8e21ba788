/*
 * Multiplies, inverts and decomposes small float matrices stored as m[row][column]. Vectors count
 * as columns, so mul(a, b) applies b first and then a. The 2x3 and 3x4 products share mulAffine,
 * which supplies the row those types leave out. The products sum from the last term back to the
 * first through std::fma, and another order can change the last bits of a result. inverse,
 * splitScale and perspective divide by values derived from their input, which must not come out as
 * zero.
 */
#include "math/Matrix.h"

#include <cmath>

namespace math {

namespace {

// The product of two affine transforms of R rows, whose implicit last row is (0, ..., 0, 1).
template <int R>
void mulAffine(const float (&a)[R][R + 1], const float (&b)[R][R + 1], float (&r)[R][R + 1]) {
    // r must be a different object from a and b, because elements written here would otherwise be
    // read back as input for later ones.
    for (int i = 0; i < R; ++i) {
        for (int j = 0; j <= R; ++j) {
            // The implicit last row of b adds a's translation to the last column and nothing to
            // the others. For R = 2, r[0][2] = a[0][0] * b[0][2] + a[0][1] * b[1][2] + a[0][2].
            float sum = j == R ? a[i][R] : 0.0f;
            for (int k = R - 1; k >= 0; --k)
                sum = std::fma(a[i][k], b[k][j], sum);
            r[i][j] = sum;
        }
    }
}

float columnLength(const float2x3& t, int column) {
    return std::sqrt(std::fma(t.m[0][column], t.m[0][column], t.m[1][column] * t.m[1][column]));
}

} // namespace

float2x3 mul(const float2x3& a, const float2x3& b) {
    float2x3 r;
    mulAffine<2>(a.m, b.m, r.m);
    return r;
}

float3x4 mul(const float3x4& a, const float3x4& b) {
    float3x4 r;
    mulAffine<3>(a.m, b.m, r.m);
    return r;
}

// Treats p as (x, y, z, 1), so the translation column is added in full. The terms nest in the same
// order as in mulAffine.
float3 mul(const float3x4& a, const float3& p) {
    float out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = std::fma(a.m[i][0], p.x, std::fma(a.m[i][1], p.y, std::fma(a.m[i][2], p.z, a.m[i][3])));
    return float3(out[0], out[1], out[2]);
}

float4x4 mul(const float4x4& a, const float4x4& b) {
    float4x4 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = a.m[i][3] * b.m[3][j];
            for (int k = 2; k >= 0; --k)
                sum = std::fma(a.m[i][k], b.m[k][j], sum);
            r.m[i][j] = sum;
        }
    }
    return r;
}

float4 mul(const float4x4& a, const float4& v) {
    float out[4];
    for (int i = 0; i < 4; ++i)
        out[i] =
            std::fma(a.m[i][0], v.x, std::fma(a.m[i][1], v.y, std::fma(a.m[i][2], v.z, a.m[i][3] * v.w)));
    return float4(out[0], out[1], out[2], out[3]);
}

float4x4 transpose(const float4x4& a) {
    float4x4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[j][i];
    return r;
}

float4x4 inverse(const float4x4& a) {
    const auto& m = a.m;
    // 2x2 determinants of the top two rows (s) and of the bottom two rows (c).
    const float s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    const float s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
    const float s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
    const float s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
    const float s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
    const float s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
    const float c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
    const float c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
    const float c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
    const float c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
    const float c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
    const float c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
    // Laplace expansion pairs each minor of the top rows with the complementary one of the bottom
    // rows. For a diagonal of 2s, s0 = c5 = 4 and the rest are 0, so det = 16; the first adjugate
    // element is 2 * 4 = 8, and 8 / 16 gives 0.5.
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;

    const float4x4 adjugate(
        m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3, -m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3,
        m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3, -m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3,
        -m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1, m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1,
        -m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1, m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1,
        m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0, -m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0,
        m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0, -m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0,
        -m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0, m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0,
        -m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0, m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0);

    float4x4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = adjugate.m[i][j] / det;
    return r;
}

// Moves the column lengths of the transform into s, so that unit column times new size equals old
// column times s. Columns (3, 4) and (0, 2) with s = (10, 10) become (0.6, 0.8) and (0, 1) with
// sizes 50 and 20. Translation is kept, and a mirroring stays in the columns because lengths carry
// no sign.
std::pair<float2x3, float2> splitScale(const float2x3& transform, const float2& s) {
    const float length0 = columnLength(transform, 0);
    const float length1 = columnLength(transform, 1);
    float2x3 unit = transform;
    unit.m[0][0] /= length0;
    unit.m[1][0] /= length0;
    unit.m[0][1] /= length1;
    unit.m[1][1] /= length1;
    return {unit, float2(length0 * s.x, length1 * s.y)};
}

float4x4 perspective(float fieldOfView, float nearDistance, float farDistance, float aspect) {
    float4x4 p(0.0f);
    // The angle is in radians and spans the x axis; y gets the same factor times aspect. An angle
    // of pi / 2 with aspect 2 gives about 1 for x and 2 for y.
    p.m[0][0] = std::fabs(1.0f / std::tan(fieldOfView / 2.0f));
    p.m[1][1] = 2.0f * nearDistance * aspect * p.m[0][0] / (2.0f * nearDistance);
    // Maps z = nearDistance to depth 0 and z = farDistance to depth 1 after the division by w,
    // which row 3 sets to z. With 1 and 101 the terms are 1.01 and -1.01: z = 101 gives (102.01 -
    // 1.01) / 101 = 1.
    p.m[2][2] = farDistance / (farDistance - nearDistance);
    p.m[2][3] = -(p.m[2][2] * nearDistance);
    p.m[3][2] = 1.0f;
    return p;
}

} // namespace math
