/*
 * Checks how SUtils picks layout names, centres views and names months. The first two tests build
 * a fresh driver for each case, because the answers depend on the screen in force at the call. The
 * month test depends on the chosen language and on string tables in a bundle.
 */
#include "UiDriver.h"

#include "veltra/core/Language.h"
#include "veltra/identity/SUtils.h"

#include <gtest/gtest.h>

namespace nbx::test {
namespace {

using O = gr::Context::OrientationType;

ui::ScreenInfo screenOf(ui::Idiom idiom, std::optional<std::vector<O>> orientations, ui::Size bounds = {320, 480}) {
    ui::ScreenInfo info;
    info.idiom = idiom;
    info.orientations = std::move(orientations);
    info.portraitBounds = bounds;
    return info;
}

TEST(SUtilsTest, PortraitApplicationsAreThoseAllowingAPortraitOrientation) {
    const struct {
        std::optional<std::vector<O>> orientations;
        bool portrait;
    } cases[] = {
        {std::vector<O>{gr::Context::PORTRAIT}, true},
        {std::vector<O>{gr::Context::LANDSCAPE_LEFT, gr::Context::PORTRAIT_UPSIDE_DOWN}, true},
        {std::vector<O>{gr::Context::LANDSCAPE_LEFT, gr::Context::LANDSCAPE_RIGHT}, false},
        {std::nullopt, false},
    };
    // A screen without a list of orientations counts as not portrait, so its layout name gets no
    // suffix.
    for (const auto& c : cases) {
        UiDriver driver(screenOf(ui::Idiom::PHONE, c.orientations));
        EXPECT_EQ(SUtils::isPortraitOrientation(), c.portrait);
        EXPECT_EQ(SUtils::layoutName("SSignInView"), c.portrait ? "SSignInView_portrait" : "SSignInView");
    }
}

TEST(SUtilsTest, CentringFollowsIdiomAndOrientationAndRoundsOutwards) {
    const std::vector<O> portrait{gr::Context::PORTRAIT}, landscape{gr::Context::LANDSCAPE_LEFT};
    const struct {
        ui::Idiom idiom;
        std::vector<O> orientations;
        ui::Rect expected;
    } cases[] = {
        // L 480, S 320; the view 100.5 x 50.25 at (3.5, 7.25).
        {ui::Idiom::PHONE, portrait, {3, 214, 101, 52}},
        {ui::Idiom::UNSPECIFIED, portrait, {3, 214, 101, 52}},
        {ui::Idiom::PAD, portrait, {109, 214, 102, 52}},
        {ui::Idiom::PHONE, landscape, {189, 7, 102, 51}},
        {ui::Idiom::PAD, landscape, {3, 7, 101, 51}},
    };
    // A phone centres along the long side only, a pad in portrait along both, a pad in landscape
    // along neither. Edges then move outwards to whole points: y = (480 - 50.25) / 2 = 214.875
    // becomes 214, the bottom 265.125 becomes 266, hence a height of 52.
    for (const auto& c : cases) {
        UiDriver driver(screenOf(c.idiom, c.orientations));
        ui::View view(ui::Rect{3.5, 7.25, 100.5, 50.25});
        SUtils::centerFrameInView(view);
        EXPECT_EQ(view.frame(), c.expected) << int(c.idiom);
    }
}

class SUtilsMonths : public UiBundle {
protected:
    void TearDown() override {
        // The language outlives the fixture, so later tests would inherit it.
        forgetChosenLanguage();
        UiBundle::TearDown();
    }
};

TEST_F(SUtilsMonths, MonthNamesComeFromTheStringTableOrTheirFallbacks) {
    setLanguage("en");
    const auto english = SUtils::monthArray();
    ASSERT_EQ(english.size(), 12u);
    EXPECT_EQ(english.front(), "Jan");
    EXPECT_EQ(english[4], "May");
    EXPECT_EQ(english.back(), "Dec");
    writeFile(bundle + "quarldata/fr.lproj/Localizable.json",
              R"({"veltra_id_month_jan": "janv.", "veltra_id_month_dec": "déc."})");
    setLanguage("fr");
    const auto french = SUtils::monthArray();
    EXPECT_EQ(french.front(), "janv.");
    // The French table written above has no February, so the fallback shows.
    EXPECT_EQ(french[1], "Feb");
    EXPECT_EQ(french.back(), "déc.");
}

} // namespace
} // namespace nbx::test
