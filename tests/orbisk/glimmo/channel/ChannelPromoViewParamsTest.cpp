/*
 * Checks how convertPromoViewParams turns a promotion record and a screen into the frames, image
 * address and action address used for display. Sizes are fractions: the width of the screen's
 * width, the height of a base height, which is the screen's width times the reference height over
 * the reference width. The frame is then placed by a named position or by pixels, clipped to the
 * screen and divided by the scale. An empty result means that there is nothing to show. The
 * conversion needs no server and no view, so the records are plain values built by element().
 */
#include "glimmo/channel/ChannelPromoViewParams.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace glimmotv {
namespace {

// This screen has the size of the reference layout, so its base height equals its real height of
// 1536.
constexpr PromoScreen kHigh{2048, 1536, 1.0f};
constexpr PromoScreen kMedium{1136, 640, 1.0f};

// The pressed size starts equal to the normal one, and each screen class has an address of its
// own, so a wrong choice of image shows up in the comparison.
PromoViewParams element(float width, float height) {
    PromoViewParams record;
    record.name = "promo";
    record.normalWidth = width;
    record.normalHeight = height;
    record.pressedWidth = width;
    record.pressedHeight = height;
    record.lowResImageUrl = "http://127.0.0.1/low.png";
    record.mediumResImageUrl = "http://127.0.0.1/medium.png";
    record.highResImageUrl = "http://127.0.0.1/high.png";
    return record;
}

void expectRect(const PromoRect& rect, float x, float y, float width, float height) {
    EXPECT_NEAR(rect.x, x, 0.01f);
    EXPECT_NEAR(rect.y, y, 0.01f);
    EXPECT_NEAR(rect.width, width, 0.01f);
    EXPECT_NEAR(rect.height, height, 0.01f);
}

TEST(ChannelPromoViewParamsTest, ScreenClassPicksTheImage) {
    struct Case {
        int width, height;
        const char* screenClass;
        const char* image;
    };
    // 2048 x 1536 and 1536 x 2048 share a class, so turning the screen does not change the image.
    for (const Case& c : std::vector<Case>{{2048, 1536, "High", "http://127.0.0.1/high.png"},
                                           {1536, 2048, "High", "http://127.0.0.1/high.png"},
                                           {1136, 640, "Medium", "http://127.0.0.1/medium.png"},
                                           {899, 900, "Medium", "http://127.0.0.1/medium.png"},
                                           {480, 320, "Low", "http://127.0.0.1/low.png"}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(promoScreenClass(c.width, c.height), c.screenClass);
        const auto params = convertPromoViewParams(element(0.5f, 0.5f), {c.width, c.height, 1.0f});
        ASSERT_TRUE(params);
        EXPECT_EQ(params->imageUrl, c.image);
    }
    // No other resolution stands in for the screen's own.
    PromoViewParams mediumOnly = element(0.5f, 0.5f);
    // The low and medium addresses are still set. The conversion succeeds all the same and gives
    // an empty address.
    mediumOnly.highResImageUrl.clear();
    const auto params = convertPromoViewParams(mediumOnly, kHigh);
    ASSERT_TRUE(params);
    EXPECT_EQ(params->imageUrl, "");
}

TEST(ChannelPromoViewParamsTest, SizesComeFromScreenFractionsAndTheReferenceLayout) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float normalWidth, normalHeight;
        PromoScreen screen;
        float width, height;
    };
    // On the medium screen the base height is 1136 x 1536 / 2048 = 852. A height of 1.0 would
    // therefore be 852 pixels and is cut to the screen's 640. Fractions that are zero, negative,
    // not a number or huge end as the whole screen.
    for (const Case& c : std::vector<Case>{{0.25f, 0.5f, kHigh, 512, 768},
                                           {0.25f, 0.5f, kMedium, 284, 426}, // half of 1136 x 1536 / 2048
                                           {1.0f, 1.0f, kMedium, 1136, 640},
                                           {-1.0f, -1.0f, kMedium, 1136, 640},
                                           {0.0f, 0.0f, kMedium, 1136, 640},
                                           {nan, nan, kMedium, 1136, 640},
                                           {1e30f, -1e30f, kMedium, 1136, 640}}) {
        SCOPED_TRACE(c.normalWidth);
        const auto params = convertPromoViewParams(element(c.normalWidth, c.normalHeight), c.screen);
        ASSERT_TRUE(params);
        expectRect(params->rect, 0, 0, c.width, c.height);
    }
}

TEST(ChannelPromoViewParamsTest, PositionsAnchorNormalAndPressedFrames) {
    PromoViewParams record = element(0.25f, 0.25f);
    record.pressedWidth = 0.2f;
    record.pressedHeight = 0.2f;
    // 1136 x 640 with the reference 2048 x 1536: the base height is 852.
    struct Case {
        const char* positionX;
        const char* positionY;
        PromoRect normal, pressed;
    };
    // The margin is 2 %: left and top both use the width, 0.02 x 1136 = 22.72, while bottom uses
    // the height. Right is 0.98 x 1136 - 284 = 829.28 and bottom is 0.98 x 640 - 213 = 414.2.
    // "middle" with no vertical position centres both ways: (1136 - 284) / 2 = 426 and (640 - 213)
    // / 2 = 213.5. The pressed frame is anchored by its own size, so at the right and bottom it
    // shrinks towards that corner.
    for (const Case& c : std::vector<Case>{
             {"left", "top", {22.72f, 22.72f, 284, 213}, {22.72f, 22.72f, 227.2f, 170.4f}},
             {"right", "bottom", {829.28f, 414.2f, 284, 213}, {886.08f, 456.8f, 227.2f, 170.4f}},
             {"middle", "", {426, 213.5f, 284, 213}, {454.4f, 234.8f, 227.2f, 170.4f}}}) {
        SCOPED_TRACE(c.positionX);
        record.positionX = c.positionX;
        record.positionY = c.positionY;
        const auto params = convertPromoViewParams(record, kMedium);
        ASSERT_TRUE(params);
        expectRect(params->rect, c.normal.x, c.normal.y, c.normal.width, c.normal.height);
        expectRect(params->rectPressed, c.pressed.x, c.pressed.y, c.pressed.width, c.pressed.height);
    }

    // Without a position the record's own pixels place it; points are pixels over the scale.
    record.positionX.clear();
    record.positionY.clear();
    record.x = 100;
    record.y = 40;
    // At scale 2 the pixels 100, 40, 284 and 213 become 50, 20, 142 and 106.5 points. The pressed
    // frame starts at the same corner as the normal one.
    const auto params = convertPromoViewParams(record, {1136, 640, 2.0f});
    ASSERT_TRUE(params);
    expectRect(params->rect, 50, 20, 142, 106.5f);
    expectRect(params->rectPressed, 50, 20, 113.6f, 85.2f);
}

TEST(ChannelPromoViewParamsTest, FramesOffTheScreenAreClippedOrRefused) {
    PromoViewParams record = element(0.5f, 0.5f);
    record.x = 1000; // half of the 568-pixel width lies beyond the right edge
    auto params = convertPromoViewParams(record, kMedium);
    ASSERT_TRUE(params);
    // Only 1136 - 1000 = 136 pixels of the width are left on the screen. The height, 0.5 x 852 =
    // 426, fits and is kept.
    expectRect(params->rect, 1000, 0, 136, 426);

    // The frame now starts beyond the right edge at 1136, so clipping leaves nothing.
    record.x = 2000;
    EXPECT_FALSE(convertPromoViewParams(record, kMedium));
    // The lowest possible integer must also count as off the screen, without wrapping round to a
    // place on it.
    record.x = std::numeric_limits<int32_t>::min();
    EXPECT_FALSE(convertPromoViewParams(record, kMedium));

    // A pressed fraction that gives no frame keeps the normal one.
    record = element(0.5f, 0.5f);
    // Bad pressed fractions do not become the whole screen as bad normal ones do: the pressed
    // frame falls back to 568 x 426.
    record.pressedWidth = -1.0f;
    record.pressedHeight = std::numeric_limits<float>::quiet_NaN();
    params = convertPromoViewParams(record, kMedium);
    ASSERT_TRUE(params);
    expectRect(params->rectPressed, 0, 0, 568, 426);

    // A reference size of zero would divide by zero: the screen height stands in.
    record.refWidth = 0;
    params = convertPromoViewParams(record, kMedium);
    ASSERT_TRUE(params);
    // Half of the screen's 640 pixels, where the reference layout gave 426.
    EXPECT_FLOAT_EQ(params->rect.height, 320);

    // A zero or negative side and a zero or infinite scale give no usable points, so the result is
    // empty whatever the record says.
    for (const PromoScreen& screen : {PromoScreen{0, 640, 1}, PromoScreen{1136, -1, 1}, PromoScreen{1136, 640, 0},
                                      PromoScreen{1136, 640, std::numeric_limits<float>::infinity()}})
        EXPECT_FALSE(convertPromoViewParams(record, screen));
}

TEST(ChannelPromoViewParamsTest, TheRedirectAddressWinsOverTheStoreAndTextsAreCopied) {
    PromoViewParams record = element(0.5f, 0.5f);
    record.appStoreUrl = "itms-apps://itunes.example/app/id1";
    record.redirectUrl = "https://www.example.com/promo";
    record.type = "banner";
    record.animationType = "slide";
    record.animationDirection = "left";
    record.durationSeconds = 3;
    auto params = convertPromoViewParams(record, kMedium);
    ASSERT_TRUE(params);
    EXPECT_EQ(params->actionUrl, "https://www.example.com/promo");
    EXPECT_EQ(params->name, "promo");
    EXPECT_EQ(params->type, "banner");
    EXPECT_EQ(params->animationType, "slide");
    EXPECT_EQ(params->animationFromDirection, "left");
    EXPECT_FLOAT_EQ(params->durationInSeconds, 3);

    // With no redirect address the store address is used, and it keeps its scheme here.
    record.redirectUrl.clear();
    params = convertPromoViewParams(record, kMedium);
    ASSERT_TRUE(params);
    EXPECT_EQ(params->actionUrl, "itms-apps://itunes.example/app/id1");
}

} // namespace
} // namespace glimmotv
