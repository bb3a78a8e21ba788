/*
 * Checks an ad web view controller from both ends: what it does to its page and view, and what it
 * tells its delegate. A typical test builds a controller over a fake page, feeds it commands and
 * load callbacks by hand, moves time on with runFor, and then compares the scripts the page ran,
 * the view's frame and the recorded events. The fixture holds the screen driver, the page list,
 * the event list and the controller. Most tests start with make, which leaves a controller whose
 * load has finished, and then call present when the view has to be on screen.
 */
#include "ScreenDriver.h"
#include "../AdTestPages.h"

#include "veltra/ads/WebView.h"
#include "veltra/ads/linux/AdPageScripts.h"
#include "veltra/ads/linux/BRWWebViewController.h"
#include "veltra/ui/Animation.h"
#include "veltra/ui/Button.h"
#include "veltra/ui/ScreenStack.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nbx::ads {
namespace {

using ui::Rect;

// Turns each callback into one string in a single list, so a test can compare the order and
// content of calls across different callbacks at once. The second argument of onVideoEnded is
// dropped.
struct Reports : BRWWebViewControllerDelegate {
    void onWebViewPageLoaded(bool success) override { events.push_back(success ? "loaded YES" : "loaded NO"); }
    void onWebViewLinkClicked(const std::string& url) override { events.push_back(std::string("link ").append(url)); }
    void onVeltraTrackEvent(const std::string& type, const std::string& id) override {
        events.push_back(std::string("track ").append(type).append(" ").append(id));
    }
    void onVideoEnded(const std::string& id, double) override { events.push_back(std::string("ended ").append(id)); }
    void onVideoStarted() override { events.push_back("started"); }
    void onWebViewExpanded() override { events.push_back("expanded"); }
    void onWebViewCollapsed() override { events.push_back("collapsed"); }
    void onWebViewHidden() override { events.push_back("hidden"); }
    // Counts whole-string matches, so "link" alone would not find a "link ..." entry.
    int count(const std::string& event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }
    std::vector<std::string> events;
};

class BRWWebViewControllerTest : public ::testing::Test {
protected:
    BRWWebViewControllerTest() : driver(screenInfo()) {}
    // The controller goes first, while the delegate and pages it was given still exist. The
    // open-after-tap time is static and outlives it, so it is set to 1 second again for the next
    // test.
    ~BRWWebViewControllerTest() override {
        controller.reset();
        BRWWebViewController::setOpenAfterTapSeconds(1);
    }
    // A portrait size of 320 by 480 at scale 2. The tests that look at the screen expect it lying
    // on its side, 480 wide and 320 high.
    static ui::ScreenInfo screenInfo() {
        ui::ScreenInfo info;
        info.portraitBounds = {320, 480};
        info.scale = 2;
        return info;
    }
    static void runFor(double seconds) { test::ScreenDriver::runFor(seconds); }
    // Pages are indexed from the oldest in the list, and at() throws when there is no such page.
    pf::test::TestPage& page(size_t i = 0) { return *pages.at(i); }
    // Looks for the exact script text anywhere in what the page has run. It says nothing about
    // order or repeats, which the ready-event test has to check for itself.
    bool ran(const std::string& script, size_t i = 0) {
        auto& r = page(i).ran;
        return std::find(r.begin(), r.end(), script) != r.end();
    }
    // A loaded page of the standard; inline (pixels 0, 100, 200, 100) unless full screen.
    void make(const std::string& standard, bool fullScreen) {
        // Assigning here lets go of the controller from an earlier round, but that round's page
        // can stay in the list. Tests that call make in a loop therefore clear the list or index
        // its last entry.
        controller = BRWWebViewController::create(&reports, false);
        controller->setRichMediaStandard(standard);
        // setFrame takes pixels and the view reports them divided by the scale of 2, so 0, 200,
        // 400, 200 reads back as 0, 100, 200, 100. Leaving the call out is what makes the
        // controller full screen.
        if (!fullScreen) controller->setFrame(0, 200, 400, 200);
        controller->load("http://127.0.0.1/ad.html");
        // The end of the load is signalled by hand, so the controller is past its load handling
        // when make returns.
        controller->didFinishLoad();
    }
    // Sends a command the way a page does, as a navigation to a js-call address that no click
    // caused. The answer is dropped, so tests that care about it call shouldStartLoad themselves.
    void command(const std::string& text) { controller->shouldStartLoad(std::string("js-call:").append(text), false); }

    test::ScreenDriver driver;
    nbx::test::AdTestPages testPages;
    std::vector<pf::test::TestPage*>& pages = testPages.pages;
    Reports reports;
    // Declared last, so it is also destroyed before the reports object whose address it was given.
    std::shared_ptr<BRWWebViewController> controller;
};

// With no standard set, a js-call address is an ordinary navigation: it is let through and no
// track event appears. A clicked link is refused and handed to the delegate, while the same kind
// of address without a click loads in place.
TEST_F(BRWWebViewControllerTest, PlainPagesPassCommandsAndRefuseClickedLinks) {
    make("", false);
    EXPECT_TRUE(page().userScripts.empty());
    EXPECT_TRUE(controller->shouldStartLoad("js-call:track?type=click&id=1", false));
    EXPECT_FALSE(controller->shouldStartLoad("http://example.com/", true));
    EXPECT_TRUE(controller->shouldStartLoad("http://example.com/next", false));
    EXPECT_EQ(reports.events, (std::vector<std::string>{"loaded YES", "link http://example.com/"}));
}

// Parameters are split before they are decoded. The id a%26b%3Dc therefore arrives as a&b=c;
// decoding first would cut it at the & and leave only a. The last id decodes to the three UTF-8
// bytes of the euro sign, and the unknown command adds no event.
TEST_F(BRWWebViewControllerTest, BindingsTrackWithWholeDecodedIds) {
    make("veltra", false);
    ASSERT_EQ(page().userScripts, std::vector<std::string>{AD_BINDINGS_SCRIPT});
    EXPECT_FALSE(controller->shouldStartLoad("js-call:track?type=impression&id=a%26b%3Dc", false));
    command("track?type=click&id=100%25");
    command("trackCustom?type=custom&id=%E2%82%AC");
    command("unknown?type=x");
    EXPECT_EQ(reports.events, (std::vector<std::string>{"loaded YES", "track impression a&b=c", "track click 100%",
                                                        "track custom \xE2\x82\xAC"}));
}

// A failure flagged true is not reported, one flagged false is. A success can still follow a
// reported failure, but once it has been reported, a repeated finish and a late failure both stay
// silent.
TEST_F(BRWWebViewControllerTest, LoadReportsOnceAndOnlyBeforeSuccess) {
    controller = BRWWebViewController::create(&reports, false);
    controller->load("http://127.0.0.1/a");
    controller->didFailLoad(true);
    controller->didFailLoad(false);
    EXPECT_EQ(reports.events, std::vector<std::string>{"loaded NO"});
    controller->didFinishLoad();
    controller->didFinishLoad();
    controller->didFailLoad(false);
    EXPECT_EQ(reports.events, (std::vector<std::string>{"loaded NO", "loaded YES"}));
}

TEST_F(BRWWebViewControllerTest, MraidReadyStateNamesThePlacement) {
    for (bool fullScreen : {true, false}) {
        // Empties the list so that page() means this round's page and not the first round's.
        pages.clear();
        make("mraid", fullScreen);
        EXPECT_EQ(page().userScripts, std::vector<std::string>{MRAID_SCRIPT});
        EXPECT_EQ(controller->mraidState(), BRWWebViewController::DEFAULT);
        // The sizes are the portrait 320 by 480 turned to landscape and not multiplied by the
        // scale. Only placementType differs between the rounds, and it follows from whether make
        // set a frame. No present is needed for any of this.
        const std::string ready =
            std::string("window.mraidbridge.fireChangeEvent({\"screenSize\":{\"width\":480,\"height\":320},"
                        "\"maxSize\":{\"width\":480,\"height\":320},\"support\":{\"inlineVideo\":true},"
                        "\"placementType\":\"")
                .append(fullScreen ? "interstitial" : "inline")
                .append("\"});");
        auto& r = page().ran;
        auto state = std::find(r.begin(), r.end(), "window.mraidbridge.fireChangeEvent({\"state\":\"default\"});");
        auto readyAt = std::find(r.begin(), r.end(), ready);
        auto fired = std::find(r.begin(), r.end(), "window.mraidbridge.fireReadyEvent();");
        // find gives end() for a script that never ran. Once fired is known to be a real position,
        // the strict order below also proves that the other two were found.
        ASSERT_NE(fired, r.end());
        EXPECT_TRUE(state < readyAt && readyAt < fired);
    }
}

TEST_F(BRWWebViewControllerTest, InlineExpandAndCloseButtonCollapse) {
    make("mraid", false);
    controller->present();
    // Lets the presentation finish, so the frame is the resting one and not a step of the
    // animation.
    runFor(1);
    EXPECT_EQ(controller->view().frame(), (Rect{0, 100, 200, 100}));
    // An empty url expands this same page over the whole screen instead of opening a second one.
    command("expand?url=&width=100&height=100&useCustomClose=false");
    EXPECT_EQ(controller->mraidState(), BRWWebViewController::EXPANDED);
    EXPECT_EQ(controller->backdrop(), "rgba(0,0,0,0.5)");
    EXPECT_EQ(controller->view().frame(), ui::Screen::main().root().bounds());
    ASSERT_NE(controller->closeButton(), nullptr);
    // Without a custom close the button carries an image. With one, the button is still there to
    // be tapped but its image is empty, as later tests check.
    EXPECT_FALSE(controller->closeButton()->image().empty());
    EXPECT_TRUE(ran("window.mraidbridge.fireChangeEvent({\"state\":\"expanded\"});"));
    // A second expand while expanded is ignored.
    command("expand?url=");
    // In the expanded state the close button goes back to the inline frame rather than hiding the
    // ad. The single "expanded" below also shows that the repeated expand reported nothing.
    driver.tap(*controller->closeButton());
    EXPECT_EQ(controller->mraidState(), BRWWebViewController::DEFAULT);
    EXPECT_EQ(controller->view().frame(), (Rect{0, 100, 200, 100}));
    EXPECT_EQ(controller->closeButton(), nullptr);
    EXPECT_EQ(controller->backdrop(), "transparent");
    EXPECT_EQ(reports.count("expanded"), 1);
    EXPECT_EQ(reports.count("collapsed"), 1);
}

// An expand with an address gives the ad a second controller with its own page, on top of the
// screen stack. The address is encoded so that its own separators survive the splitting of the
// command: %3Fa%3D1%26b%3D2 comes out as ?a=1&b=2.
TEST_F(BRWWebViewControllerTest, ExpandWithAddressLoadsASecondFullScreenPart) {
    make("mraid", false);
    controller->present();
    command("expand?url=http%3A%2F%2F127.0.0.1%2Fpart2.html%3Fa%3D1%26b%3D2&useCustomClose=true");
    BRWWebViewController* second = controller->secondPart();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(page(1).loads, std::vector<std::string>{"http://127.0.0.1/part2.html?a=1&b=2"});
    EXPECT_EQ(page(1).userScripts, std::vector<std::string>{MRAID_SCRIPT});
    EXPECT_TRUE(second->isFullScreen());
    EXPECT_EQ(ui::ScreenStack::main().top().viewPtr(), second->viewPtr());
    // The second part has its own load to finish, and its state is checked only after that.
    second->didFinishLoad();
    EXPECT_EQ(second->mraidState(), BRWWebViewController::EXPANDED);
    ASSERT_NE(second->closeButton(), nullptr);
    EXPECT_TRUE(second->closeButton()->image().empty());
    runFor(0.5);
    // Goes straight to the second part, because command() always talks to the first controller.
    // handleCommand takes the text without the js-call prefix.
    second->handleCommand("close");
    runFor(0.5);
    // The first controller has let go of the second part, so the second pointer must not be used
    // from here on. The close counts as a collapse of the first ad, not as a hide.
    EXPECT_EQ(controller->secondPart(), nullptr);
    EXPECT_EQ(controller->mraidState(), BRWWebViewController::DEFAULT);
    EXPECT_EQ(reports.count("collapsed"), 1);
    EXPECT_EQ(reports.count("hidden"), 0);
}

// Both close commands act alike on an ad in its default state. The state turns to hidden at once,
// but the view stays visible until it has slid away.
TEST_F(BRWWebViewControllerTest, CloseInDefaultHidesWithAnAnimatedDismissal) {
    for (const char* close : {"close", "closeNow"}) {
        reports.events.clear();
        make("mraid", false);
        controller->present();
        runFor(1);
        // The last page is the one of this round, since the loop never empties the list.
        EXPECT_TRUE(ran("window.mraidbridge.fireChangeEvent({\"viewable\":\"true\"});", pages.size() - 1));
        command(close);
        EXPECT_EQ(controller->mraidState(), BRWWebViewController::HIDDEN);
        EXPECT_TRUE(controller->visible());
        runFor(0.35);
        // After 0.35 seconds the view has moved up from its resting y of 100 but is not yet gone.
        // The next wait brings the total to 0.75 seconds, past the end of the slide.
        EXPECT_LT(controller->view().frame().y, 100);
        runFor(0.4);
        EXPECT_FALSE(controller->visible());
        EXPECT_TRUE(ran("window.mraidbridge.fireChangeEvent({\"viewable\":\"false\"});", pages.size() - 1));
        EXPECT_EQ(reports.count("hidden"), 1) << close;
        // Closed again while hidden: nothing.
        command("close");
        EXPECT_EQ(reports.count("hidden"), 1);
    }
}

TEST_F(BRWWebViewControllerTest, ResizeFramesAndCloseGravity) {
    const ui::Size screen{480, 320};
    // Width and height are first held between 1 and the screen size, so 0 by -5 becomes 1 by 1 and
    // 900 by 900 becomes 480 by 320. Unless offscreen is allowed, the origin is then pulled in:
    // 100 by 50 at 450, 300 moves to x = 480 - 100 = 380 and y = 320 - 50 = 270, and negative
    // origins become 0.
    struct Case {
        int w, h, x, y;
        bool offscreen;
        Rect expected;
    } cases[] = {
        {10, 10, 5, 5, false, {5, 5, 10, 10}},
        {100, 50, 450, 300, false, {380, 270, 100, 50}},
        {100, 50, -20, -30, false, {0, 0, 100, 50}},
        {100, 50, 450, 300, true, {450, 300, 100, 50}},
        {0, -5, 10, 10, false, {10, 10, 1, 1}},
        {900, 900, 10, 10, false, {0, 0, 480, 320}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BRWWebViewController::resizeFrame({0, 0, 200, 100}, c.w, c.h, c.x, c.y, c.offscreen, screen),
                  c.expected);

    // The origins place a 50 by 50 button in a 200 by 150 view: right is 200 - 50 = 150, bottom is
    // 150 - 50 = 100, and the middles are 75 and 50. An unknown name falls back to the top-right
    // values.
    struct Position {
        const char* name;
        int gravity;
        ui::Point origin;
    } positions[] = {
        {"top-right", 5, {150, 0}},    {"top-left", 9, {0, 0}},       {"top-center", 17, {75, 0}},
        {"center", 48, {75, 50}},      {"bottom-right", 6, {150, 100}}, {"bottom-left", 10, {0, 100}},
        {"bottom-center", 18, {75, 100}}, {"nowhere", 5, {150, 0}},
    };
    make("mraid", false);
    controller->present();
    // One controller is resized again and again without closing in between, so each command must
    // also move the button left by the one before.
    for (const Position& p : positions) {
        command(std::string("resize?width=200&height=150&offsetX=0&offsetY=0&allowOffscreen=false&"
                            "customClosePosition=")
                    .append(p.name));
        EXPECT_EQ(controller->mraidState(), BRWWebViewController::RESIZED);
        EXPECT_EQ(controller->closeGravity(), p.gravity) << p.name;
        ASSERT_NE(controller->closeButton(), nullptr);
        EXPECT_EQ(controller->closeButton()->frame(), (Rect{p.origin.x, p.origin.y, 50, 50})) << p.name;
        EXPECT_TRUE(controller->closeButton()->image().empty());
    }
    EXPECT_TRUE(ran("window.mraidbridge.fireChangeEvent({\"state\":\"resized\"});"));
}

TEST_F(BRWWebViewControllerTest, CustomCloseAndOpenOnlyAfterATap) {
    make("mraid", false);
    controller->present();
    command("useCustomClose?useCustomClose=true");
    command("expand?url=&useCustomClose=true");
    ASSERT_NE(controller->closeButton(), nullptr);
    EXPECT_TRUE(controller->closeButton()->image().empty());
    // Switching custom close off while expanded changes the button already on screen, with no new
    // expand.
    command("useCustomClose?useCustomClose=false");
    EXPECT_FALSE(controller->closeButton()->image().empty());

    // No touch has happened yet, so the open is ignored.
    command("open?url=https%3A%2F%2Fexample.com%2F%3Fq%3D1");
    EXPECT_EQ(reports.count("link https://example.com/?q=1"), 0);
    controller->didTouch();
    // Half a second after the touch the open still counts as caused by it. The further second
    // makes it 1.5 seconds, which is too late.
    runFor(0.5);
    command("open?url=https%3A%2F%2Fexample.com%2F%3Fq%3D1");
    EXPECT_EQ(reports.count("link https://example.com/?q=1"), 1);
    runFor(1);
    command("open?url=https%3A%2F%2Fexample.com%2F");
    // This address differs from the earlier one, so the accepted open cannot be counted here.
    EXPECT_EQ(reports.count("link https://example.com/"), 0);
}

// Values are taken in a fixed order and reading stops at the first bad one, keeping what came
// before. With "minViewTimeSeconds":"3" the animation is kept but the good autoHideSeconds after
// it is lost. Fractions are cut, 3.7 to 3, and seconds are held between 0 and 86400.
TEST_F(BRWWebViewControllerTest, UIPropertiesReadUntilTheFirstBadValue) {
    controller = BRWWebViewController::create(&reports, false);
    struct Case {
        const char* json;
        int animation;
        double closeAfter;
        bool closable;
        double hideAfter;
    } cases[] = {
        {"", 0, 0, true, 0},
        {R"({"animation":"fade","minViewTimeSeconds":3.7,"userClosable":false,"autoHideSeconds":5})", 1, 3, false, 5},
        {R"({"animation":"fade-in"})", 2, 0, true, 0},
        {R"({"animation":"none","minViewTimeSeconds":"3","autoHideSeconds":5})", 3, 0, true, 0},
        {R"({"animation":"fade","minViewTimeSeconds":2,"userClosable":1})", 1, 2, true, 0},
        {R"({"animation":"zoom"})", 0, 0, true, 0},
        {R"({"animation":"fade",)", 0, 0, true, 0},
        {R"([1,2])", 0, 0, true, 0},
        {R"({"minViewTimeSeconds":-4,"autoHideSeconds":1e300})", 0, 0, true, 86400},
    };
    for (const Case& c : cases) {
        // The same controller serves all cases, so each call must first go back to the defaults.
        // The third case expects closable again right after the second switched it off.
        controller->setUIProperties(c.json);
        EXPECT_EQ(controller->animation(), c.animation) << c.json;
        EXPECT_EQ(controller->closeButtonTimeoutSeconds(), c.closeAfter) << c.json;
        EXPECT_EQ(controller->closable(), c.closable) << c.json;
        EXPECT_EQ(controller->hideTimeoutSeconds(), c.hideAfter) << c.json;
    }
}

TEST_F(BRWWebViewControllerTest, FullScreenCloseButtonAndAutoHide) {
    struct Case {
        const char* json;
        double shownAfter;  // -1: never
    } cases[] = {{R"({"minViewTimeSeconds":0})", 0}, {R"({"minViewTimeSeconds":3})", 3},
                 {R"({"userClosable":false})", -1}};
    // The button is looked for at 0.4 and at 3.4 seconds, on either side of the 3 second minimum
    // view time. With userClosable false it is absent both times.
    for (const Case& c : cases) {
        make("", true);
        controller->setUIProperties(c.json);
        controller->present();
        runFor(0.4);
        EXPECT_EQ(controller->closeButton() != nullptr, c.shownAfter == 0) << c.json;
        runFor(3);
        EXPECT_EQ(controller->closeButton() != nullptr, c.shownAfter >= 0) << c.json;
        // Takes the screen down without animation, so the next round presents on a clear stack.
        controller->dismiss(false);
        runFor(0.1);
    }

    for (bool tapped : {false, true}) {
        reports.events.clear();
        make("", true);
        controller->setUIProperties(R"({"autoHideSeconds":5})");
        controller->present();
        runFor(1);
        // The touch comes 1 second in, before the 5 second hide is due. At 5.5 seconds the
        // untouched ad has hidden itself and the touched one has not.
        if (tapped) controller->didTouch();
        runFor(4.5);
        EXPECT_EQ(reports.count("hidden"), tapped ? 0 : 1) << tapped;
        if (!tapped) {
            // The close button dismisses too, once.
            make("", true);
            controller->present();
            runFor(0.5);
            ASSERT_NE(controller->closeButton(), nullptr);
            driver.tap(*controller->closeButton());
            runFor(0.5);
            // One hide is from the timer above and one from the tap, as the events are cleared
            // only at the start of a round.
            EXPECT_EQ(reports.count("hidden"), 2);
        }
        controller->dismiss(false);
        runFor(0.1);
    }
}

TEST_F(BRWWebViewControllerTest, InlineTransitionsSampleFrameAndAlpha) {
    struct Case {
        const char* animation;
        double seconds;
    } cases[] = {{"fade", 0.3}, {"slide", 0.7}, {"none", 0}};
    for (const Case& c : cases) {
        reports.events.clear();
        make("", false);
        controller->setUIProperties(std::string(R"({"animation":")").append(c.animation).append("\"}"));
        controller->setFrame(0, 200, 400, 200);
        controller->present();
        pf::test::TestPage& p = page(pages.size() - 1);
        if (std::string(c.animation) == "fade") {
            EXPECT_EQ(p.alpha, 1);
            // A fade is handed to the page as one call with its length, so alpha already reads 1
            // at the start. A slide is moved step by step by the controller, which is why its
            // frame can be caught between 0 and 100.
            EXPECT_FLOAT_EQ(p.fades.back(), 0.3f);
        } else if (std::string(c.animation) == "slide") {
            EXPECT_EQ(p.frame.y, 0);
            runFor(0.35);
            EXPECT_GT(p.frame.y, 0);
            EXPECT_LT(p.frame.y, 100);
        }
        // The extra 0.05 seconds puts the check just past the end of the animation, and gives
        // "none" a moment to settle too.
        runFor(c.seconds + 0.05);
        EXPECT_EQ(p.frame.y, 100) << c.animation;
        EXPECT_EQ(p.alpha, 1);
        controller->dismiss(true);
        runFor(c.seconds + 0.05);
        // However the view leaves, it ends with alpha 0 and one hidden report.
        EXPECT_EQ(p.alpha, 0) << c.animation;
        EXPECT_EQ(reports.count("hidden"), 1) << c.animation;
    }
}

TEST_F(BRWWebViewControllerTest, VisibilityReachesBindingPagesThatDefineIt) {
    make("veltra", false);
    controller->present();
    runFor(1);
    controller->dismiss(false);
    // The typeof test in the script keeps a page that defines no such callback from failing on the
    // call.
    const std::string check = "if (typeof Veltra.Platform.WebView.onVisibilityChanged === 'function')"
                              "{Veltra.Platform.WebView.onVisibilityChanged(";
    EXPECT_TRUE(ran(std::string(check).append("true);}")));
    EXPECT_TRUE(ran(std::string(check).append("false);}")));
}

TEST_F(BRWWebViewControllerTest, BadCommandsAreIgnored) {
    for (const char* standard : {"veltra", "mraid"}) {
        make(standard, false);
        controller->present();
        const std::string big(65536, 'a');
        // Covers empty values, broken or cut-off escapes, a number too large for 64 bits and a
        // very long id. The id with a zero byte is given its length of 12, as the string would
        // otherwise end at that byte.
        const std::string commands[] = {"",
                                        "track",
                                        "track?",
                                        "track?type=&id=",
                                        "track?id=%",
                                        "track?id=%zz%4",
                                        std::string("track?id=").append(big),
                                        std::string("track?id=a\0b", 12),
                                        "expand?url=%zz",
                                        "resize?width=abc&height=99999999999999999999",
                                        "resize?width=&height=",
                                        "playVideo?url=",
                                        "open?url=",
                                        "close?x",
                                        "nothing?a=b"};
        for (const std::string& c : commands)
            command(c);
    }
    // No outcome is compared; reaching this line without a crash or an exception is the result.
    SUCCEED();
}

TEST_F(BRWWebViewControllerTest, FacadeForwardsToItsListener) {
    struct Listener : WebView::Listener {
        // Adding and subtracting means a failure reported beside the success would show as 0
        // instead of 1.
        void onWebViewPageLoaded(WebView&, bool success) override { loaded += success ? 1 : -1; }
        void onWebViewLinkClicked(WebView&, const std::string&) override {}
        void onVeltraTrackEvent(WebView&, const std::string& type, const std::string& id) override {
            tracked = std::string(type).append(" ").append(id);
        }
        void onVideoEnded(WebView&, const std::string&, float) override {}
        void onVideoStarted(WebView&) override {}
        void onWebViewExpanded(WebView&) override {}
        void onWebViewCollapsed(WebView&) override {}
        void onWebViewHidden(WebView&) override {}
        int loaded = 0;
        std::string tracked;
    } listener;
    lang::Ptr<WebView> view(new WebView(false));
    view->setRichMediaStandard("veltra");
    view->setListener(&listener);
    // Setting null leaves the earlier listener in place: the events below still reach it.
    view->setListener(nullptr);
    view->loadHTML("<p>ad</p>");
    ASSERT_NE(page().delegate, nullptr);
    // The facade does not show its controller here, so the events go in through the delegate the
    // page was given.
    page().delegate->didFinishLoad();
    page().delegate->shouldStartLoad("js-call:track?type=custom&id=x%26y", false);
    EXPECT_EQ(listener.loaded, 1);
    EXPECT_EQ(listener.tracked, "custom x&y");
}

} // namespace
} // namespace nbx::ads
