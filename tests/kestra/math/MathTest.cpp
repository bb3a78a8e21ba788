/*
 * Checks vector and matrix arithmetic against values worked out by hand and against identities
 * such as a matrix times its inverse. Matrices are written row by row and multiply column vectors,
 * so the translation is the last column and the right operand of mul acts first. Affine 2x3 and
 * 3x4 matrices leave out their constant last row, and the tests check that the 4x4 forms agree
 * with them. General inverses and the perspective terms are compared within a tolerance, as their
 * results are rounded.
 */
#include "math/Matrix.h"
#include "math/Vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using math::float2;
using math::float2x3;
using math::float3;
using math::float3x4;
using math::float4;
using math::float4x4;

// A failure names row and column side by side, so "element 23" is row 2, column 3.
void expectNear(const float4x4& actual, const float4x4& expected, float tolerance) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(actual.m[i][j], expected.m[i][j], tolerance) << "element " << i << j;
}

// Not symmetric, so mixing up rows and columns shows. Its determinant is 192, far enough from zero
// for the inverse tests to stay within their tolerance.
const float4x4 GENERAL(2, 1, 0, 3,     //
                       -1, 4, 2, 0,    //
                       0.5f, 0, 3, -2, //
                       1, -3, 1, 5);

TEST(Vector, Constructors) {
    EXPECT_EQ(float3(float2(1, 2), 3), float3(1, 2, 3));
    EXPECT_EQ(float4(float3(1, 2, 3), 4), float4(1, 2, 3, 4));
    EXPECT_EQ(float4(float2(1, 2), 3, 4), float4(1, 2, 3, 4));
    EXPECT_NE(float2(1, 2), float2(2, 1));
}

TEST(Vector, Normalize) {
    // A zero vector comes back unchanged instead of being divided by its zero length.
    EXPECT_EQ(math::normalize(float2(0, 0)), float2(0, 0));
    EXPECT_EQ(math::normalize(float2(3, 4)), float2(0.6f, 0.8f));
    EXPECT_EQ(math::normalize(float2(0, -2)), float2(0, -1));
    // Below the smallest normal float the length counts as zero.
    EXPECT_EQ(math::normalize(float2(1e-39f, 0)), float2(0, 0));
}

TEST(Matrix, DiagonalConstructors) {
    // The scalar fills the diagonal alone; the translation column of the 3x4 matrix stays zero.
    EXPECT_EQ(float3x4(2), float3x4(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0));
    EXPECT_EQ(float4x4(1), float4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
}

TEST(Matrix, Float4x4FromAffineKeepsTranslationAndEndsWithUnitRow) {
    const float3x4 affine(1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30);
    EXPECT_EQ(float4x4(affine), float4x4(1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30, 0, 0, 0, 1));
}

TEST(Matrix, Float2x3FromDirectionAndTranslation) {
    // The direction (0.6, 0.8) becomes the first column, and the same vector turned a quarter,
    // (-0.8, 0.6), the second. The translation fills the third.
    EXPECT_EQ(float2x3(float2(0.6f, 0.8f), float2(5, 7)), float2x3(0.6f, -0.8f, 5, 0.8f, 0.6f, 7));
}

TEST(Matrix, AffineProductsApplyTheRightOperandFirst) {
    const float2x3 translate(1, 0, 10, 0, 1, 20);
    const float2x3 rotate(float2(0, 1), float2(0, 0)); // a quarter turn
    // Moving last keeps the offset (10, 20). In the other order the offset is turned as well and
    // becomes (-20, 10).
    EXPECT_EQ(math::mul(translate, rotate), float2x3(0, -1, 10, 1, 0, 20));
    EXPECT_EQ(math::mul(rotate, translate), float2x3(0, -1, -20, 1, 0, 10));

    const float3x4 a(1, 2, 0, 1, 0, 1, 3, 2, 2, 0, 1, 3);
    const float3x4 b(0, 1, 0, 4, 1, 0, 2, 5, 0, 3, 1, 6);
    // The last column also takes a's own translation, because the row left out of b counts as 0 0
    // 0 1: the top right element is 1*4 + 2*5 + 0*6 + 1 = 15.
    EXPECT_EQ(math::mul(a, b), float3x4(2, 1, 4, 15, 1, 9, 5, 25, 0, 5, 1, 17));
    const float3 p(1, -2, 3);
    EXPECT_EQ(math::mul(a, p), float3(-2, 9, 8));
    // Exact equality holds because these are small whole numbers, which float represents without
    // rounding.
    EXPECT_EQ(math::mul(math::mul(a, b), p), math::mul(a, math::mul(b, p)));
    EXPECT_EQ(math::mul(float3x4(1), b), b);
}

TEST(Matrix, Float4x4Products) {
    EXPECT_EQ(math::mul(float4x4(1), GENERAL), GENERAL);
    EXPECT_EQ(math::mul(GENERAL, float4x4(1)), GENERAL);
    // The fourth component scales the last column, so the first result is 2*1 + 1*0 + 0*(-1) + 3*2
    // = 8.
    EXPECT_EQ(math::mul(GENERAL, float4(1, 0, -1, 2)), float4(8, -3, -6.5f, 10));

    // The 4x4 product agrees with the affine product of the same transforms.
    const float3x4 a(1, 2, 0, 1, 0, 1, 3, 2, 2, 0, 1, 3);
    const float3x4 b(0, 1, 0, 4, 1, 0, 2, 5, 0, 3, 1, 6);
    EXPECT_EQ(math::mul(float4x4(a), float4x4(b)), float4x4(math::mul(a, b)));
    const float3 p = math::mul(a, float3(1, -2, 3));
    // With w = 1 the translation applies in full and w stays 1, which makes the result comparable
    // with the affine one.
    EXPECT_EQ(math::mul(float4x4(a), float4(1, -2, 3, 1)), float4(p, 1));
}

TEST(Matrix, Transpose) {
    const float4x4 t = math::transpose(GENERAL);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(t.m[i][j], GENERAL.m[j][i]);
    EXPECT_EQ(math::transpose(t), GENERAL);
}

TEST(Matrix, Inverse) {
    EXPECT_EQ(math::inverse(float4x4(1)), float4x4(1));
    EXPECT_EQ(math::inverse(float4x4(2)), float4x4(0.5f));
    // Both orders are tried, since the inverse has to work from either side.
    expectNear(math::mul(GENERAL, math::inverse(GENERAL)), float4x4(1), 1e-5f);
    expectNear(math::mul(math::inverse(GENERAL), GENERAL), float4x4(1), 1e-5f);
    const float3x4 affine(0, -1, 0, 3, 1, 0, 0, 4, 0, 0, 1, 5);
    // For a rotation with an offset, the inverse is the transposed rotation with the turned and
    // negated offset: (3, 4, 5) becomes (-4, 3, -5).
    expectNear(math::inverse(float4x4(affine)), float4x4(0, 1, 0, -4, -1, 0, 0, 3, 0, 0, 1, -5, 0, 0, 0, 1),
               1e-6f);
}

TEST(Matrix, InverseOfASingularMatrixIsNotFinite) {
    // The second row is twice the first, so the determinant is zero. No error is raised; a caller
    // can tell from elements that are infinite or not a number.
    const float4x4 singular = float4x4(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 1, 0, 1, 0);
    const float4x4 r = math::inverse(singular);
    bool allFinite = true;
    for (const auto& row : r.m)
        for (float v : row)
            allFinite = allFinite && std::isfinite(v);
    EXPECT_FALSE(allFinite);
}

TEST(Matrix, SplitScale) {
    const float c = 0.6f, s = 0.8f;
    // The columns have lengths 2 and 3. splitScale divides them out and multiplies them into the
    // given scale, so (5, 0.5) becomes (2*5, 3*0.5) = (10, 1.5), while the translation stays as it
    // is.
    const float2x3 m(2 * c, -3 * s, 7, 2 * s, 3 * c, -9); // rotation after scaling by (2, 3)
    const auto [unit, scale] = math::splitScale(m, float2(5, 0.5f));
    EXPECT_NEAR(unit.m[0][0], c, 1e-6f);
    EXPECT_NEAR(unit.m[1][0], s, 1e-6f);
    EXPECT_NEAR(unit.m[0][1], -s, 1e-6f);
    EXPECT_NEAR(unit.m[1][1], c, 1e-6f);
    EXPECT_EQ(unit.m[0][2], 7);
    EXPECT_EQ(unit.m[1][2], -9);
    EXPECT_NEAR(scale.x, 10, 1e-5f);
    EXPECT_NEAR(scale.y, 1.5f, 1e-6f);
}

TEST(Matrix, SplitScaleOfAZeroColumnIsNotANumber) {
    // The first column has length 0, and dividing by it gives 0/0. The second column has length 1
    // and comes through unharmed.
    const auto [unit, scale] = math::splitScale(float2x3(0, 1, 0, 0, 0, 0), float2(1, 1));
    EXPECT_TRUE(std::isnan(unit.m[0][0]));
    EXPECT_EQ(scale.x, 0);
    EXPECT_EQ(unit.m[0][1], 1);
}

TEST(Matrix, Perspective) {
    // Half the angle is 45 degrees, whose tangent is 1, so the x scale is 1 and the y scale is
    // that times the aspect of 2. With near 1 and far 101 the depth terms are 101/100 = 1.01 and
    // -1*101/100 = -1.01.
    const float4x4 p = math::perspective(std::numbers::pi_v<float> / 2, 1, 101, 2);
    EXPECT_NEAR(p.m[0][0], 1, 1e-6f);
    EXPECT_NEAR(p.m[1][1], 2, 1e-6f);
    EXPECT_FLOAT_EQ(p.m[2][2], 1.01f);
    EXPECT_FLOAT_EQ(p.m[2][3], -1.01f);
    EXPECT_EQ(p.m[3][2], 1);
    // The condition skips the five elements checked above. The last diagonal element is among the
    // zeros, because w has to come from z alone.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!(i == j && i < 3) && !(i == 2 && j == 3) && !(i == 3 && j == 2)) {
                EXPECT_EQ(p.m[i][j], 0) << "element " << i << j;
            }
    // The projected w is the view-space z; the near plane maps to depth 0 and the far one to 1.
    const float4 nearPoint = math::mul(p, float4(0, 0, 1, 1));
    // Here z is 1.01*101 - 1.01 = 101, and dividing by w = 101 gives depth 1.
    const float4 farPoint = math::mul(p, float4(0, 0, 101, 1));
    EXPECT_EQ(nearPoint.w, 1);
    EXPECT_NEAR(nearPoint.z / nearPoint.w, 0, 1e-6f);
    EXPECT_NEAR(farPoint.z / farPoint.w, 1, 1e-6f);
    // A negative angle gives the same scale.
    EXPECT_NEAR(math::perspective(-std::numbers::pi_v<float> / 2, 1, 101, 2).m[0][0], 1, 1e-6f);
}

} // namespace
