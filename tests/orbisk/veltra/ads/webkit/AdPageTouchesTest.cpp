#include "webkitgtk/WebKitTestLoop.h"
#include "AdScreens.h"
#include "CoreTestSupport.h"
#include "framework/Overlay.h"
#include "pf/WebView.h"
#include "veltra/ads/RichMediaView.h"
#include "veltra/ads/linux/BRWWebViewController.h"
#include "veltra/ui/Button.h"
#include "veltra/ui/ScreenStack.h"
// The leak suppressions of WebKit come with the page scripts test of this binary.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace nbx::ads {
namespace {

const bool displayReady = pf::test::useFixtureDisplay();

using Reports = test::PageReports;

struct Recorder : ViewListener {
    void onAdStateChanged(View*, int state) override { events.push_back("state " + std::to_string(state)); }
    void onAdSizeChanged(View*, int, int) override {}
    void onAdClicked(View*, const std::string& id) override { events.push_back("click " + id); }
    void onVideoClicked(View*, int, const std::string&) override {}
    void onAdImpression(View*, const std::string&) override {}
    void onVideoEnded(View*, int, const std::string&) override {}
    void onTrackingUrl(View*, const std::string&) override {}
    void onUrlOpenRequest(View*, const std::string& url, bool) override { events.push_back("open " + url); }
    bool has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
    std::vector<std::string> events;
};

// Counts the page's clicks and keeps its MRAID states; every page fills the 320 x 480 screen.
const char* const COUNTING_PAGE = "<html><body style='margin:0;height:480px'><script>"
                                  "window.taps = 0; window.states = [];"
                                  "document.addEventListener('click', function () { taps++; });"
                                  "if (window.mraid) mraid.addEventListener('stateChange', function (s) {"
                                  " states.push(s); });"
                                  "</script>ad</body></html>";

class AdPageTouchesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!displayReady || !pf::WebView::isSupported()) GTEST_SKIP() << "no display for GTK";
        test::freshAdScreen();
    }
    void TearDown() override {
        // The screens' pending appearance calls hold the pages: they run first.
        runFor(0.5);
        view = second = nullptr;
        controller.reset();
        ui::ScreenStack::main().reset();
        ui::Screen::main().reset();
    }
    // Ticks the pages and GLib until done without moving the frame time, so a tap's window stays open.
    static bool settle(const std::function<bool()>& done) {
        return pf::test::pumpGLibUntil(done, [] { framework::Overlay::updateAll(0); });
    }
    // Frames of a thirtieth of a second for seconds of frame time.
    static void runFor(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 30 + 0.5); ++i)
            test::frame(1.0f / 30);
    }
    // A tap at a point of the screen (points, at scale 1 pixels too) as the shell hands it on: to its
    // overlays, the screen stack first when it is in front.
    static void tap(int x, int y) {
        EXPECT_TRUE(framework::Overlay::touchAll(0, x, y));
        EXPECT_TRUE(framework::Overlay::touchAll(2, x, y));
    }
    void open(const char* standard, const char* uiProperties, bool inlineBanner) {
        controller = BRWWebViewController::create(&reports, false);
        controller->setRichMediaStandard(standard);
        controller->setUIProperties(uiProperties);
        if (inlineBanner) controller->setFrame(0, 100, 320, 50);
        controller->loadHTML(COUNTING_PAGE, {});
        ASSERT_TRUE(settle([&] { return reports.has("loaded YES"); }));
        controller->present();
        runFor(0.1);
    }
    static std::string js(pf::WebViewPage& page, const std::string& script) {
        return page.evaluate(script).value_or("<none>");
    }
    std::string js(const std::string& script) { return js(controller->page(), script); }
    bool becomes(const std::string& script, const std::string& expected) {
        return settle([&] { return js(script) == expected; });
    }

    Reports reports;
    std::shared_ptr<BRWWebViewController> controller;
    Recorder recorder;
    lang::Ptr<RichMediaView> view, second;
};

TEST_F(AdPageTouchesTest, AFullScreenPageTakesTapsExceptOnItsCloseButton) {
    open("mraid", R"({"animation":"none","autoHideSeconds":2})", false);
    ASSERT_NE(controller->closeButton(), nullptr);
    tap(100, 200);
    EXPECT_TRUE(becomes("String(taps)", "1"));
    // The tap kept the page past its time to hide itself.
    runFor(3);
    EXPECT_FALSE(reports.has("hidden"));

    // Without a tap just before it, open is dropped; right after one it is reported.
    test::LogRecorder log;
    js("mraid.open('https://example.com/untapped'); 'ok'");
    ASSERT_TRUE(settle([&] { return !log.warnings().empty(); }));
    EXPECT_NE(log.warnings()[0].find("https://example.com/untapped"), std::string::npos);
    tap(100, 200);
    EXPECT_TRUE(becomes("String(taps)", "2"));
    js("mraid.open('https://example.com/tapped'); 'ok'");
    ASSERT_TRUE(settle([&] { return reports.has("link https://example.com/tapped"); }));
    EXPECT_FALSE(reports.has("link https://example.com/untapped"));

    const ui::Rect close = controller->closeButton()->frameOnScreen();
    tap(static_cast<int>(close.x + close.width / 2), static_cast<int>(close.y + close.height / 2));
    runFor(0.5);
    EXPECT_TRUE(reports.has("hidden"));
    EXPECT_EQ(js("String(taps)"), "2");
}

TEST_F(AdPageTouchesTest, AnExpandedBannerCollapsesByItsCloseButtonInFrontAndThenCloses) {
    open("mraid", R"({"animation":"none"})", true);
    tap(100, 120);
    EXPECT_TRUE(becomes("String(taps)", "1"));
    js("mraid.expand(); 'ok'");
    ASSERT_TRUE(settle([&] { return reports.has("expanded"); }));
    EXPECT_TRUE(becomes("states.join()", "expanded"));
    // The expanded page covers the screen: its taps reach it, the close button's do not.
    tap(100, 400);
    EXPECT_TRUE(becomes("String(taps)", "2"));
    ASSERT_NE(controller->closeButton(), nullptr);
    const ui::Rect close = controller->closeButton()->frameOnScreen();
    EXPECT_EQ(close, (ui::Rect{270, 0, 50, 50}));
    tap(295, 25);
    EXPECT_TRUE(reports.has("collapsed"));
    EXPECT_EQ(controller->mraidState(), BRWWebViewController::DEFAULT);
    EXPECT_EQ(controller->view().frame(), (ui::Rect{0, 100, 320, 50}));
    EXPECT_TRUE(becomes("states.join()", "expanded,default"));
    EXPECT_EQ(js("String(taps)"), "2");

    js("mraid.close(); 'ok'");
    ASSERT_TRUE(settle([&] { return reports.has("hidden"); }));
    EXPECT_EQ(controller->mraidState(), BRWWebViewController::HIDDEN);
    EXPECT_FALSE(controller->visible());
}

TEST_F(AdPageTouchesTest, OnlyAPlayersTapClicksALinkAndCountsIt) {
    test::LogRecorder log;
    // An interstitial that is one link, and the page of the one on top.
    const auto showAd = [&](lang::Ptr<RichMediaView>& into) {
        into = new RichMediaView(&recorder, "Interstitial", 0, 0, 0, 0, 1);
        into->load({{"type", "ad"},
                    {"adType", "interstitial"},
                    {"contentType", "inline-rich-media"},
                    {"richMediaStandard", "html"},
                    {"track", "true"},
                    {"uiProperties", R"({"animation":"none"})"},
                    {"content", "<a id='link' href='https://example.com/link' "
                                "style='display:block;width:320px;height:400px'>ad</a>"}});
        ASSERT_TRUE(settle([&] { return recorder.has("state 3"); }));
        ASSERT_TRUE(into->show());
        runFor(0.1);
    };
    const auto page = [] { return &static_cast<BRWWebViewController&>(ui::ScreenStack::main().top()).page(); };
    // What the page's script does on its own: scripts run from outside count as gestures, and what they
    // start over a second later no longer does.
    const auto later = [&](const std::string& script) {
        js(*page(), "setTimeout(function () {" + script + "}, 1100); 'ok'");
    };
    const std::string made = "var a = document.createElement('a'); a.href = 'https://example.com/made';"
                             "document.body.appendChild(a); a.click();";

    showAd(view);
    later(made + "document.getElementById('link').dispatchEvent(new MouseEvent('click', {bubbles: true,"
                 "cancelable: true}));");
    const auto dropped = [&] {
        std::vector<std::string> lines;
        for (const std::string& w : log.warnings())
            if (w.find("link click") != std::string::npos) lines.push_back(w);
        return lines;
    };
    ASSERT_TRUE(settle([&] { return dropped().size() == 2; }));
    EXPECT_NE(dropped()[0].find("https://example.com/made"), std::string::npos);
    EXPECT_NE(dropped()[1].find("https://example.com/link"), std::string::npos);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"state 3", "state 1"}));

    // WebKit tells the player's tap on the link by itself: its window has passed when the page clicks.
    tap(160, 200);
    runFor(2);
    ASSERT_TRUE(settle([&] { return recorder.has("open https://example.com/link"); }));
    EXPECT_TRUE(recorder.has("click "));
    runFor(0.5);
    EXPECT_TRUE(recorder.has("state 0"));

    // A script's click right after a tap on the page counts as the tap's.
    recorder.events.clear();
    showAd(second);
    tap(160, 465);
    later(made);
    ASSERT_TRUE(settle([&] { return recorder.has("open https://example.com/made"); }));
    EXPECT_TRUE(recorder.has("click "));
    EXPECT_EQ(dropped().size(), 2u);
}

} // namespace
} // namespace nbx::ads
