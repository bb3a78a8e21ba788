/*
 * Drives the overlay over an ad video by hand: the tests set its JSON properties, call onStart,
 * onUpdate, onTap, onHidden and onEnd in the order a playing video would, and read back frames,
 * hidden flags and texts. A helper steps the frame clock for the sliding progress view, and a
 * counting delegate records taps. The last test draws the overlay over a flat backdrop and counts
 * the pixels that differ from it, which ties the layout numbers of the first test to what is seen.
 */
#include "ScreenDriver.h"
#include "../AdTestPages.h"
#include "UiCapture.h"

#include "veltra/ads/linux/AdsVideoOverlay.h"
#include "veltra/ui/Animation.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace nbx::ads {
namespace {

using ui::Rect;

struct Taps : AdsVideoOverlayDelegate {
    void onSkipped() override { ++skipped; }
    void onLinkTapped() override { ++links; }
    int skipped = 0, links = 0;
};

class AdsVideoOverlayTest : public ::testing::Test {
protected:
    // The bounds are given in portrait while the one allowed orientation is landscape, so a
    // phone's 320x568 becomes a root view of 568x320.
    static ui::ScreenInfo screen(bool pad) {
        ui::ScreenInfo info;
        info.portraitBounds = pad ? ui::Size{768, 1024} : ui::Size{320, 568};
        info.idiom = pad ? ui::Idiom::PAD : ui::Idiom::PHONE;
        info.orientations = std::vector<gr::Context::OrientationType>{gr::Context::LANDSCAPE_LEFT};
        return info;
    }
    // An overlay over the whole landscape screen; no layout pass has run.
    std::shared_ptr<AdsVideoOverlay> makeOverlay(const std::string& properties = "") {
        auto overlay = std::make_shared<AdsVideoOverlay>();
        overlay->setFrame(ui::Screen::main().root().bounds());
        overlay->setProperties(properties);
        return overlay;
    }
    // Steps of 0.05 s run until the clock has moved by the given time, so 0.6 s takes twelve
    // frames. The 1e-9 keeps a rounding shortfall in the summed clock from adding one more frame.
    static void runFor(double seconds) {
        const double end = ui::frameTime() + seconds;
        while (ui::frameTime() < end - 1e-9) test::frame(0.05f);
    }
};

TEST_F(AdsVideoOverlayTest, LayoutFollowsTheIdiom) {
    struct Case {
        bool pad;
        Rect skip, countdown, link, label;
        ui::EdgeInsets insets;
        double progressX, progressWidth, progressWidthNoLink, progressHeight;
    };
    // On the phone the skip button ends at the right edge (533 + 35 = 568). Its insets of 15 and
    // 11 leave a 24x24 image at (533, 15), and the countdown shares that corner. The progress view
    // starts at 15 and ends 20 before the link button (15 + 463 = 478, link at 498). Without the
    // link it runs to the same margin on the right: 15 + 538 = 553 = 568 - 15. The pad row follows
    // the same scheme with larger sizes.
    const Case cases[] = {
        {false, {533, 0, 35, 39}, {533, 15, 20, 20}, {498, 270, 65, 50}, {0, 302, 568, 20}, {15, 0, 0, 11}, 15, 463,
         538, 41},
        {true, {971, 0, 53, 59}, {971, 23, 30, 30}, {919, 693, 98, 75}, {0, 742, 1024, 26}, {23, 0, 0, 17}, 23, 866,
         978, 62},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pad ? "pad" : "phone");
        test::ScreenDriver driver(screen(c.pad));
        auto overlay = makeOverlay();
        EXPECT_EQ(overlay->frame().size(), (c.pad ? ui::Size{1024, 768} : ui::Size{568, 320}));
        EXPECT_EQ(overlay->skipButton().frame(), c.skip);
        EXPECT_EQ(overlay->skipLabel().frame(), c.countdown);
        EXPECT_EQ(overlay->linkButton().frame(), c.link);
        EXPECT_EQ(overlay->adsLabel().frame(), c.label);
        EXPECT_EQ(overlay->skipButton().imageEdgeInsets, c.insets);
        const double h = overlay->frame().height;
        EXPECT_EQ(overlay->progressView().frame(), (Rect{c.progressX, h, c.progressWidth, c.progressHeight}))
            << "hidden below the bottom edge";
        // Disabling the link must relayout at once, since the width is read with no layout pass in
        // between.
        overlay->setProperties(R"({"linkDisabled":true})");
        EXPECT_EQ(overlay->progressView().frame().width, c.progressWidthNoLink);
        EXPECT_EQ(overlay->adsLabel().font().size, c.pad ? 22 : 14);
        EXPECT_EQ(overlay->skipLabel().font().size, c.pad ? 24 : 16);
        EXPECT_EQ(overlay->progressView().label().frame(), (c.pad ? Rect{0, 0, 60, 36} : Rect{0, 0, 40, 24}));

        // A new frame places the controls as it is set, through the view's own setter too.
        static_cast<ui::View&>(*overlay).setFrame({0, 0, 400, 300});
        // The edges follow the new 400x300 frame: right-aligned controls end at 400 and the link
        // button's bottom is at 300.
        EXPECT_EQ(overlay->skipButton().frame().maxX(), 400);
        EXPECT_EQ(overlay->linkButton().frame().maxY(), 300);
        EXPECT_EQ(overlay->adsLabel().frame().width, 400);
        EXPECT_EQ(overlay->progressView().frame().y, 300);
    }
}

// One overlay takes the rows in turn, so each setProperties call has to start from the defaults
// again; a value left over from the row before would fail the next one.
TEST_F(AdsVideoOverlayTest, PropertiesAreReadUntilAFault) {
    test::ScreenDriver driver(screen(false));
    auto overlay = makeOverlay();
    struct Case {
        const char* json;
        bool skippable;
        int countdown;
        bool linkDisabled, adsLabel, close;
    };
    // Values read before a fault stay and later ones keep their defaults: a numeric linkDisabled
    // leaves the countdown of 7 in place but stops rewardable from being read. Text that is no
    // complete JSON object changes nothing, even if a good key comes first. Numbers are cut to
    // whole seconds (7.9 gives 7) and limited to the range of int. The mere presence of
    // showAdsLabel shows the label, so false and null do too.
    const Case cases[] = {
        {"", true, 0, false, false, false},
        {R"({"userClosable":false,"minViewTimeSeconds":5,"linkDisabled":true,"rewardable":true,"showAdsLabel":true})",
         false, 5, true, true, true},
        {R"({"showAdsLabel":false})", true, 0, false, true, false},
        {R"({"showAdsLabel":null})", true, 0, false, true, false},
        {"not json", true, 0, false, false, false},
        {R"({"userClosable":"no","minViewTimeSeconds":5})", true, 0, false, false, false},
        {R"({"minViewTimeSeconds":7,"linkDisabled":1,"rewardable":true})", true, 7, false, false, false},
        {R"({"minViewTimeSeconds":7.9})", true, 7, false, false, false},
        {R"({"minViewTimeSeconds":1e300})", true, 2147483647, false, false, false},
        {R"({"minViewTimeSeconds":-1e300})", true, -2147483647 - 1, false, false, false},
        {R"({"minViewTimeSeconds":-3})", true, -3, false, false, false},
        // Read in order: the fault comes before "rewardable".
        {R"({"rewardable":true,"minViewTimeSeconds":"9"})", true, 0, false, false, false},
        {"[1,2]", true, 0, false, false, false},
        {R"({"userClosable":false)", true, 0, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        overlay->setProperties(c.json);
        EXPECT_EQ(overlay->isSkippable(), c.skippable);
        EXPECT_EQ(overlay->skipCountdownSeconds(), c.countdown);
        EXPECT_EQ(overlay->isLinkDisabled(), c.linkDisabled);
        EXPECT_EQ(overlay->linkButton().isHidden(), c.linkDisabled);
        EXPECT_EQ(overlay->adsLabel().isHidden(), !c.adsLabel);
        // The rewardable flag picks the close images in place of the skip images, for both button
        // states.
        EXPECT_EQ(overlay->skipIsClose(), c.close);
        EXPECT_EQ(overlay->skipButton().image().name, c.close ? "ads_close" : "ads_skip");
        EXPECT_EQ(overlay->skipButton().image(ui::Button::HIGHLIGHTED).name, c.close ? "ads_close_down" : "ads_skip_down");
        // The countdown label and the skip button exclude each other: the label stands in for the
        // button while seconds remain, and an overlay that may not be skipped shows neither. A
        // negative countdown counts as finished.
        const bool counting = c.skippable && c.countdown > 0;
        EXPECT_EQ(overlay->skipLabel().isHidden(), !counting);
        EXPECT_EQ(overlay->skipButton().isHidden(), !c.skippable || counting);
    }
    EXPECT_EQ(overlay->adsLabel().text(), "ADVERTISEMENT");
}

TEST_F(AdsVideoOverlayTest, TheCountdownRunsWithTheVideo) {
    test::ScreenDriver driver(screen(false));
    auto overlay = makeOverlay(R"({"minViewTimeSeconds":10})");
    // The countdown is the smaller of the property and the whole seconds of the video, so 10
    // becomes 6 for a video of 6.4 s. Otherwise the skip button would not come before the end.
    overlay->onStart(6.4);
    EXPECT_EQ(overlay->skipCountdownSeconds(), 6) << "never longer than the video";
    EXPECT_EQ(overlay->skipLabel().text(), "6");
    EXPECT_FALSE(overlay->skipLabel().isHidden());
    EXPECT_TRUE(overlay->skipButton().isHidden());
    overlay->onUpdate(2.4, 6.4);
    // After 2.4 of 6 seconds, 3.6 are left and the label reads 4, so a started second still counts
    // in full.
    EXPECT_EQ(overlay->skipLabel().text(), "4");
    // The progress view tells the time left, 6.4 - 2.4 = 4 s, not the time played.
    EXPECT_EQ(overlay->progressView().label().text(), "0:04");
    EXPECT_FLOAT_EQ(overlay->progressView().progress(), 2.4f / 6.4f);
    overlay->onUpdate(6.0, 6.4);
    EXPECT_TRUE(overlay->skipLabel().isHidden());
    EXPECT_FALSE(overlay->skipButton().isHidden());

    auto shorter = makeOverlay(R"({"minViewTimeSeconds":3})");
    shorter->onStart(6.4);
    EXPECT_EQ(shorter->skipCountdownSeconds(), 3);
    // A duration of zero must not be divided by; the progress stays 0.
    shorter->onUpdate(1, 0);
    EXPECT_EQ(shorter->progressView().progress(), 0) << "no duration, no progress";

    auto fixed = makeOverlay(R"({"userClosable":false,"minViewTimeSeconds":3})");
    fixed->onStart(6.4);
    fixed->onUpdate(5, 6.4);
    // Five seconds are past the countdown of 3, yet the button stays away because userClosable is
    // false. An explicit enableSkipButton overrides that.
    EXPECT_TRUE(fixed->skipLabel().isHidden());
    EXPECT_TRUE(fixed->skipButton().isHidden());
    fixed->enableSkipButton();
    EXPECT_FALSE(fixed->skipButton().isHidden());

    // Back from the opened link, the video may be skipped at once.
    auto linked = makeOverlay(R"({"minViewTimeSeconds":10})");
    Taps taps;
    linked->setDelegate(&taps);
    linked->onStart(30);
    // Being hidden does not end the countdown by itself. It does so after linkTapped, so the order
    // of the two calls matters here.
    linked->onHidden();
    EXPECT_FALSE(linked->skipLabel().isHidden()) << "the link was not opened";
    linked->linkTapped();
    linked->onHidden();
    EXPECT_TRUE(linked->skipLabel().isHidden());
    EXPECT_FALSE(linked->skipButton().isHidden());
    EXPECT_EQ(taps.links, 1);
}

TEST_F(AdsVideoOverlayTest, TapsSlideTheProgressViewInAndOut) {
    test::ScreenDriver driver(screen(false));
    auto overlay = makeOverlay();
    const double h = overlay->frame().height;
    // A tap passed as false leaves the progress view alone; one passed as true toggles it.
    overlay->onTap(false);
    runFor(0.6);
    EXPECT_TRUE(overlay->progressView().isHidden());
    overlay->onTap(true);
    EXPECT_FALSE(overlay->progressView().isHidden());
    runFor(0.25);
    // Half of the height of 41 gives y = 299.5, and the tolerance of about 6 leaves room for
    // easing and frame steps.
    EXPECT_NEAR(overlay->progressView().frame().y, h - 41 / 2.0, 41 * 0.15) << "halfway at 0.25 s";
    runFor(0.3);
    EXPECT_EQ(overlay->progressView().frame().y, h - 41);
    overlay->onTap(true);
    runFor(0.25);
    // The view may be hidden at the end of the slide and not at its start, or it would vanish
    // instead of sliding out.
    EXPECT_FALSE(overlay->progressView().isHidden()) << "still sliding out";
    runFor(0.3);
    EXPECT_EQ(overlay->progressView().frame().y, h);
    EXPECT_TRUE(overlay->progressView().isHidden());

    overlay->setProperties(R"({"showAdsLabel":true,"minViewTimeSeconds":4})");
    overlay->onTap(true);
    runFor(0.6);
    // No frame runs after onEnd, so the controls have to be hidden and the progress view back
    // below the edge at once, without an animation.
    overlay->onEnd();
    for (const ui::View* view : std::initializer_list<const ui::View*>{
             &overlay->progressView(), &overlay->skipLabel(), &overlay->skipButton(), &overlay->linkButton(),
             &overlay->adsLabel()})
        EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(overlay->progressView().frame().y, h) << "moved down by its height";
}

TEST_F(AdsVideoOverlayTest, TimesReadAsMinutesAndSecondsOrHours) {
    // Minutes are padded only when there are hours. The largest int checks the arithmetic: 596523
    // * 3600 = 2147482800 leaves 847 s, which is 14:07. Negative times are shown as zero.
    EXPECT_EQ(VideoProgressView::formatTime(125), "2:05");
    EXPECT_EQ(VideoProgressView::formatTime(3725), "1:02:05");
    EXPECT_EQ(VideoProgressView::formatTime(-4), "0:00");
    EXPECT_EQ(VideoProgressView::formatTime(0), "0:00");
    EXPECT_EQ(VideoProgressView::formatTime(2147483647), "596523:14:07");
}

TEST_F(AdsVideoOverlayTest, ButtonTapsReachTheDelegate) {
    test::ScreenDriver driver(screen(false));
    auto overlay = makeOverlay();
    Taps taps;
    overlay->setDelegate(&taps);
    // The overlay has to be in the view tree for the driver's taps to reach its buttons.
    ui::Screen::main().root().addSubview(overlay);
    driver.tap(overlay->skipButton());
    driver.tap(overlay->linkButton());
    driver.tap(overlay->linkButton());
    EXPECT_EQ(taps.skipped, 1);
    EXPECT_EQ(taps.links, 2);
    overlay->setDelegate(nullptr);
    // With no delegate set the tap is dropped, and the count stays at 1.
    driver.tap(overlay->skipButton());
    EXPECT_EQ(taps.skipped, 1);
}

class AdsVideoOverlayDrawing : public test::UiBundle {};

TEST_F(AdsVideoOverlayDrawing, TheSkipImageAndTheLabelAreDrawnWhileVisible) {
    // The images are copied into the test's bundle before the overlay is built, so that the skip
    // image can be found and drawn.
    test::copyAdImages(bundle);
    ui::ScreenInfo info;
    info.portraitBounds = {320, 568};
    info.orientations = std::vector<gr::Context::OrientationType>{gr::Context::LANDSCAPE_LEFT};
    test::ScreenDriver driver(info);
    test::UiCanvas canvas(568, 320);
    auto overlay = std::make_shared<AdsVideoOverlay>();
    overlay->setFrame({0, 0, 568, 320});
    overlay->setProperties(R"({"showAdsLabel":true,"linkDisabled":true})");
    ui::Screen::main().root().addSubview(overlay);
    const uint32_t backdrop = 0xff2060a0;
    // These are the bytes of the backdrop 0xff2060a0 as red, green, blue and alpha; inked counts
    // the pixels of a rectangle that differ from them.
    const std::array<int, 4> plain{0x20, 0x60, 0xa0, 0xff};
    canvas.draw(backdrop);
    canvas.capture("ads_overlay_shown");
    // The skip image inside its insets, and the label's text along the bottom.
    EXPECT_GT(canvas.inked(533, 15, 24, 24, plain), 200);
    EXPECT_GT(canvas.inked(200, 303, 168, 16, plain), 100);
    EXPECT_EQ(canvas.inked(0, 0, 500, 280, plain), 0) << "nothing else over the video";

    // Counting down, with the link and the slid-in progress bar.
    overlay->setProperties(R"({"minViewTimeSeconds":5})");
    // With 5 seconds to wait and 2 played, 3 are left, so the countdown is drawn in place of the
    // skip button.
    overlay->onStart(30);
    overlay->onUpdate(2, 30);
    overlay->onTap(true);
    // Twenty frames make one second, well past the end of the slide, so the time label sits at y =
    // 320 - 41 = 279.
    for (int i = 0; i < 20; ++i) test::frame(0.05f);
    canvas.draw(backdrop);
    canvas.capture("ads_overlay_counting");
    EXPECT_GT(canvas.inked(498, 270, 65, 50, plain), 1000) << "the link button";
    EXPECT_GT(canvas.inked(533, 15, 20, 20, plain), 100) << "the countdown";
    // This strip lies inside the skip button's frame but above the countdown at y = 15.
    EXPECT_EQ(canvas.inked(533, 0, 35, 14, plain), 0) << "no skip button yet";
    EXPECT_GT(canvas.inked(15, 279, 40, 24, plain), 300) << "the time label";

    overlay->onEnd();
    canvas.draw(backdrop);
    canvas.capture("ads_overlay_ended");
    EXPECT_EQ(canvas.inked(0, 0, 568, 320, plain), 0);
}

} // namespace
} // namespace nbx::ads
