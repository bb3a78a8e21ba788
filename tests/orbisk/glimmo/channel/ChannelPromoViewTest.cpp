/*
 * Runs the whole promotion overlay on a simulated screen: opening it, loading elements from a
 * local server, animating them, touching them and closing. The fixture sets up screen, platform
 * settings and server, and open() builds a ChannelPromoView whose callbacks append to reports,
 * which the tests compare in order. Downloads run beside the test, so pumpUntil() steps frames
 * until a result arrives, and run() then moves the animations and timers on by an exact number of
 * frames. Layout is checked in points, while the canvas and the raw touches use pixels, at two
 * pixels to a point.
 */
#include "ChannelLog.h"
#include "PromoScreen.h"
#include "ScreenDriver.h"
#include "UiCapture.h"

#include "framework/Overlay.h"
#include "glimmo/channel/ChannelPlatform.h"
#include "glimmo/channel/ChannelPromoView.h"
#include "glimmo/channel/ChannelPromoViewController.h"
#include "glimmo/channel/ChannelPromoViewImpl.h"
#include "img/ImageWriter.h"
#include "io/ByteArrayOutputStream.h"
#include "kestra/net/TestServer.h"
#include "veltra/ui/ScreenStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace glimmotv {
namespace {

using nbx::test::frame;

// An 8 x 4 image, as the promotion server sends it: orange above, blue below when two-toned.
std::string png(bool twoToned) {
    std::vector<uint8_t> pixels;
    // Rows are 8 pixels long, so index 16 is the start of the third of four rows, and the lower
    // half turns blue.
    for (int i = 0; i < 8 * 4; ++i)
        pixels.insert(pixels.end(),
                      {uint8_t(twoToned && i >= 16 ? 0 : 255), uint8_t(twoToned && i >= 16 ? 0 : 128),
                       uint8_t(twoToned && i >= 16 ? 255 : 0), 255});
    io::ByteArrayOutputStream out;
    img::ImageWriter::write(out, io::FILEFORMAT_PNG, pixels.data(), 8, 4, SurfaceFormat::A8B8G8R8);
    return std::string(out.buffer().begin(), out.buffer().end());
}

// Takes every touch that reaches it, as the video player below the overlay does.
class Below : public framework::Overlay {
public:
    // The object registers its own address, so it takes part in the touch order from here until
    // its destructor removes it.
    Below() { add(this); }
    ~Below() override { remove(this); }
    void update(float) override {}
    void draw(int, int, float) override {}
    // Returning true claims the touch, and the counter tells how many got past whatever lies
    // above.
    bool touch(int, int, int) override {
        ++touches;
        return true;
    }
    bool key(framework::KeyType, bool) override { return false; }
    void applicationDidBecomeActive() override {}
    int touches = 0;
};

// A landscape screen of 1136 x 640 pixels at scale 2 (568 x 320 points), for the channel and the screens.
class ChannelPromoViewTest : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        driver = std::make_unique<nbx::test::ScreenDriver>(test::promoScreenInfo());
        nbx::ui::ScreenStack::main().reset();
        test::setPromoPlatformSettings();
        server.server().Get("/orange.png", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(png(false), "image/png");
        });
        server.server().Get("/two.png", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(png(true), "image/png");
        });
        server.server().Get("/page.png", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<html>moved</html>", "text/html");
        });
        server.server().Get("/slow.png", [this](const httplib::Request&, httplib::Response& response) {
            server.stallUntilReleased();
            response.set_content(png(false), "image/png");
            // Set once the answer is complete, so a test can wait until the handler has got this
            // far.
            answeredSlow = true;
        });
        server.start();
    }
    void TearDown() override {
        // The view goes first: its callbacks write to reports, and its overlay hangs on the screen
        // stack that is reset below.
        view.reset();
        server.stop();
        nbx::ui::ScreenStack::main().reset();
        // The settings outlive the fixture, so they are blanked here to keep them from the next
        // test.
        setPlatformSettings({});
        driver.reset();
        TempRoots::TearDown();
    }

    // The callbacks capture the fixture, so the view must not outlive it. The last three texts are
    // the video id, video name and group id that come back in the click's analytics event.
    void open(const PromoViewParams& main = mainView()) {
        view = std::make_unique<ChannelPromoView>(
            main, [] {}, [this](const std::string& name) { reports.push_back("shown " + name); },
            [this](const std::string& name) { reports.push_back("clicked " + name); },
            [this] { reports.push_back("closed"); }, "v1", "Video one", "g1");
    }
    static PromoViewParams mainView() {
        PromoViewParams record;
        record.name = "mainView";
        return record;
    }
    // A quarter of the screen's width and height in its bottom right corner, smaller when pressed.
    PromoViewParams element(const std::string& name, const std::string& path, const char* animation,
                            const char* direction, float seconds) const {
        PromoViewParams record;
        record.name = name;
        // With a reference as large as the screen the base height is the screen's own 640, so the
        // normal size is 284 x 160 pixels and the pressed size 227.2 x 128.
        record.refWidth = 1136;
        record.refHeight = 640;
        record.normalWidth = record.normalHeight = 0.25f;
        record.pressedWidth = record.pressedHeight = 0.2f;
        record.positionX = "right";
        record.positionY = "bottom";
        // A screen of 1136 x 640 is of the medium class, so this is the one address it uses.
        record.mediumResImageUrl = server.url(path);
        record.appStoreUrl = "itms-apps://apps.example/app/id7";
        record.animationType = animation;
        record.animationDirection = direction;
        record.durationSeconds = seconds;
        return record;
    }

    // Needs a controller, which open() creates only on a screen that has a size. It still works
    // after the overlay has closed, as long as the view object lives.
    ChannelPromoUIView& uiView() const { return view->impl().controller()->view(); }
    ChannelPromoElementButton* button(const std::string& name) const { return uiView().element(name); }
    bool reported(const std::string& report) const {
        return std::find(reports.begin(), reports.end(), report) != reports.end();
    }
    // Frames of 1/64 s, which add up without rounding, until the report arrives.
    bool pumpUntil(const std::function<bool()>& done) const {
        return nbx::test::eventually([&] {
            frame(1.0f / 64);
            // Checked after every frame, so when this returns no further frame has passed since
            // the report, and an animation that starts with it is still at its beginning.
            return done();
        });
    }
    static void run(double seconds) {
        // The half rounds to the nearest whole frame: 0.25 s is 16 frames, and 2.5 s less 1/64 is
        // 159.
        for (int i = 0; i < static_cast<int>(seconds * 64 + 0.5); ++i)
            frame(1.0f / 64);
    }
    static void expectFrame(const nbx::ui::View& v, nbx::ui::Rect expected) {
        const nbx::ui::Rect f = v.frame();
        EXPECT_NEAR(f.x, expected.x, 1e-3);
        EXPECT_NEAR(f.y, expected.y, 1e-3);
        EXPECT_NEAR(f.width, expected.width, 1e-3);
        EXPECT_NEAR(f.height, expected.height, 1e-3);
    }
    // The element's frames in points: 0.98 of the screen less its size, over the scale.
    static constexpr nbx::ui::Rect NORMAL{414.64, 233.6, 142, 80};
    // In pixels the right edge is 0.98 x 1136 = 1113.28 and the bottom edge 627.2. Less 227.2 and
    // 128 that gives 886.08 and 499.2, which are halved to points.
    static constexpr nbx::ui::Rect PRESSED{443.04, 249.6, 113.6, 64};

    std::unique_ptr<nbx::test::ScreenDriver> driver;
    net::test::TestServer server;
    // Written on a server thread and read by the test, hence atomic.
    std::atomic<bool> answeredSlow{false};
    std::unique_ptr<ChannelPromoView> view;
    std::vector<std::string> reports;
};

TEST_F(ChannelPromoViewTest, TheOverlayCoversItsFrameOnTheTopScreenOverTheOverlaysBefore) {
    // Registered before the overlay is opened, so the overlay lies above it and is offered the
    // touches first.
    Below player;
    PromoViewParams main = mainView();
    // In pixels the overlay then runs from 22.72 to 590.72 across and to 448.72 down, so 700, 500
    // lies beside it and 100, 100 on it.
    main.normalWidth = main.normalHeight = 0.5f;
    main.positionX = "left";
    main.positionY = "top";
    open(main);
    ASSERT_NE(view->impl().controller(), nullptr);
    EXPECT_EQ(uiView().superview(), &nbx::ui::ScreenStack::main().top().view());
    // Half the width, half the reference layout's height at this width, 2 % of the width from the top left.
    expectFrame(uiView(), {11.36, 11.36, 284, 213});
    // Touches beside the overlay reach the player; those on it stay with the overlay.
    EXPECT_TRUE(framework::Overlay::touchAll(0, 700, 500));
    EXPECT_TRUE(framework::Overlay::touchAll(2, 700, 500));
    // One for the finger going down and one for it lifting.
    EXPECT_EQ(player.touches, 2);
    EXPECT_TRUE(framework::Overlay::touchAll(0, 100, 100));
    EXPECT_TRUE(framework::Overlay::touchAll(2, 100, 100));
    EXPECT_EQ(player.touches, 2);
    // That was a tap beside every element: the overlay closes, without an event.
    EXPECT_EQ(reports, (std::vector<std::string>{"closed"}));
    // Closing only takes the overlay off its screen. The view object still exists and can be
    // asked.
    EXPECT_EQ(uiView().superview(), nullptr);
}

TEST_F(ChannelPromoViewTest, AnElementSlidesInWhenItsImageArrivesAndItsTimerTakesItAway) {
    open();
    view->addPromoElement(element("a", "/orange.png", "slide", "bottom", 3));
    ASSERT_NE(button("a"), nullptr);
    EXPECT_EQ(button("a")->alpha(), 0) << "neither seen nor touched while loading";
    ASSERT_TRUE(pumpUntil([&] { return reported("shown a"); }));
    EXPECT_EQ(reports, (std::vector<std::string>{"shown a"}));
    // From just below the overlay to its place in 0.5 s, halfway at a quarter second.
    expectFrame(*button("a"), {NORMAL.x, 320, NORMAL.width, NORMAL.height});
    // Sixteen frames are half of the 0.5 s slide, so the top edge stands midway between 320 and
    // 233.6, at 276.8.
    run(0.25);
    expectFrame(*button("a"), {NORMAL.x, (320 + NORMAL.y) / 2, NORMAL.width, NORMAL.height});
    run(0.25);
    expectFrame(*button("a"), NORMAL);
    EXPECT_FALSE(button("a")->backgroundImage().empty());
    // Three seconds after it arrived it slides back out and goes; the overlay stays.
    run(2.5 - 1.0 / 64);
    // The 0.5 s slide and 159 more frames make 191 of the 192 frames in three seconds, so the
    // element has not moved yet.
    expectFrame(*button("a"), NORMAL);
    // The first of these 17 frames completes the three seconds, and the other 16 are half of the
    // slide out.
    run(0.25 + 1.0 / 64);
    expectFrame(*button("a"), {NORMAL.x, (320 + NORMAL.y) / 2, NORMAL.width, NORMAL.height});
    run(0.25);
    EXPECT_EQ(button("a"), nullptr);
    EXPECT_TRUE(uiView().promoContentView().subviews().empty());
    EXPECT_NE(uiView().superview(), nullptr);
    // An element that leaves by its timer is neither a click nor a close, so nothing is added.
    EXPECT_EQ(reports, (std::vector<std::string>{"shown a"}));
}

TEST_F(ChannelPromoViewTest, AFadingElementIsDrawnWithItsImageAndAPermanentOneStays) {
    nbx::test::UiCanvas canvas(1136, 640);
    const uint32_t backdrop = 0xff202830;
    // Each call draws afresh before it reads, so the result belongs to the current frame.
    const auto pixelAt = [&](int x, int y) {
        canvas.draw(backdrop);
        return canvas.pixel(x, y);
    };
    open();
    // A duration of -1 makes the element permanent.
    view->addPromoElement(element("a", "/two.png", "fade", "", -1));
    ASSERT_TRUE(pumpUntil([&] { return reported("shown a"); }));
    // The element covers pixels 829 to 1113 across and 467 to 627 down.
    EXPECT_EQ(pixelAt(970, 497), (std::array<int, 4>{0x20, 0x28, 0x30, 0xff})) << "alpha 0 as it arrives";
    // The fade lasts one second, so the image is now mixed evenly with the backdrop: red is about
    // (255 + 32) / 2 = 143.
    run(0.5);
    const auto half = pixelAt(970, 497);
    EXPECT_NEAR(half[0], (255 + 0x20) / 2, 10);
    EXPECT_NEAR(half[1], (128 + 0x28) / 2, 10);
    EXPECT_NEAR(half[2], (0 + 0x30) / 2, 10);
    canvas.capture("promo_fading");
    run(0.5);
    EXPECT_EQ(pixelAt(970, 487), (std::array<int, 4>{255, 128, 0, 255}));
    // A permanent element has no timer; its image stands the right way up.
    run(10);
    EXPECT_EQ(pixelAt(970, 487), (std::array<int, 4>{255, 128, 0, 255}));
    // Reads the drawing made just above, 60 pixels below the element's centre row at 547 and so
    // well inside the blue half.
    const auto below = canvas.pixel(970, 607);
    EXPECT_LT(below[0], 8);
    EXPECT_GT(below[2], 247) << "blue below";
    canvas.capture("promo_shown");
    // The strip ends at 820, short of the element's left edge at 829. The second count covers the
    // element's whole 284 x 160 pixels, and not one of them may still show the backdrop.
    EXPECT_EQ(canvas.inked(0, 0, 820, 640, {0x20, 0x28, 0x30, 0xff}), 0) << "nothing beside the element";
    EXPECT_EQ(canvas.inked(829, 467, 284, 160, {0x20, 0x28, 0x30, 0xff}), 284 * 160);

    // Another type stands in place at once.
    view->addPromoElement(element("b", "/orange.png", "pop", "", 0));
    ASSERT_TRUE(pumpUntil([&] { return reported("shown b"); }));
    // No frame is run between the report and these checks, so an animation would be caught at its
    // start.
    EXPECT_EQ(button("b")->alpha(), 1);
    expectFrame(*button("b"), NORMAL);
}

TEST_F(ChannelPromoViewTest, PressingShowsThePressedFrameAndAClickOpensLogsAndCloses) {
    test::AnalyticsRecorder analytics;
    nbx::test::LogRecorder log;
    open();
    view->addPromoElement(element("a", "/orange.png", "slide", "left", 3));
    ASSERT_TRUE(pumpUntil([&] { return reported("shown a"); }));
    run(0.5);
    auto& stack = nbx::ui::ScreenStack::main();
    // The centre of the element, in pixels; inside the pressed frame too.
    const int x = 971, y = 547;
    // The first argument is the phase: 0 for down, 1 for moved, 2 for lifted. The pressed frame,
    // 886 to 1113 across and 499 to 627 down, contains this point, so the finger stays on the
    // button when it shrinks.
    ASSERT_TRUE(stack.touch(0, x, y));
    expectFrame(*button("a"), PRESSED);
    // A finger moved off and lifted there releases without a click.
    ASSERT_TRUE(stack.touch(1, 20, 20));
    ASSERT_TRUE(stack.touch(2, 20, 20));
    expectFrame(*button("a"), NORMAL);
    // The finger was lifted over the overlay's background, yet there is no "closed": the touch
    // belongs to the button it began on.
    EXPECT_EQ(reports, (std::vector<std::string>{"shown a"}));

    ASSERT_TRUE(stack.touch(0, x, y));
    ASSERT_TRUE(stack.touch(2, x, y));
    // The store address is opened with https in place of itms-apps, while the analytics event
    // below keeps the address as the record gave it.
    EXPECT_EQ(driver->opened, (std::vector<std::string>{"https://apps.example/app/id7"}));
    // The click is reported before the close, so the channel learns the name while the overlay is
    // still its own.
    EXPECT_EQ(reports, (std::vector<std::string>{"shown a", "clicked a", "closed"}));
    ASSERT_EQ(analytics.events.size(), 1u);
    EXPECT_EQ(analytics.events[0].name, "Glimmo_playing_video_promo");
    EXPECT_EQ(analytics.events[0].params,
              (std::map<std::string, std::string>{{"event_type", "Promotion"},
                                                  {"event_name", "a"},
                                                  {"action", "itms-apps://apps.example/app/id7"},
                                                  {"video_id", "v1"},
                                                  {"video_name", "Video one"},
                                                  {"group_Id", "g1"}}));
    EXPECT_EQ(uiView().superview(), nullptr) << "the overlay is off the screen";
    // The click stopped the timer: nothing more happens to the element.
    run(4);
    // Four seconds are more than the element's three. Had the timer gone on, the button would be
    // gone, as it is when an element is left alone.
    EXPECT_NE(button("a"), nullptr);
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_TRUE(nbx::test::logged(log, "ChannelPromoUIView - control touch down ", lang::log::DEBUG));
    EXPECT_TRUE(nbx::test::logged(log, "ChannelPromoUIView - control clicked", lang::log::DEBUG));
}

TEST_F(ChannelPromoViewTest, ElementsWithoutAUsableImageNeverShow) {
    open();
    PromoViewParams high = element("high only", "/orange.png", "fade", "", 0);
    high.highResImageUrl = high.mediumResImageUrl;
    high.mediumResImageUrl.clear();
    // With no address for this screen class no button is made at all, so there is nothing to wait
    // for.
    view->addPromoElement(high);
    EXPECT_EQ(button("high only"), nullptr) << "a medium screen takes only the medium image";
    view->addPromoElement(element("missing", "/missing.png", "fade", "", 0));
    // The server answers this one with success, so it is the decoding that fails and not the
    // request.
    view->addPromoElement(element("page", "/page.png", "fade", "", 0));
    // The button exists, unseen, while its image loads. It is the failed download that removes it.
    ASSERT_NE(button("missing"), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !button("missing") && !button("page"); }));
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(uiView().promoContentView().subviews().empty());
    // Nothing is left to tap: the overlay's background takes the tap and closes.
    driver->tapAt({485, 273});
    // The tap was at 485, 273 in points, pixels 970, 546, which is the middle of the place where
    // the elements would have stood.
    EXPECT_EQ(reports, (std::vector<std::string>{"closed"}));
    EXPECT_TRUE(driver->opened.empty());
}

TEST_F(ChannelPromoViewTest, DestroyingTheViewTakesTheOverlayAwayAndItsDownloadsWithIt) {
    open();
    view->addPromoElement(element("slow", "/slow.png", "fade", "", 0));
    // A weak pointer does not keep the overlay alive, so it tells whether anything else does, such
    // as the download still under way.
    const std::weak_ptr<nbx::ui::View> overlay = view->impl().controller()->viewPtr();
    nbx::ui::View& top = nbx::ui::ScreenStack::main().top().view();
    EXPECT_EQ(top.subviews().size(), 1u);
    view.reset();
    EXPECT_TRUE(top.subviews().empty());
    EXPECT_TRUE(overlay.expired());
    // The answer is let go only after the view has been destroyed, so it comes back to an overlay
    // that no longer exists.
    server.released = true;
    ASSERT_TRUE(nbx::test::eventually([&] { return answeredSlow.load(); }));
    // Gives anything the late answer may have queued for the main thread the frames to run in. A
    // report from it would show in the check below.
    run(0.5);
    EXPECT_TRUE(reports.empty());
}

TEST_F(ChannelPromoViewTest, TheChannelMayDestroyTheViewWhenItCloses) {
    // Built by hand and not through open(), since the closing callback has to differ.
    view = std::make_unique<ChannelPromoView>(
        mainView(), [] {}, [this](const std::string& name) { reports.push_back("shown " + name); },
        [this](const std::string& name) { reports.push_back("clicked " + name); },
        [this] {
            reports.push_back("closed");
            // Destroys the view from inside its own callback, so the code that handles the click
            // must not use the view once this callback has returned.
            view.reset();
        },
        "v1", "Video one", "g1");
    view->addPromoElement(element("a", "/orange.png", "fade", "", 0));
    ASSERT_TRUE(pumpUntil([&] { return reported("shown a"); }));
    // Lets the one-second fade finish. The duration of 0 has not taken the element away by then.
    run(1);
    // The tap lands on the element, whose frame in points runs from 414.64 to 556.64 across and
    // from 233.6 to 313.6 down.
    driver->tapAt({485, 273});
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(driver->opened.size(), 1u);
    EXPECT_EQ(reports, (std::vector<std::string>{"shown a", "clicked a", "closed"}));
    EXPECT_TRUE(nbx::ui::ScreenStack::main().top().view().subviews().empty());
    // A timer or animation still tied to the destroyed view would run in these frames.
    run(0.5);
}

TEST_F(ChannelPromoViewTest, AnOverlayOnAScreenOfNoSizeAddsNothing) {
    // Replaces the settings from SetUp before opening, which leaves the overlay a screen of no
    // size.
    setPlatformSettings({});
    open();
    EXPECT_EQ(view->impl().controller(), nullptr);
    // Must do nothing without a controller. The checks go through the screen stack, because
    // uiView() would have no controller to ask.
    view->addPromoElement(element("a", "/orange.png", "fade", "", 0));
    run(0.5);
    EXPECT_TRUE(nbx::ui::ScreenStack::main().top().view().subviews().empty());
}

} // namespace
} // namespace glimmotv
