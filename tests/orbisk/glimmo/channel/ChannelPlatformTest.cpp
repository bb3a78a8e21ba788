/*
 * Checks how the settings handed to setPlatformSettings become a screen size in pixels and a
 * bundle identifier. The settings are shared state, so each test sets what it needs and the
 * fixture resets them afterwards.
 */
#include "glimmo/channel/ChannelPlatform.h"

#include <gtest/gtest.h>

namespace glimmotv {
namespace {

class ChannelPlatformTest : public testing::Test {
protected:
    void TearDown() override { setPlatformSettings({}); }
};

TEST_F(ChannelPlatformTest, TheScreenFollowsTheInterfaceOrientation) {
    struct Case {
        float width, height, scale;
        int orientation;
        int pixelsWide, pixelsHigh;
    };
    const Case cases[] = {
        // Landscape: the larger side across, however the bounds stand.
        {568, 320, 2, 3, 1136, 640},
        {320, 568, 2, 4, 1136, 640},
        // Portrait: the bounds as they are.
        {320, 568, 2, 1, 640, 1136},
        {568, 320, 2, 2, 1136, 640},
        // Rounded half up.
        {100.25f, 50.75f, 2, 1, 201, 102},
        {0, 0, 1, 1, 0, 0},
    };
    // Orientations 1 and 2 keep width and height as given, while 3 and 4 put the larger one
    // across, so 320 x 568 at scale 2 gives 1136 x 640. In the rounding case 100.25 * 2 = 200.5
    // becomes 201 and 50.75 * 2 = 101.5 becomes 102.
    for (const Case& c : cases) {
        PlatformSettings settings;
        settings.screenWidth = c.width;
        settings.screenHeight = c.height;
        settings.screenScale = c.scale;
        settings.statusBarOrientation = c.orientation;
        setPlatformSettings(settings);
        EXPECT_EQ(getScreenWidthInPixels(), c.pixelsWide) << c.width << "x" << c.height << " " << c.orientation;
        EXPECT_EQ(getScreenHeightInPixels(), c.pixelsHigh) << c.width << "x" << c.height << " " << c.orientation;
    }
}

TEST_F(ChannelPlatformTest, TheBundleIdentifierIsTheShellsAndTheCacheIsNeverNeeded) {
    EXPECT_EQ(getBundleIdentifier(), "");
    PlatformSettings settings;
    settings.bundleIdentifier = "com.example.tides";
    setPlatformSettings(settings);
    EXPECT_EQ(getBundleIdentifier(), "com.example.tides");
    EXPECT_FALSE(isSystemVersionBelow6());
    EXPECT_FALSE(isUrlCacheRegistered());
}

} // namespace
} // namespace glimmotv
