/*
 * Checks which kind of view the factory makes for an ad reply and where a rich-media view lands on
 * the screen. create() puts the reply into the shared Ad and asks the factory for a view, and
 * kindOf() turns the result into a value that the tables can compare. The geometry tests skip the
 * view and call the calculation directly, with the screen width taken from the config. The sizes
 * rest on a screen scale that is global, so SetUp() sets it and TearDown() puts it back.
 */
#include "AdsTestSupport.h"

#include "pf/DeviceInfo.h"
#include "veltra/ads/Ad.h"
#include "veltra/ads/AdsSdkView.h"
#include "veltra/ads/RendererView.h"
#include "veltra/ads/RichMediaView.h"
#include "veltra/ads/VideoView.h"
#include "veltra/ads/ViewFactory.h"
#include "veltra/core/ContentCache.h"

#include <gtest/gtest.h>

#include <climits>

namespace nbx::test {
namespace {

using ads::Ad;
using ads::ViewFactory;
using Params = ads::View::Params;

class ViewFactoryTest : public AdsFixture {
protected:
    void SetUp() override {
        AdsFixture::SetUp();
        // Sizes in replies are multiplied by this scale, so a width of 320 becomes 640 pixels, the
        // full width of the screen.
        pf::DeviceInfo::setScreenScale(2);
        config = std::make_unique<ads::Config>(identity);
        cache = new ContentCache("veltraAdsCache", 10485760);
    }
    void TearDown() override {
        cache = nullptr;
        config.reset();
        pf::DeviceInfo::setScreenScale(1);
        AdsFixture::TearDown();
    }
    lang::Ptr<ads::View> create(const Params& params, bool withCallback = false) {
        // The parameters are replaced on each call, but a content callback stays on the ad until
        // someone clears it. A caller that goes from one case to the next must reset it first.
        ad.params = params;
        if (withCallback) ad.contentCallback = [](const std::string&, const std::string&, const std::vector<uint8_t>&) {
            return true;
        };
        return ViewFactory::createView("Banner", &reports, ad, *config, cache.get());
    }

    ViewReports reports;
    std::unique_ptr<ads::Config> config;
    lang::Ptr<ContentCache> cache;
    Ad ad;
};

enum Kind { NONE, RENDERER, RICH_MEDIA, VIDEO, SDK };

Kind kindOf(ads::View* view) {
    if (!view) return NONE;
    if (dynamic_cast<ads::RendererView*>(view)) return RENDERER;
    if (dynamic_cast<ads::RichMediaView*>(view)) return RICH_MEDIA;
    if (dynamic_cast<ads::VideoView*>(view)) return VIDEO;
    if (dynamic_cast<ads::AdsSdkView*>(view)) return SDK;
    // Without this failure an unexpected class would pass for a refused ad in the cases that
    // expect NONE.
    ADD_FAILURE() << "a view of an unknown class";
    return NONE;
}

TEST_F(ViewFactoryTest, TheFirstViewThatFitsTheReplyAndThePlacementIsMade) {
    const Params imageBanner = {{"type", "ad"}, {"adType", "banner"}, {"contentType", "image"},
                                {"width", "320"}, {"height", "50"}};
    // The content callback turns a banner into a RENDERER view but leaves an interstitial as it
    // was. A missing size rules out a rich-media banner that the game does not render, while an
    // interstitial can do without one.
    struct Case {
        const char* what;
        Params params;
        bool callback;
        Kind expected;
    } cases[] = {
        {"an image banner the game renders", imageBanner, true, RENDERER},
        {"the same without a content callback", imageBanner, false, RICH_MEDIA},
        {"a rich-media banner the game renders",
         {{"type", "ad"}, {"adType", "banner"}, {"contentType", "rich-media"}}, true, RENDERER},
        {"an interstitial with a content callback",
         {{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "image"}}, true, RICH_MEDIA},
        {"a banner without a size", {{"type", "ad"}, {"adType", "banner"}, {"contentType", "rich-media"}}, false,
         NONE},
        {"an interstitial without a size",
         {{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "rich-media"}}, false, RICH_MEDIA},
        {"a video interstitial", {{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "video"}}, false,
         VIDEO},
        {"a VAST interstitial", {{"type", "ad"}, {"adType", "interstitial"}, {"contentType", "vast"}}, true, VIDEO},
        {"a video banner", {{"type", "ad"}, {"adType", "banner"}, {"contentType", "video"}}, false, NONE},
        {"an ad network's banner", {{"type", "otherSDK"}, {"adType", "banner"}, {"sdkConfig", "[]"}}, true, SDK},
        {"an ad network without its configuration", {{"type", "otherSDK"}, {"adType", "banner"}}, false, NONE},
        {"a kind no view shows", {{"type", "ad"}, {"adType", "banner"}, {"contentType", "text"}}, true, NONE},
        {"no ad at all", {}, false, NONE},
    };
    for (const Case& c : cases) {
        // create() only ever sets the callback, so one left by the case before would change the
        // kind of view made here.
        ad.contentCallback = nullptr;
        LogRecorder log;
        const lang::Ptr<ads::View> view = create(c.params, c.callback);
        EXPECT_EQ(kindOf(view.get()), c.expected) << c.what;
        if (view) {
            EXPECT_EQ(view->getListener(), &reports) << c.what;
        }
        bool logged = false;
        for (const auto& record : log.records())
            logged |= record.tag == "Ads/ViewFactory" && record.message == "Failed to create view for Banner" &&
                      record.level == lang::log::ERROR;
        // The error must appear exactly when no view was made, so a successful case also proves
        // that nothing was logged.
        EXPECT_EQ(logged, c.expected == NONE) << c.what;
    }
}

TEST_F(ViewFactoryTest, RichMediaGeometryComesFromThePlacementOrTheAdsOwnSizeOnThisScreen) {
    // The screen is 640 pixels wide at scale 2.
    struct Case {
        // With no placement the ad goes to the top-right corner: 160 by 25 becomes 320 by 50
        // pixels, and x is 640 - 320 = 320. A placement point is the centre: 200 by 100 around
        // (320, 568) starts at (220, 518). A placement rectangle is kept as it is and only sets
        // the scale, the smaller of 640 / 320 = 2 and 114 / 50 = 2.28.
        const char* what;
        const char *width, *height;
        int x, y, w, h;
        // Text that is no number, or one beyond 32 bits, counts as zero, while a negative size is
        // carried through: -1 becomes -2 pixels and x = 642. Positions past either end of the int
        // range stop at that end instead of wrapping.
        ViewFactory::Geometry expected;
    } cases[] = {
        {"the ad's size in the top-right corner", "160", "25", 0, 0, 0, 0, {320, 0, 320, 50, 1}},
        {"as wide as the screen", "320", "50", 0, 0, 0, 0, {0, 0, 640, 100, 1}},
        {"centred on the placement's point", "100", "50", 320, 568, 0, 0, {220, 518, 200, 100, 1}},
        {"a point with only y", "100", "50", 0, 100, 0, 0, {-100, 50, 200, 100, 1}},
        {"the placement's rectangle at the smaller ratio", "320", "50", 0, 1022, 640, 114, {0, 1022, 640, 114, 2}},
        {"a rectangle taller than the ad needs", "320", "100", 0, 0, 640, 400, {0, 0, 640, 400, 2}},
        {"a rectangle for an ad without a size", "", "50", 10, 20, 300, 60, {10, 20, 300, 60, 1}},
        {"a width that is not a number", "2x", "50", 0, 0, 0, 0, {640, 0, 0, 100, 1}},
        {"a negative width", "-1", "50", 0, 0, 0, 0, {642, 0, -2, 100, 1}},
        {"a width beyond 32 bits", "99999999999", "50", 0, 0, 0, 0, {640, 0, 0, 100, 1}},
        {"blanks and a sign", " +160", "25", 0, 0, 0, 0, {320, 0, 320, 50, 1}},
        {"a point at the low end of the range", "100", "50", INT_MIN, INT_MIN + 10, 0, 0,
         {INT_MIN, INT_MIN, 200, 100, 1}},
        {"a point at the high end of the range", "-100", "-50", INT_MAX, INT_MAX - 10, 0, 0,
         {INT_MAX, INT_MAX, -200, -100, 1}},
    };
    for (const Case& c : cases) {
        ad.params = {{"width", c.width}, {"height", c.height}};
        ad.x = c.x, ad.y = c.y, ad.width = c.w, ad.height = c.h;
        const ViewFactory::Geometry g = ViewFactory::richMediaGeometry(ad, config->getScreenWidth());
        EXPECT_EQ(g.x, c.expected.x) << c.what;
        EXPECT_EQ(g.y, c.expected.y) << c.what;
        EXPECT_EQ(g.width, c.expected.width) << c.what;
        EXPECT_EQ(g.height, c.expected.height) << c.what;
        EXPECT_FLOAT_EQ(g.scale, c.expected.scale) << c.what;
    }
}

TEST_F(ViewFactoryTest, BannersOfNoUsableSizeGetNoViewAndHugeSizesStayInRange) {
    // One unusable side is enough to refuse the banner. "2x" and "99999999999" read as zero, and
    // "-1" stays negative.
    const char* const sizes[][2] = {{"2x", "50"}, {"-1", "50"}, {"320", "99999999999"}, {"0", "0"}};
    for (const auto& size : sizes) {
        const Params params = {{"type", "ad"}, {"adType", "banner"}, {"contentType", "rich-media"},
                               {"width", size[0]}, {"height", size[1]}};
        EXPECT_FALSE(create(params)) << size[0] << " x " << size[1];
    }
    // Doubling this size does not fit in an int. The result must still be positive and must start
    // left of the screen's right edge.
    ad.params = {{"width", "2147483647"}, {"height", "2147483647"}};
    ad.x = ad.y = ad.width = ad.height = 0;
    const ViewFactory::Geometry huge = ViewFactory::richMediaGeometry(ad, config->getScreenWidth());
    EXPECT_GT(huge.width, 0);
    EXPECT_GT(huge.height, 0);
    EXPECT_LT(huge.x, 640);
    // No density at all (a platform that gives none) is no size either.
    pf::DeviceInfo::setScreenScale(-1);
    // An image banner of this same size gets a view at scale 2 in the first test, so the refusal
    // here comes from the scale. TearDown() sets a usable one again.
    EXPECT_FALSE(create({{"type", "ad"}, {"adType", "banner"}, {"contentType", "rich-media"}, {"width", "320"},
                         {"height", "50"}}));
}

} // namespace
} // namespace nbx::test
