/*
 * Checks the promotion animations as functions of progress: from an element, its target, the
 * container and a progress of 0 to 1 they give a frame and an alpha. Slides move the frame and
 * fades change the alpha, while another type stands still at full alpha. The length in seconds
 * comes separately, from promoAnimationSeconds.
 */
#include "glimmo/channel/ChannelPromoAnimation.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace glimmotv {
namespace {

constexpr PromoRect kContainer{0, 0, 1136, 640};
constexpr PromoRect kTarget{100, 50, 200, 100};

ChannelPromoViewParams animated(const char* type, const char* direction) {
    ChannelPromoViewParams element;
    element.animationType = type;
    element.animationFromDirection = direction;
    return element;
}

// The size is compared with the target's in each call, as none of these animations scales the
// element.
void expectAt(const PromoAnimationFrame& frame, float x, float y, float alpha) {
    EXPECT_FLOAT_EQ(frame.frame.x, x);
    EXPECT_FLOAT_EQ(frame.frame.y, y);
    EXPECT_FLOAT_EQ(frame.frame.width, kTarget.width);
    EXPECT_FLOAT_EQ(frame.frame.height, kTarget.height);
    EXPECT_FLOAT_EQ(frame.alpha, alpha);
}

TEST(ChannelPromoAnimationTest, SlidesComeFromAndLeaveByTheirSide) {
    struct Case {
        const char* direction;
        float awayX, awayY, halfX, halfY;
    };
    // The away position is one container width or height from the origin, not from the target:
    // left starts at x = -1136. Half way is the middle between there and the target, so left gives
    // (-1136 + 100) / 2 = -518 and bottom (640 + 50) / 2 = 345. An unknown direction stays at the
    // target.
    for (const Case& c : std::vector<Case>{{"top", 100, -640, 100, -295},
                                           {"left", -1136, 50, -518, 50},
                                           {"bottom", 100, 640, 100, 345},
                                           {"right", 1136, 50, 618, 50},
                                           {"diagonal", 100, 50, 100, 50}}) {
        SCOPED_TRACE(c.direction);
        const ChannelPromoViewParams element = animated("slide", c.direction);
        expectAt(promoAppearFrame(element, kTarget, kContainer, 0), c.awayX, c.awayY, 1);
        expectAt(promoAppearFrame(element, kTarget, kContainer, 0.5), c.halfX, c.halfY, 1);
        expectAt(promoAppearFrame(element, kTarget, kContainer, 1), kTarget.x, kTarget.y, 1);
        // Leaving passes the same middle point as arriving, since the eased progress at 0.5 is
        // 0.5.
        expectAt(promoDismissFrame(element, kTarget, kContainer, 0.5), c.halfX, c.halfY, 1);
        expectAt(promoDismissFrame(element, kTarget, kContainer, 1), c.awayX, c.awayY, 1);
    }
    EXPECT_DOUBLE_EQ(promoAnimationSeconds("slide"), 0.5);
}

TEST(ChannelPromoAnimationTest, FadesTakeASecondAndOtherTypesStandInPlace) {
    const ChannelPromoViewParams fade = animated("fade", "top");
    EXPECT_DOUBLE_EQ(promoAnimationSeconds("fade"), 1.0);
    expectAt(promoAppearFrame(fade, kTarget, kContainer, 0), 100, 50, 0);
    expectAt(promoAppearFrame(fade, kTarget, kContainer, 0.5), 100, 50, 0.5f);
    expectAt(promoAppearFrame(fade, kTarget, kContainer, 1), 100, 50, 1);
    expectAt(promoDismissFrame(fade, kTarget, kContainer, 1), 100, 50, 0);

    const ChannelPromoViewParams still = animated("bounce", "left");
    EXPECT_DOUBLE_EQ(promoAnimationSeconds("bounce"), 0.0);
    expectAt(promoAppearFrame(still, kTarget, kContainer, 0), 100, 50, 1);
    expectAt(promoDismissFrame(still, kTarget, kContainer, 1), 100, 50, 1);
}

TEST(ChannelPromoAnimationTest, TheTimingEasesInAndOut) {
    EXPECT_DOUBLE_EQ(promoEaseInOut(0), 0);
    EXPECT_DOUBLE_EQ(promoEaseInOut(1), 1);
    EXPECT_NEAR(promoEaseInOut(0.5), 0.5, 1e-9);
    EXPECT_LT(promoEaseInOut(0.1), 0.1); // slow start
    EXPECT_GT(promoEaseInOut(0.9), 0.9); // slow end
    // The curve is symmetric about its middle, so the values at t and 1 - t add up to 1.
    EXPECT_NEAR(promoEaseInOut(0.3) + promoEaseInOut(0.7), 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(promoEaseInOut(-2), 0);
    // Progress outside 0 to 1 is held at the nearer end, and NaN counts as 0, so it cannot spread
    // into a frame's position.
    EXPECT_DOUBLE_EQ(promoEaseInOut(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_DOUBLE_EQ(promoEaseInOut(7), 1);
}

} // namespace
} // namespace glimmotv
