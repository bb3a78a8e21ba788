/*
 * Runs WebView on a real WebKitGTK page and checks loading, the script bridge, link policy,
 * deletion and drawing. The fixture serves small pages from a local server; open() makes the view,
 * waits for its load and clears the recorded events, so a test sees only what follows. js() sends
 * scripts into the page, while calls, clicks and loads come back to the listener as strings. Most
 * effects arrive later through the main loop, so tests pump until a condition holds before they
 * compare. The drawing tests add a frame whose pixels they read back.
 */
#include "WebKitTestLoop.h"
#include "OverlayFrame.h"
#include "PfTestSupport.h"
#include "WebViewTestPage.h"
#include "webkitgtk/WebKitLeakSuppressions.h"
#include "framework/Overlay.h"
#include "kestra/net/TestServer.h"
#include "pf/WebView.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace pf::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The display the CTest fixture's Xvfb opened, before GTK first looks for one.
const bool displaySet = pf::test::useFixtureDisplay();

// Shares one server, one recording listener and one view at a time among the helpers. Tests make
// the view through open(), or by hand where the load is expected to fail or the page comes from
// the bundle.
class WebKitPageTest : public WebViewFixture {
protected:
    void SetUp() override {
        WebViewFixture::SetUp();
        if (!displaySet || !WebView::isSupported()) GTEST_SKIP() << "no display for GTK";
        // Comes after the base SetUp(), so the empty factory is the one in force when a test makes
        // its view.
        WebView::setPageFactory({});
        server.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(PAGE, "text/html");
        });
        server.server().Get("/next", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><title>Next</title></head><body>next</body></html>", "text/html");
        });
        // Runs on a server thread while the test pumps GLib, which is why slowStarted is atomic.
        // The flag is set before the stall, so the test can tell that the request has arrived
        // while its answer is still pending.
        server.server().Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            slowStarted = true;
            server.stallUntilReleased();
            res.set_content("<html><head><title>Slow</title></head></html>", "text/html");
        });
        server.start();
    }
    void TearDown() override {
        // GoogleTest calls this after a skipped SetUp() too, when view is still null. Otherwise
        // the view goes first, while the listener it points at is still alive.
        view.reset();
        server.stop();
        // The timeout is static and would carry over into later tests;
        // ScriptsThatTakeTooLongGiveNothing shortens it.
        WebView::setJavaScriptTimeout(5);
        WebViewFixture::TearDown();
    }

    // Iterates GLib and ticks the overlays until done, for at most ten seconds.
    bool pumpUntil(const std::function<bool()>& done) {
        return pf::test::pumpGLibUntil(done, [] { framework::Overlay::updateAll(1.0f / 60); });
    }

    // Compares whole strings, so "loaded true Served" is found only with exactly that title.
    bool hasEvent(const std::string& event) const {
        return std::find(listener.events.begin(), listener.events.end(), event) != listener.events.end();
    }

    // Replaces any view from before and returns once a page with the given title has loaded.
    // Clearing the events at the end lets tests compare the whole list with ElementsAre.
    void open(const std::string& path, const char* title = "Served") {
        view = std::make_unique<WebView>(0, 0, 200, 100, false);
        view->setListener(&listener);
        view->loadPage(server.url(path));
        ASSERT_TRUE(pumpUntil([&] { return hasEvent(std::string("loaded true ") + title); }));
        listener.events.clear();
    }

    std::string js(const std::string& script) { return view->executeJavaScript(script).value_or("<none>"); }

    // The page defines its visibility handler before the bridge is injected; the whole page is a link.
    static constexpr const char* PAGE =
        "<html><head><title>Served</title><script>"
        "var Veltra = {Platform: {WebView: {onVisibilityChanged: function(v) { seen += v + ','; }}}};"
        "var seen = '';"
        "</script></head>"
        "<body style='margin:0;background:#ff0000'>"
        "<a href='/next' style='display:block;width:200px;height:100px'>link</a></body></html>";

    net::test::TestServer server;
    std::atomic<bool> slowStarted{false};
    RecordingListener listener;
    std::unique_ptr<WebView> view;
};

TEST_F(WebKitPageTest, ServedPageGetsTheBridgeAndKeepsItsOwnHandler) {
    open("/page");
    EXPECT_EQ(js("typeof callNativeFunction + ' ' + typeof callWebViewFunction"), "function function");
    // PAGE defines Veltra without a version, so the bridge must have added to the page's object;
    // the next check shows that the page's handler is still in it.
    EXPECT_EQ(js("Veltra.Platform.WebView.version"), "1");
    EXPECT_EQ(js("typeof Veltra.Platform.WebView.onVisibilityChanged"), "function");
    EXPECT_EQ(js("6 * 7"), "42");
    // An undefined result and a thrown error look the same to the caller: no value.
    EXPECT_EQ(view->executeJavaScript("undefined"), std::nullopt);
    EXPECT_EQ(view->executeJavaScript("throw new Error('x')"), std::nullopt);

    // The second show() changes nothing on screen but is still reported, hence true twice before
    // false.
    view->show();
    view->show();
    view->hide();
    // The handler runs later, from the page's own event loop.
    ASSERT_TRUE(pumpUntil([&] { return js("seen") == "true,true,false,"; }));

    // The effect is polled for, since nothing here promises that the script has run when the call
    // returns.
    view->asyncExecuteJavaScript("document.title = 'Later';");
    ASSERT_TRUE(pumpUntil([&] { return js("document.title") == "Later"; }));
}

TEST_F(WebKitPageTest, PageCallsReachTheListenerAndTheWebView) {
    open("/page");
    // Quotes, a comma and a space must reach the listener character for character.
    js("callNativeFunction('buy(\"sword\", 3)')");
    ASSERT_TRUE(pumpUntil([&] { return !listener.events.empty(); }));
    EXPECT_THAT(listener.events, ElementsAre("call buy(\"sword\", 3)"));

    view->show();
    ASSERT_TRUE(pumpUntil([&] { return js("seen") == "true,"; }));
    // The page hides its own view here, and the false it then receives shows that the call took
    // effect.
    js("Veltra.Platform.WebView.hide()");
    ASSERT_TRUE(pumpUntil([&] { return js("seen") == "true,false,"; }));
}

TEST_F(WebKitPageTest, CallsFromAPageTheGameDidNotLoadAreDropped) {
    open("/page");
    LogCapture log;
    // Same server, another origin.
    js("location.href = '" + server.url("localhost", "/page") + "'");
    // The move to the other origin is still reported as a load; only calls from there are refused.
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("loaded true Served"); }));
    js("callNativeFunction('steal()')");
    // The warning proves that the call arrived and was refused. Without this wait, the list below
    // could be right merely because the call was still on its way.
    ASSERT_TRUE(pumpUntil([&] { return log.has(lang::log::WARNING, "which the game did not load"); }));
    EXPECT_THAT(listener.events, ElementsAre("loaded true Served"));
}

TEST_F(WebKitPageTest, EventsWaitWhileAScriptIsAwaited) {
    open("/page");
    // The call's navigation reaches us while the page still works on the script.
    bool inside = true;
    // Records whether a call was delivered while executeJavaScript() had not yet returned, which
    // would re-enter the listener in the middle of js().
    struct Probe : RecordingListener {
        bool* inside = nullptr;
        bool sawInside = false;
        void onWebViewCallFromJavaScript(const std::string& message, WebView* v) override {
            sawInside = sawInside || *inside;
            RecordingListener::onWebViewCallFromJavaScript(message, v);
        }
    } probe;
    probe.inside = &inside;
    view->setListener(&probe);
    // The call goes out first and the script then spins for 300 ms, giving the message time to
    // arrive ahead of the result.
    EXPECT_EQ(js("callNativeFunction('early()'); var t = Date.now(); while (Date.now() - t < 300) {} 'done'"),
              "done");
    // From here on delivery is allowed, and the message held back must still come, exactly once.
    inside = false;
    ASSERT_TRUE(pumpUntil([&] { return !probe.events.empty(); }));
    EXPECT_FALSE(probe.sawInside);
    EXPECT_THAT(probe.events, ElementsAre("call early()"));
}

TEST_F(WebKitPageTest, ScriptsThatTakeTooLongGiveNothing) {
    open("/page");
    // The script spins for 1500 ms against a limit of 200 ms, so returning within 1400 ms means
    // the wait was given up, not completed.
    WebView::setJavaScriptTimeout(0.2);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(view->executeJavaScript("var t = Date.now(); while (Date.now() - t < 1500) {} 'late'"),
              std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
    // The page may still be spinning for about 1.3 seconds, so the next script needs the longer
    // limit. Its answer must be its own and not the belated result of the first.
    WebView::setJavaScriptTimeout(5);
    EXPECT_EQ(js("'back'"), "back");
}

TEST_F(WebKitPageTest, TouchesFollowLinksUnderTheListenersPolicy) {
    open("/page");
    const std::string next = server.url("/next");
    // The two calls make one click. The point 50, 50 lies on the link, which fills the 200 by 100
    // view.
    const auto click = [&] {
        EXPECT_TRUE(framework::Overlay::touchAll(0, 50, 50));
        EXPECT_TRUE(framework::Overlay::touchAll(2, 50, 50));
    };
    // Hidden web views and touches outside take nothing.
    EXPECT_FALSE(framework::Overlay::touchAll(0, 50, 50));
    view->show();
    EXPECT_FALSE(framework::Overlay::touchAll(0, 250, 50));

    listener.policy = WebView::DONT_LOAD_PAGE;
    click();
    ASSERT_TRUE(pumpUntil([&] { return !listener.events.empty(); }));
    EXPECT_THAT(listener.events, ElementsAre("link " + next));

    listener.events.clear();
    listener.policy = WebView::LOAD_PAGE_INTO_EXTERNAL_BROWSER;
    click();
    ASSERT_TRUE(pumpUntil([&] { return !opened.empty(); }));
    EXPECT_THAT(opened, ElementsAre(next));
    // The title shows that neither of the two policies so far moved the page.
    EXPECT_EQ(js("document.title"), "Served");

    listener.events.clear();
    // With 7 as the listener's answer the view follows the link itself.
    listener.policy = 7;
    click();
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("loaded true Next"); }));
    EXPECT_THAT(listener.events, ElementsAre("link " + next, "loaded true Next"));
}

// A link the page's own script clicks is no click of the player's: the page just goes there.
TEST_F(WebKitPageTest, ALinkAScriptClicksIsNotTheListeners) {
    open("/page");
    view->show();
    // Were the listener asked, this policy would send the link to the browser and opened would not
    // stay empty.
    listener.policy = WebView::LOAD_PAGE_INTO_EXTERNAL_BROWSER;
    // Scripts run from outside count as gestures, and what they start over a second later no longer does.
    js("setTimeout(function () { document.querySelector('a').click(); }, 1100); 'ok'");
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("loaded true Next"); }));
    EXPECT_THAT(listener.events, ElementsAre("loaded true Next"));
    EXPECT_TRUE(opened.empty());
}

TEST_F(WebKitPageTest, FailedAndCancelledLoads) {
    // Starting and stopping a second server yields an address at which nothing answers any more.
    net::test::TestServer closed;
    closed.start();
    const std::string gone = closed.url("/");
    closed.stop();
    view = std::make_unique<WebView>(0, 0, 100, 100, true);
    view->setListener(&listener);
    view->loadPage(gone);
    ASSERT_TRUE(pumpUntil([&] { return !listener.events.empty(); }));
    EXPECT_THAT(listener.events, ElementsAre("loaded false "));

    // A newer load takes over from a slow one: the first counts as done, with the page still there.
    listener.events.clear();
    view->loadPage(server.url("/slow"));
    // The first request has to be under way, otherwise the second load would have nothing to take
    // over from.
    ASSERT_TRUE(pumpUntil([&] { return slowStarted.load(); }));
    view->loadPage(server.url("/next"));
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("loaded true Next"); }));
    // Released only after /next has loaded, so the slow answer cannot win the race.
    server.released = true;
    // The title of the superseded load is empty because only the failed load came before it in
    // this view.
    EXPECT_THAT(listener.events, ElementsAre("loaded true ", "loaded true Next"));
}

TEST_F(WebKitPageTest, BundlePagesLoadWithTheirFolderAsBase) {
    writeFile(bundle + "web/help/index.html",
              "<html><head><title>Help</title><script src='help.js'></script></head><body></body></html>");
    // The page names help.js by a relative path, so fromFile exists only if the page's folder is
    // the base.
    writeFile(bundle + "web/help/help.js", "var fromFile = 'yes';");
    view = std::make_unique<WebView>(0, 0, 100, 100, false);
    view->setListener(&listener);
    view->loadLocalPage("web/help/index.html");
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("loaded true Help"); }));
    EXPECT_EQ(js("fromFile"), "yes");
    // A bundle page counts as loaded by the game, so its calls are not dropped.
    js("callNativeFunction('local()')");
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("call local()"); }));
}

// Deletes its web view from inside the notification named.
class DeletingListener : public RecordingListener {
public:
    // Holds a reference to the test's own pointer, so the test sees view become null when the
    // listener resets it.
    DeletingListener(std::unique_ptr<WebView>& owner, std::string when)
        : owner(owner), when(std::move(when)) {}
    void onWebViewPageLoaded(bool success, const std::string& title, WebView* view) override {
        RecordingListener::onWebViewPageLoaded(success, title, view);
        // The base class has recorded the event by now; after the reset, view must not be used.
        // The title check limits the deletion to the page the test moves to.
        if (when == "loaded" && title == "Next") owner.reset();
    }
    int onWebViewLinkClicked(const std::string& url, WebView* view) override {
        RecordingListener::onWebViewLinkClicked(url, view);
        if (when == "link") owner.reset();
        // The answer is given after the view is gone, so the caller may not touch the view when it
        // gets it.
        return WebView::LOAD_PAGE_INTO_WEBVIEW;
    }
    void onWebViewCallFromJavaScript(const std::string& message, WebView* view) override {
        RecordingListener::onWebViewCallFromJavaScript(message, view);
        if (when == "call") owner.reset();
    }

    std::unique_ptr<WebView>& owner;
    std::string when;
};

TEST_F(WebKitPageTest, ListenersMayDeleteTheirWebViewInsideAnyNotification) {
    for (const char* when : {"loaded", "link", "call"}) {
        open("/page");
        DeletingListener deleting(view, when);
        view->setListener(&deleting);
        view->show();
        const std::string w = when;
        if (w == "loaded") js("location.href = '/next'");
        if (w == "link") framework::Overlay::touchAll(0, 50, 50), framework::Overlay::touchAll(2, 50, 50);
        if (w == "call") js("callNativeFunction('bye()')");
        ASSERT_TRUE(pumpUntil([&] { return view == nullptr; })) << when;
        // Whatever WebKit still had to say about it goes nowhere.
        open("/next", "Next");
    }
}

// Adds a small frame into which the overlays are drawn, so that position and fade can be checked
// by colour.
class WebKitDrawingTest : public WebKitPageTest {
protected:
    // Blue where no web view draws.
    std::vector<uint8_t> frame() {
        // Clearing before each draw keeps pixels of an earlier frame from passing for the current
        // one.
        gr::gles2::gl().ClearColor(0, 0, 1, 1);
        gr::gles2::gl().Clear(GL_COLOR_BUFFER_BIT);
        return screen.draw(2);
    }
    std::array<int, 3> at(const std::vector<uint8_t>& rgba, int x, int y) const {
        return screen.at(rgba, x, y);
    }
    void capture(const std::vector<uint8_t>& rgba, const std::string& path) const {
        screen.capture(rgba, path);
    }

    OverlayFrame screen{64, 48};
};

TEST_F(WebKitDrawingTest, ThePageIsDrawnAtItsRectangleWithItsFade) {
    // The same factor that frame() passes to draw().
    DeviceInfo::setScreenScale(2);
    writeFile(bundle + "red.html",
              "<html><head><title>Red</title></head><body style='margin:0;background:#ff0000'>"
              "<div style='width:8px;height:8px;background:#00ff00'></div></body></html>");
    // The view spans x 8 to 48 and y 8 to 32, and its green square 8 to 16 both ways. So 10, 10 is
    // green and 30, 25 red, while 4, 4 and 50, 20 and 30, 34 lie outside and stay blue.
    view = std::make_unique<WebView>(8, 8, 40, 24, false);
    view->setListener(&listener);
    view->loadLocalPage("red.html");
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("loaded true Red"); }));
    // Nothing is drawn until shown.
    EXPECT_EQ(at(frame(), 20, 20), (std::array<int, 3>{0, 0, 255}));

    view->show();
    // Pure red needs the page's picture to have arrived and any fade to be over; pumpUntil() moves
    // both along.
    ASSERT_TRUE(pumpUntil([&] { return at(frame(), 30, 25) == (std::array<int, 3>{255, 0, 0}); }));
    const std::vector<uint8_t> shown = frame();
    capture(shown, ::testing::TempDir() + "webview-shown.png");
    EXPECT_EQ(at(shown, 10, 10), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(at(shown, 4, 4), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(at(shown, 50, 20), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(at(shown, 30, 34), (std::array<int, 3>{0, 0, 255}));

    // Hidden at once, shown again over half a second of the shell's clock.
    view->hide();
    EXPECT_EQ(at(frame(), 30, 25), (std::array<int, 3>{0, 0, 255}));
    view->show();
    // Half of the half second: red 255 * 0.5 gives about 128, over blue at about 127. The overlays
    // are ticked directly here, so no time passes beyond what the test adds.
    framework::Overlay::updateAll(0.25f);
    const std::vector<uint8_t> fading = frame();
    capture(fading, ::testing::TempDir() + "webview-fading.png");
    EXPECT_NEAR(at(fading, 30, 25)[0], 128, 3);
    EXPECT_NEAR(at(fading, 30, 25)[2], 127, 3);
    framework::Overlay::updateAll(0.25f);
    EXPECT_EQ(at(frame(), 30, 25), (std::array<int, 3>{255, 0, 0}));

    view->hide();
    EXPECT_EQ(at(frame(), 30, 25), (std::array<int, 3>{0, 0, 255}));
}

} // namespace
} // namespace pf::test
