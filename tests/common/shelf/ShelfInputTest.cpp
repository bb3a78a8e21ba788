/*
 * Drives the shelf with fired touch, mouse and key events and checks what it makes of them: the
 * panel opens or closes, pages turn, a title is launched or nothing happens. An event mostly just
 * notes a position, a sample or a request; the frame that follows turns those notes into state
 * changes, so the tests alternate between firing and frame(0). Time comes from the settable now,
 * which makes the speed of a gesture exact. Links the shelf opens land in opened instead of
 * leaving the process.
 */
#include "ShelfFixture.h"

#include "pf/Launcher.h"

namespace veltrashelf::test {
namespace {

using ::testing::ElementsAre;
using framework::App;

// Screen 1024 x 768, panel scale 1.28, its top at 192: the closed handle covers x 973 to 1023, the
// open panel's handle x 461 to 511, the open background x 512 to 1023, y 192 to 575.
class ShelfInputTest : public ShelfTest {
protected:
    void SetUp() override {
        ShelfTest::SetUp();
        // The opener is global and the lambda holds this, so TearDown has to take it out again
        // before the test object goes.
        pf::Launcher::setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        pf::Launcher::setOpener({});
        ShelfTest::TearDown();
    }
    // A collapsed shelf of count products, capturing, drawn once so that its scale is known.
    void collapsed(int count = 7) {
        makeShelf();
        // A new shelf needs this set again. From here on now alone decides how long a gesture
        // takes.
        impl().clock = [this] { return now; };
        shelf->setAllowed(true);
        shelf->setInputCapturing(true);
        frame();
        deliver(FixtureCatalog::standard(server, count).bytes());
        // The delivered answer is taken up over the following frames; the handle can be used once
        // the state is COLLAPSED.
        while (impl().state != VeltraShelf::COLLAPSED)
            frame();
        shelf->draw();
        ASSERT_FLOAT_EQ(impl().scale, 1.28f);
    }
    void expanded(int count = 7) {
        collapsed(count);
        // Skips the opening animation: state and position are set together, then a frame lays out
        // the icons. At -400 panel units the background's left edge is at 1024 - 400 * 1.28 = 512.
        impl().setState(VeltraShelf::EXPANDED);
        impl().panelX = -400;
        frame();
    }
    void fire(const lang::event::Event<void(const framework::TouchEvent&)>& event, int x, int y, uint64_t id = 1) {
        const framework::TouchEvent touch{x, y, id};
        lang::event::EventProcessor::getDefault()->fire(event, touch);
    }
    void press(int x, int y, uint64_t id = 1) { fire(App::EVENT_TOUCH_BEGAN, x, y, id); }
    void move(int x, int y, uint64_t id = 1) { fire(App::EVENT_TOUCH_MOVED, x, y, id); }
    void release(int x, int y, uint64_t id = 1) { fire(App::EVENT_TOUCH_ENDED, x, y, id); }
    // The cast lets a test pass a bare number such as 86 as well as a KeyType constant.
    void key(const lang::event::Event<void(framework::KeyType)>& event, int code) {
        lang::event::EventProcessor::getDefault()->fire(event, static_cast<framework::KeyType>(code));
    }
    // A finger put down, held for a frame, moved through the points (ms apart as given) and lifted, a
    // frame after each.
    void gesture(int x, int y, std::vector<std::array<int, 3>> moves) {
        press(x, y);
        frame(0);
        frame(0);
        for (const auto& [mx, my, ms] : moves) {
            // Time advances here and nowhere else in the gesture, so the given milliseconds add up
            // to its whole duration.
            now += ms;
            move(mx, my);
            frame(0);
        }
        // Lifts where the last move ended, or where the finger went down if there was none, so the
        // release adds no distance of its own.
        const auto last = moves.empty() ? std::array<int, 3>{x, y, 0} : moves.back();
        release(last[0], last[1]);
        frame(0);
    }
    // The pixel of a product icon's pivot on the open panel.
    std::pair<int, int> iconPixel(size_t index) {
        // p.x includes the current scroll and page drag, so the pixel holds only until the page
        // moves. An icon at x 84 gives (84 + 400) * 1.28 = 619.52, cut to 619.
        const Product& p = impl().assets->products[index];
        return {static_cast<int>((p.x + 400) * 1.28f), static_cast<int>(p.y * 1.28f + 192)};
    }

    int64_t now = 1000;
    std::vector<std::string> opened;
};

TEST_F(ShelfInputTest, handleGestures) {
    struct Case {
        const char* what;
        bool open;
        int x;
        std::vector<std::array<int, 3>> moves;
        VeltraShelf::State result;
    };
    // The slow drags cover 52, 200 and 50 px, which at 1.28 px a unit is 10 %, 39 % and 10 % of
    // the panel's 400 units of travel, on either side of an eighth. The fling left covers 60 px,
    // 47 units and so less than an eighth: its speed of 1200 px/s is what opens the panel.
    const Case cases[] = {
        {"a quick tap on the closed handle opens", false, 1000, {}, VeltraShelf::EXPANDING},
        {"a quick tap on the open handle closes", true, 490, {}, VeltraShelf::COLLAPSING},
        {"a slow drag of less than an eighth closes", false, 1000, {{975, 250, 500}, {948, 250, 500}},
         VeltraShelf::COLLAPSING},
        {"a slow drag of more than an eighth opens", false, 1000, {{900, 250, 500}, {800, 250, 500}},
         VeltraShelf::EXPANDING},
        {"a fast fling left opens", false, 1000, {{940, 250, 50}}, VeltraShelf::EXPANDING},
        {"a fast fling right closes the open panel", true, 490, {{560, 250, 50}}, VeltraShelf::COLLAPSING},
        {"a drag from open that stays within an eighth reopens", true, 490, {{520, 250, 600}, {540, 250, 600}},
         VeltraShelf::EXPANDING},
    };
    for (const Case& c : cases) {
        // The old shelf and its loads have to be gone before the next case builds its own.
        shelf = nullptr;
        finishLoads();
        std::vector<VeltraShelf::State> states;
        c.open ? expanded() : collapsed();
        // Listening begins after the setup, so the setup's own state changes are not recorded. The
        // link is declared after states and so goes before the vector its listener writes to.
        lang::Ptr<lang::event::Link> link = lang::event::EventProcessor::getDefault()->doListen(
            VeltraShelf::EVENT_STATE, [&](VeltraShelf::State s) { states.push_back(s); }, true);
        gesture(c.x, 250, c.moves);
        // Even a plain tap passes through DRAGGING, and no further state may come before, between
        // or after the two.
        EXPECT_THAT(states, ElementsAre(VeltraShelf::DRAGGING, c.result)) << c.what;
    }
}

TEST_F(ShelfInputTest, aTapOnTheDimmedGameClosesAndTheBackKeyClosesOnlyWhileCapturing) {
    expanded();
    // x 100 is left of the open panel's edge at 512.
    gesture(100, 400, {});
    EXPECT_EQ(impl().state, VeltraShelf::COLLAPSING);

    impl().setState(VeltraShelf::EXPANDED);
    // The key leaves a request that a frame carries out. Capturing ends before that frame, so the
    // shelf stays open and the request is kept.
    key(App::EVENT_KEY_UP, 86);
    shelf->setInputCapturing(false);
    frame(0);
    EXPECT_EQ(impl().state, VeltraShelf::EXPANDED);
    // Released while not capturing, the key is not heard; the earlier request waits.
    key(App::EVENT_KEY_UP, 86);
    shelf->setInputCapturing(true);
    frame(0);
    // The first frame that captures again carries out the waiting request and clears it, so it
    // cannot act a second time.
    EXPECT_EQ(impl().state, VeltraShelf::COLLAPSING);
    EXPECT_FALSE(impl().backRequested);
    impl().setState(VeltraShelf::COLLAPSED);
    key(App::EVENT_KEY_UP, 86);
    frame(0);
    // On a closed shelf the key changes nothing, even while capturing.
    EXPECT_EQ(impl().state, VeltraShelf::COLLAPSED);
}

TEST_F(ShelfInputTest, pageSwipes) {
    struct Case {
        const char* what;
        float scroll;
        std::vector<std::array<int, 3>> moves;
        // In panel units, -400 a page: 0 is the first page, -400 the second and, with seven
        // titles, the last.
        float target;
    };
    // The finger goes down at x 700. 316 is 384 px or 300 units away, past half a page of 400. 636
    // and 764 are 64 px or 50 units away, too little to page by distance: within 20 ms that is
    // 3200 px/s and pages, within 500 ms it is 128 px/s and does not.
    const Case cases[] = {
        {"past the middle pages there", 0, {{500, 400, 300}, {316, 400, 300}}, -400},
        {"a short fast swipe pages by one", 0, {{636, 400, 20}}, -400},
        {"a short slow swipe stays", 0, {{636, 400, 500}}, 0},
        {"a fast swipe beyond the last page stays", -400, {{636, 400, 20}}, -400},
        {"a fast swipe right on the last page goes back", -400, {{764, 400, 20}}, 0},
    };
    for (const Case& c : cases) {
        shelf = nullptr;
        finishLoads();
        expanded();
        // Setting both puts the page at rest; a differing target would leave it moving.
        impl().scroll = impl().targetScroll = c.scroll;
        gesture(700, 400, c.moves);
        EXPECT_EQ(impl().state, VeltraShelf::EXPANDED) << c.what;
        EXPECT_EQ(impl().targetScroll, c.target) << c.what;
        EXPECT_TRUE(opened.empty()) << c.what;
    }
}

TEST_F(ShelfInputTest, onTheFirstPageADragRightFollowsAShareAndSpringsBack) {
    expanded();
    press(700, 400);
    frame(0);
    move(828, 400);
    frame(0);
    // 100 panel units to the right, a quarter followed.
    EXPECT_FLOAT_EQ(impl().pageDrag, 25);
    frame(0);
    EXPECT_FLOAT_EQ(impl().assets->products[0].x, 84 + 25);
    // Press and move happened at the same time on the clock; the half second makes this a slow
    // drag.
    now += 500;
    release(828, 400);
    frame(0);
    // The release hands the drag over to scroll, so the page does not jump. The target remains
    // page 0, and the frames below, which do let time pass, bring the scroll back to it.
    EXPECT_FLOAT_EQ(impl().scroll, 25);
    EXPECT_EQ(impl().targetScroll, 0);
    for (int i = 0; i < 120; ++i)
        frame();
    EXPECT_NEAR(impl().scroll, 0, 0.01);
}

TEST_F(ShelfInputTest, tapsOnTitlesLaunchOrOpenTheStoreAndReportIt) {
    // Title 0 has both of its names claimed and is launched, title 1 lacks the -v2 one and is
    // updated, title 2 has none and is installed; the last two lead to the store.
    claim({"veltraGame0", "veltraGame0-v2", "veltraGame1"});
    expanded(3);
    // Drops whatever was recorded while the shelf was made and opened, so that the counts below
    // are those of the taps.
    analytics.events.clear();
    source->events.clear();
    for (size_t i = 0; i < 3; ++i) {
        const auto [x, y] = iconPixel(i);
        gesture(x, y, {{x + 3, y + 2, 100}});
    }
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], "veltraGame0://open");
    for (size_t i : {1u, 2u}) {
        EXPECT_THAT(opened[i], ::testing::StartsWith("https://")) << i;
        EXPECT_THAT(opened[i], ::testing::HasSubstr("idGame" + std::to_string(i))) << i;
    }
    // A launch is reported under its launch id, a visit to the store under the link id.
    EXPECT_THAT(source->events, ElementsAre(std::make_tuple("MainMenuPromo", 1, "veltraGame0"),
                                            std::make_tuple("MainMenuPromo", 1, "linkGame1"),
                                            std::make_tuple("MainMenuPromo", 1, "linkGame2")));
    ASSERT_EQ(analytics.events.size(), 3u);
    EXPECT_EQ(analytics.events[0].name, "VeltraShelfGameLaunched");
    EXPECT_EQ(analytics.events[0].params.at("Launch ID"), "veltraGame0");
    EXPECT_EQ(analytics.events[1].name, "VeltraShelfGameUpdated");
    EXPECT_EQ(analytics.events[1].params.at("Store ID"), "idGame1");
    EXPECT_EQ(analytics.events[2].name, "VeltraShelfGameInstalled");
    EXPECT_EQ(analytics.events[2].params.at("Store ID"), "idGame2");
}

TEST_F(ShelfInputTest, aPressThatMovesMoreThanThreePercentOfTheBackgroundIsASwipe) {
    expanded(7);
    // The page drag over the scale is held against 3 % of 400, 12: drags above 15.36 units (19.7 px) are
    // swipes.
    struct Case {
        int pixels;
        size_t opened;
    };
    // 19 px are 14.84 units, over the scale 11.6, still a tap; 21 px are 16.41 units, over the
    // scale 12.8, a swipe. The longest, 40 px in 400 ms, is too short and too slow to turn the
    // page.
    for (const Case c : {Case{-12, 1}, Case{-19, 1}, Case{-21, 0}, Case{-40, 0}}) {
        opened.clear();
        // frame(0) gives the spring-back no time, so the offset of one swipe would carry over into
        // the next case.
        impl().scroll = impl().targetScroll = 0;
        const auto [x, y] = iconPixel(4);
        gesture(x, y, {{x + c.pixels, y, 400}});
        EXPECT_EQ(opened.size(), c.opened) << c.pixels;
        EXPECT_EQ(impl().targetScroll, 0) << c.pixels;
    }
}

TEST_F(ShelfInputTest, gesturesThatAreNoTapActivateNothing) {
    expanded(3);
    const auto [x0, y0] = iconPixel(0);
    const auto [x1, y1] = iconPixel(1);
    // From one icon to the next: a swipe of over 3 % of the background, and on another icon anyway.
    gesture(x0, y0, {{x1, y1, 400}});
    EXPECT_TRUE(opened.empty());
    // The one page springs back from the overscroll.
    for (int i = 0; i < 120; ++i)
        frame();
    // Pressed and lifted within one frame: no gesture at all.
    press(x0, y0);
    release(x0, y0);
    frame(0);
    frame(0);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(impl().state, VeltraShelf::EXPANDED);
    // A second finger is ignored until the first ends.
    press(x0, y0, 1);
    frame(0);
    // Taken as a gesture, this tap on the dimmed game would close the shelf. That the state stays
    // EXPANDED and finger 1 still counts as pressed shows that it was passed over.
    press(100, 400, 2);
    move(80, 400, 2);
    release(100, 400, 2);
    frame(0);
    EXPECT_TRUE(impl().pressed);
    release(x0, y0, 1);
    frame(0);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(impl().state, VeltraShelf::EXPANDED);
}

TEST_F(ShelfInputTest, whileNotCapturingNoReleaseIsProcessed) {
    expanded(3);
    const auto [x, y] = iconPixel(0);
    press(x, y);
    frame(0);
    shelf->setInputCapturing(false);
    release(x, y);
    frame(0);
    // wasPressed is what the last processed frame saw. It stays set while not capturing, so the
    // end of the press is still due.
    EXPECT_TRUE(impl().wasPressed);
    EXPECT_TRUE(opened.empty());
    shelf->setInputCapturing(true);
    frame(0);
    EXPECT_FALSE(impl().wasPressed);
    // The first frame that captures again finds the finger gone and completes the tap, late but
    // once.
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(ShelfInputTest, eventsOutOfOrderLeaveNoStateBeyondTheGesture) {
    expanded(3);
    // None of these has a press before it: a release, a move of another finger, a mouse button let
    // go, a pointer moved. None may start a gesture or leave a sample.
    release(500, 400);
    move(500, 400, 7);
    key(App::EVENT_KEY_UP, framework::KEY_LBUTTON);
    lang::event::EventProcessor::getDefault()->fire(App::EVENT_MOUSE_MOVE, 10, 10);
    frame(0);
    EXPECT_FALSE(impl().pressed);
    EXPECT_TRUE(impl().samples.empty());
    // A thousand samples in one millisecond: ten kept, the speed finite.
    shelf->setInputCapturing(true);
    // The closed shelf is set directly, with panelX 0 as the closed position, so that the press at
    // x 1000 meets the handle.
    impl().setState(VeltraShelf::COLLAPSED);
    impl().panelX = 0;
    frame(0);
    press(1000, 250);
    frame(0);
    for (int i = 0; i < 1000; ++i)
        move(1000 - i % 50, 250);
    frame(0);
    EXPECT_EQ(impl().samples.size(), VeltraShelf::Impl::MAX_SAMPLES);
    // now stands still during the loop, so the samples span no time, and a plain distance over
    // time would divide by zero.
    EXPECT_TRUE(std::isfinite(impl().flingSpeed()));
    release(950, 250);
    frame(0);
    // Either outcome will do here; what counts is that the drag has ended.
    EXPECT_TRUE(impl().state == VeltraShelf::EXPANDING || impl().state == VeltraShelf::COLLAPSING);
    // The mouse button presses where the pointer is; a becoming-active resets the press.
    lang::event::EventProcessor::getDefault()->fire(App::EVENT_MOUSE_MOVE, 1000, 250);
    // The key event carries no position, so the press takes that of the last mouse move. It counts
    // at once, without a frame.
    key(App::EVENT_KEY_DOWN, framework::KEY_LBUTTON);
    EXPECT_TRUE(impl().pressed);
    EXPECT_EQ(impl().pressX, 1000);
    lang::event::EventProcessor::getDefault()->fire(App::EVENT_ACTIVATE, true);
    EXPECT_FALSE(impl().pressed);
}

} // namespace
} // namespace veltrashelf::test
