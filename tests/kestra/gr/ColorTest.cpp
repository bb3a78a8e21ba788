/*
 * Checks the drawing value types: how Color converts between floats and packed ARGB, how DrawState
 * turns pixel rectangles into device coordinates, and how Rect stores and compares its edges. The
 * mapping tests share one path: a corner is rotated about the pivot, translated, scaled, and then
 * fitted to the viewport with y pointing up.
 */
#include "gr/Color.h"
#include "gr/DrawState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace gr;

TEST(ColorTest, UnpacksAndPacksARGB) {
    const Color c(0x80FF0000u);
    EXPECT_EQ(c.red(), 1.0f);
    EXPECT_EQ(c.green(), 0.0f);
    EXPECT_EQ(c.blue(), 0.0f);
    EXPECT_FLOAT_EQ(c.alpha(), 128.0f / 255.0f);
    EXPECT_EQ(c.toARGB(), 0x80FF0000u);

    struct Case {
        Color color;
        uint32_t argb;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Packing clamps to 0..1, multiplies by 255 and cuts the fraction: 0.5 gives 127.5 and so
    // 0x7F, 0.999 gives 254.7 and so 0xFE. Not-a-number packs as 0.
    const Case cases[] = {
        {Color(1.5f, -0.2f, 0.5f, 1), 0xFFFF007Fu},
        {Color(nan, 1, 0, 0), 0x0000FF00u},
        {Color(0.999f, 0.004f, 0, 2), 0xFFFE0100u},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.color.toARGB(), k.argb);
    const Color product = Color(0.5f, 1, 0.25f, 1) * Color(0.5f, 0.5f, 4, 0);
    EXPECT_EQ(product.red(), 0.25f);
    EXPECT_EQ(product.blue(), 1.0f);
    EXPECT_EQ(product.alpha(), 0.0f);
}

namespace {

// c holds x, y, z for the top left, top right, bottom left and bottom right corner, in that order;
// expected leaves out z, which is 0.001 for each.
void expectCorners(const float* c, const float (&expected)[8]) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(c[i * 3], expected[i * 2], 1e-6) << "corner " << i;
        EXPECT_NEAR(c[i * 3 + 1], expected[i * 2 + 1], 1e-6) << "corner " << i;
        EXPECT_FLOAT_EQ(c[i * 3 + 2], 0.001f);
    }
}

} // namespace

TEST(DrawStateTest, MapsPixelsToDeviceCoordinates) {
    DrawState state;
    EXPECT_EQ(state.clipRect, Rect(-32000, -32000, 32000, 32000));
    float c[12];
    state.mapRect(0, 0, 10, 10, Rect(100, 100), c);
    expectCorners(c, {-1, 1, -0.8f, 1, -1, 0.8f, -0.8f, 0.8f});
    // The bottom-right corner of the viewport, in a viewport that does not start at 0.
    state.mapRect(190, 40, 10, 10, Rect(50, 50, 250, 100), c);
    // Positions count from the viewport's own corner and its size is 200 x 50: x is 190 * 2 / 200
    // - 1 = 0.9 and y is 1 - 40 * 2 / 50 = -0.6.
    expectCorners(c, {0.9f, -0.6f, 1, -0.6f, 0.9f, -1, 1, -1});
}

TEST(DrawStateTest, TurnsAboutThePivotThenTranslatesAndScales) {
    DrawState state;
    // A quarter turn about the rectangle's centre: (cos, sin, -sin, cos) of 90 degrees.
    const float r[4] = {0, 1, -1, 0};
    std::copy(r, r + 4, state.rotation);
    state.pivot[0] = 5;
    state.pivot[1] = 5;
    state.translation[0] = 10;
    state.scale[0] = 2;
    const math::float3 topLeft = state.mapCorner(0, 0, 0, 0, Rect(100, 100));
    // (0, 0) turns to (10, 0) about (5, 5), moves to (20, 0), and x doubles: pixel 40.
    EXPECT_NEAR(topLeft.x, 40 * 2.0f / 100 - 1, 1e-6);
    EXPECT_NEAR(topLeft.y, 1.0f, 1e-6);
    // The corner (10, 10) turns to (0, 10), moves to (10, 10) and doubles in x to 20, giving x =
    // -0.6 and y = 0.8.
    const math::float3 bottomRight = state.mapCorner(0, 0, 10, 10, Rect(100, 100));
    EXPECT_NEAR(bottomRight.x, 10 * 2.0f * 2 / 100 - 1, 1e-6);
    EXPECT_NEAR(bottomRight.y, 1 - 10 * 2.0f / 100, 1e-6);
}

TEST(DrawStateTest, ViewportCornersInBothOrientations) {
    // Portrait 320 x 480 and, after a turn to landscape, 480 x 320: the far corner is always (1, -1).
    const Rect viewports[] = {Rect(320, 480), Rect(480, 320)};
    for (const Rect& viewport : viewports) {
        DrawState state;
        float c[12];
        state.mapRect(0, 0, static_cast<float>(viewport.right()), static_cast<float>(viewport.bottom()),
                      viewport, c);
        expectCorners(c, {-1, 1, 1, 1, -1, -1, 1, -1});
    }
}

TEST(RectTest, ConstructorsSettersAndEquality) {
    EXPECT_EQ(Rect(), Rect(0, 0, 0, 0));
    const Rect r(30, 40);
    EXPECT_EQ(r.left(), 0);
    EXPECT_EQ(r.top(), 0);
    EXPECT_EQ(r.right(), 30);
    EXPECT_EQ(r.bottom(), 40);
    Rect s(1, 2, 3, 4);
    s.setLeft(0);
    s.setTop(0);
    s.setRight(30);
    // Three edges already agree; the bottom, 4 against 40, is enough to make them unequal.
    EXPECT_NE(s, r);
    s.setBottom(40);
    EXPECT_EQ(s, r);
}
