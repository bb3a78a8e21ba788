/*
 * Tests WebView against a test page that records loads, scripts, fades and frames. The tests play
 * the browser by calling the page's delegate, whose shouldStartLoad answer says whether a
 * navigation goes ahead. Navigations starting with js-call: are messages for the listener and
 * those with wv-call: show or hide the view; both are always cancelled. Other navigations load,
 * unless a clicked link is put to the listener and its policy says otherwise.
 */
#include "PfTestSupport.h"
#include "WebViewTestPage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pf::test {
namespace {

using ::testing::ElementsAre;

// The script that lets a page send messages: adding an iframe with a js-call: address starts a
// navigation, which the delegate catches. Tests compare it as a whole, so even the double spaces
// count.
const char* const LUA_INTERFACE =
    "function callNativeFunction(message) {  var iframe = document.createElement('IFRAME');  "
    "iframe.setAttribute('src', 'js-call:' + message);  document.documentElement.appendChild(iframe);  "
    "iframe.parentNode.removeChild(iframe);  iframe = null;};";

// The same trick with wv-call:, followed by the output of the interface builder for
// Veltra.Platform.WebView with show and hide.
const char* const NATIVE_INTERFACE =
    "function callWebViewFunction(functionName) {  var iframe = document.createElement('IFRAME');  "
    "iframe.setAttribute('src', 'wv-call:' + functionName);  document.documentElement.appendChild(iframe);  "
    "iframe.parentNode.removeChild(iframe);  iframe = null;};"
    "if (typeof(Veltra) == 'undefined') { Veltra = {}; };\n"
    "if (typeof(Veltra.Platform) == 'undefined') { Veltra.Platform = {}; };\n"
    "if (typeof(Veltra.Platform.WebView) == 'undefined') { Veltra.Platform.WebView = {}; };\n"
    "Veltra.Platform.WebView.version = 1;\n"
    "Veltra.Platform.WebView.show = function() { callWebViewFunction('Veltra.Platform.WebView.show');};\n"
    "Veltra.Platform.WebView.hide = function() { callWebViewFunction('Veltra.Platform.WebView.hide');};\n";

// The script expected when visibility changes. The typeof test spares pages that define no
// handler, and setTimeout lets the call run after the current script work.
std::string visibility(const char* value) {
    return std::string(
               "function webViewAsyncExecute() {if (typeof Veltra.Platform.WebView.onVisibilityChanged === "
               "'function') {Veltra.Platform.WebView.onVisibilityChanged(") +
           value + ");}}; setTimeout(webViewAsyncExecute, 0);";
}

class WebViewTest : public WebViewFixture {
protected:
    void SetUp() override {
        WebViewFixture::SetUp();
        view = std::make_unique<WebView>(10, 20, 300, 200, false);
        view->setListener(&listener);
    }
    // The view goes while the listener it points to is still alive, and before the base fixture is
    // taken down.
    void TearDown() override {
        view.reset();
        WebViewFixture::TearDown();
    }

    // Acts as the browser asking about a navigation; true means that the page would load it.
    bool navigate(const std::string& url, bool linkClicked = false) {
        return page().delegate->shouldStartLoad(url, linkClicked);
    }

    std::unique_ptr<WebView> view;
    RecordingListener listener;
};

// Each level is created if missing before the next one hangs on it, so "a.b.c" gives three guards,
// shortest first. The version comes next and the functions last.
TEST(WebViewInterfaceTest, BuildsEachLevelTheVersionAndTheFunctions) {
    EXPECT_EQ(buildJavaScriptInterface("a.b.c", {"f", "g"}, 3),
              "if (typeof(a) == 'undefined') { a = {}; };\n"
              "if (typeof(a.b) == 'undefined') { a.b = {}; };\n"
              "if (typeof(a.b.c) == 'undefined') { a.b.c = {}; };\n"
              "a.b.c.version = 3;\n"
              "a.b.c.f = function() { callWebViewFunction('a.b.c.f');};\n"
              "a.b.c.g = function() { callWebViewFunction('a.b.c.g');};\n");
    // Every dot separates, an empty part counts, braces in names are text.
    EXPECT_EQ(buildJavaScriptInterface("x..{0}", {}, 12),
              "if (typeof(x) == 'undefined') { x = {}; };\n"
              "if (typeof(x.) == 'undefined') { x. = {}; };\n"
              "if (typeof(x..{0}) == 'undefined') { x..{0} = {}; };\n"
              "x..{0}.version = 12;\n");
}

TEST_F(WebViewTest, StartsInvisibleAndShowFadesInEachTime) {
    EXPECT_EQ(page().alpha, 0);
    // The last argument of the constructor, false in the fixture, reaches the page as its
    // transparency.
    EXPECT_TRUE(transparentPages.back() == false);
    view->show();
    view->show();
    view->hide();
    EXPECT_EQ(page().fronts, 2);
    // Showing a visible view is not skipped: it fades in and moves to the front again. Hiding uses
    // a fade of 0.
    EXPECT_THAT(page().fades, ElementsAre(0.5f, 0.5f, 0.0f));
    EXPECT_EQ(page().alpha, 0);
    EXPECT_THAT(page().ran, ElementsAre(visibility("true"), visibility("true"), visibility("false")));
}

TEST_F(WebViewTest, FinishedLoadsInjectBothScriptsThenReportTheTitle) {
    page().answers["document.title"] = "Welcome";
    page().delegate->didFinishLoad();
    EXPECT_THAT(page().ran, ElementsAre(LUA_INTERFACE, NATIVE_INTERFACE));
    EXPECT_THAT(page().evaluated, ElementsAre("document.title"));
    // A page without a title, a cancelled load and a failed one.
    page().answers.clear();
    page().delegate->didFinishLoad();
    page().answers["document.title"] = "Still here";
    // A cancelled load counts as loaded and still reports the title; a real failure reports false
    // with an empty title.
    page().delegate->didFailLoad(true);
    page().delegate->didFailLoad(false);
    EXPECT_THAT(listener.events, ElementsAre("loaded true Welcome", "loaded true ", "loaded true Still here",
                                             "loaded false "));
}

TEST_F(WebViewTest, LoadsWithoutAListenerStillInject) {
    WebView bare(0, 0, 10, 10, true);
    EXPECT_EQ(bare.getListener(), nullptr);
    // The page now belongs to the web view made last, so this reaches the bare one.
    page().delegate->didFinishLoad();
    page().delegate->didFailLoad(false);
    // Both scripts come from the finished load; the failed one injects none. With nobody to tell,
    // the title is not even asked for.
    EXPECT_EQ(page().ran.size(), 2u);
    EXPECT_TRUE(page().evaluated.empty());
}

TEST_F(WebViewTest, NullListenerKeepsTheCurrentOne) {
    view->setListener(nullptr);
    EXPECT_EQ(view->getListener(), &listener);
    // The listener was told its web view when it was set, and a null listener later does not undo
    // that.
    EXPECT_EQ(listener.webView, view.get());
}

TEST_F(WebViewTest, PageCallsAreDecodedAndNeverLoaded) {
    // Messages are taken from pages the game loaded, so one has to be loaded before any call can
    // get through.
    view->loadPage("http://127.0.0.1:8080/page.html");
    struct Case {
        const char* url;
        const char* event; // nullptr: dropped
    };
    // The part after the prefix is percent-decoded and must then be valid UTF-8. A broken escape
    // or bad bytes drop the whole message, while an empty message is delivered.
    const Case cases[] = {
        {"js-call:hello", "call hello"},
        {"js-call:say(%22a%20b%22,%202)", "call say(\"a b\", 2)"},
        {"js-call:%C3%A9t%C3%A9", "call \xC3\xA9t\xC3\xA9"},
        {"js-call:", "call "},
        {"js-call:bad%2", nullptr},
        {"js-call:bad%zz", nullptr},
        {"js-call:%FF%FE", nullptr},
        {"js-call:%C3", nullptr},
    };
    for (const Case& c : cases) {
        listener.events.clear();
        EXPECT_FALSE(navigate(c.url)) << c.url;
        if (c.event)
            EXPECT_THAT(listener.events, ElementsAre(c.event)) << c.url;
        else
            EXPECT_TRUE(listener.events.empty()) << c.url;
    }
    // A NUL byte travels as part of the message.
    listener.events.clear();
    EXPECT_FALSE(navigate("js-call:a%00b"));
    ASSERT_EQ(listener.events.size(), 1u);
    // The length 8 covers "call " and the three bytes after it; without it the literal would end
    // at its NUL.
    EXPECT_EQ(listener.events[0], std::string("call a\0b", 8));
}

TEST_F(WebViewTest, PageCallsWithoutAListenerAreStillCancelled) {
    WebView bare(0, 0, 10, 10, true);
    bare.loadPage("http://127.0.0.1/");
    EXPECT_FALSE(page().delegate->shouldStartLoad("js-call:hello", false));
    // The call must not wander to the listener of the other web view either.
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(WebViewTest, OnlyPagesTheGameLoadedReachTheListener) {
    LogCapture log;
    view->loadPage("https://Games.Example.com:443/start");
    struct Case {
        const char* pageURL;
        bool reaches;
    };
    // A page counts as the game's when scheme, host and port match those of the loaded address.
    // Host case is ignored and a missing port means the default, so https with :443 is the same
    // place, but http or port 8443 is not.
    const Case cases[] = {
        {"https://games.example.com/other/page", true},
        {"https://games.example.com:443/x", true},
        {"http://games.example.com/x", false},
        {"https://games.example.com:8443/x", false},
        {"https://evil.example.com/x", false},
        {"file:///etc/passwd", false},
        {"about:blank", false},
        {"", false},
    };
    for (const Case& c : cases) {
        listener.events.clear();
        // Moves the page elsewhere without the game asking for it, as following a link would.
        page().url = c.pageURL;
        EXPECT_FALSE(navigate("js-call:ping()"));
        EXPECT_EQ(listener.events.size(), c.reaches ? 1u : 0u) << c.pageURL;
    }
    EXPECT_TRUE(log.has(lang::log::WARNING, "evil.example.com"));
    // Pages of the bundle are the game's own.
    writeFile(bundle + "web/index.html", "<html></html>");
    view->loadLocalPage("web/index.html");
    listener.events.clear();
    EXPECT_FALSE(navigate("js-call:ping()"));
    EXPECT_EQ(listener.events.size(), 1u);
}

TEST_F(WebViewTest, WebViewCallsShowAndHideByTheirFullNamesOnly) {
    EXPECT_FALSE(navigate("wv-call:Veltra.Platform.WebView.show"));
    EXPECT_EQ(page().alpha, 1);
    EXPECT_FALSE(navigate("wv-call:Veltra.Platform.WebView.hide"));
    EXPECT_EQ(page().alpha, 0);
    // The name must match exactly: a trailing space, a short name or an unknown function does
    // nothing, yet the navigation is still cancelled.
    for (const char* other : {"wv-call:Veltra.Platform.WebView.show%20", "wv-call:show",
                              "wv-call:Veltra.Platform.WebView.close", "wv-call:"})
        EXPECT_FALSE(navigate(other)) << other;
    EXPECT_THAT(page().ran, ElementsAre(visibility("true"), visibility("false")));
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(WebViewTest, OtherNavigationsLoadAndShortURLsAreOrdinary) {
    // This and the next address stop short of the full prefix with its colon, so they load like
    // any other.
    EXPECT_TRUE(navigate("js-cal"));
    EXPECT_TRUE(navigate("wv-call"));
    EXPECT_TRUE(navigate("http://127.0.0.1/a"));
    EXPECT_TRUE(listener.events.empty());
    EXPECT_TRUE(navigate("x:y", true));
    EXPECT_THAT(listener.events, ElementsAre("link x:y"));
}

TEST_F(WebViewTest, LinkPolicies) {
    struct Case {
        int policy;
        bool loads;
        const char* url;
        std::vector<std::string> opened;
    };
    // For the external browser the web view's own load is cancelled in each case, but the address
    // is handed on just for http and https, in upper or lower case. Unknown policies such as 7 or
    // -1 load the page.
    const Case cases[] = {
        {WebView::DONT_LOAD_PAGE, false, "http://127.0.0.1/a", {}},
        {WebView::LOAD_PAGE_INTO_WEBVIEW, true, "http://127.0.0.1/b", {}},
        {WebView::LOAD_PAGE_INTO_EXTERNAL_BROWSER, false, "https://example.com/c", {"https://example.com/c"}},
        {WebView::LOAD_PAGE_INTO_EXTERNAL_BROWSER, false, "HTTP://example.com/d", {"HTTP://example.com/d"}},
        // Only web addresses go to the system.
        {WebView::LOAD_PAGE_INTO_EXTERNAL_BROWSER, false, "file:///etc/passwd", {}},
        {WebView::LOAD_PAGE_INTO_EXTERNAL_BROWSER, false, "mailto:a@example.com", {}},
        {7, true, "http://127.0.0.1/e", {}},
        {-1, true, "http://127.0.0.1/f", {}},
    };
    for (const Case& c : cases) {
        opened.clear();
        listener.events.clear();
        listener.policy = c.policy;
        EXPECT_EQ(navigate(c.url, true), c.loads) << c.policy << " " << c.url;
        EXPECT_EQ(opened, c.opened) << c.url;
        EXPECT_THAT(listener.events, ElementsAre(std::string("link ") + c.url));
    }
    // Loads that no link started are never asked about.
    listener.events.clear();
    // The strictest policy shows that the listener was not consulted: the load goes ahead all the
    // same.
    listener.policy = WebView::DONT_LOAD_PAGE;
    EXPECT_TRUE(navigate("http://127.0.0.1/g", false));
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(WebViewTest, LinksWithoutAListenerLoad) {
    WebView bare(0, 0, 10, 10, true);
    // With no one to ask for a policy, a clicked link loads.
    EXPECT_TRUE(page().delegate->shouldStartLoad("http://127.0.0.1/", true));
}

TEST_F(WebViewTest, PixelsArePointsOnTheScreensScale) {
    // At scale 2 each pixel value is halved, so x 100 becomes 50 points.
    DeviceInfo::setScreenScale(2);
    WebView scaled(100, 50, 400, 300, true);
    TestPage& p = page();
    EXPECT_FLOAT_EQ(p.frame.x, 50);
    EXPECT_FLOAT_EQ(p.frame.y, 25);
    EXPECT_FLOAT_EQ(p.frame.width, 200);
    EXPECT_FLOAT_EQ(p.frame.height, 150);
    scaled.setPosition(7, 9);
    // Halves are kept and not rounded: 7 pixels are 3.5 points. Moving leaves the size alone, and
    // resizing leaves the position alone.
    EXPECT_FLOAT_EQ(p.frame.x, 3.5f);
    EXPECT_FLOAT_EQ(p.frame.y, 4.5f);
    EXPECT_FLOAT_EQ(p.frame.width, 200);
    scaled.setSize(64, 32);
    EXPECT_FLOAT_EQ(p.frame.x, 3.5f);
    EXPECT_FLOAT_EQ(p.frame.width, 32);
    EXPECT_FLOAT_EQ(p.frame.height, 16);
}

TEST_F(WebViewTest, LocalPagesLoadFromTheBundleWithTheirOwnURLAsBase) {
    writeFile(bundle + "web/help/page.html", "<html><title>Help</title></html>");
    writeFile(bundle + "top.html", "<p>top</p>");
    writeFile(bundle + "web/README", "plain");
    writeFile(bundle + "web/bad.html", "\xff\xfe<html>");
    struct Case {
        const char* path;
        const char* html; // nullptr: nothing loads
        const char* file;
    };
    // A file needs no extension. A missing file, a directory, an empty path or content that is not
    // UTF-8 loads nothing.
    const Case cases[] = {
        {"web/help/page.html", "<html><title>Help</title></html>", "web/help/page.html"},
        {"top.html", "<p>top</p>", "top.html"},
        {"web/README", "plain", "web/README"},
        {"web/help/missing.html", nullptr, nullptr},
        {"web/help", nullptr, nullptr},
        {"web/bad.html", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    // The base address is expected as an absolute path without dot parts; the bundle path ends in
    // a slash, which normalising keeps.
    const std::string root = std::filesystem::absolute(bundle).lexically_normal().string();
    for (const Case& c : cases) {
        page().loads.clear();
        page().html.clear();
        view->loadLocalPage(c.path);
        if (!c.html) {
            EXPECT_TRUE(page().loads.empty()) << c.path;
            continue;
        }
        EXPECT_EQ(page().html, c.html);
        // With the page's own address as base, relative links inside it resolve next to the file.
        EXPECT_THAT(page().loads, ElementsAre("file://" + root + c.file));
    }
}

TEST_F(WebViewTest, RemotePagesReloadsAndScriptsGoToThePage) {
    view->loadPage("http://127.0.0.1:1/x");
    view->reloadPage();
    // A reload is a request of its own and does not show up as a second load.
    EXPECT_THAT(page().loads, ElementsAre("http://127.0.0.1:1/x"));
    EXPECT_EQ(page().reloads, 1);
    page().answers["1+1"] = "2";
    EXPECT_EQ(view->executeJavaScript("1+1"), "2");
    // A script without a result gives nullopt here, which is distinct from an empty text.
    EXPECT_EQ(view->executeJavaScript("undefined"), std::nullopt);
    // The braces in the script must come through as they are and not be taken for a format
    // placeholder.
    view->asyncExecuteJavaScript("go({0})");
    EXPECT_THAT(page().ran,
                ElementsAre("function webViewAsyncExecute() {go({0})}; setTimeout(webViewAsyncExecute, 0);"));
}

// A listener that deletes its web view from inside a notification.
class DeletingListener : public WebViewListener {
public:
    explicit DeletingListener(std::unique_ptr<WebView>& owner) : owner(owner) {}
    void onWebViewPageLoaded(bool, const std::string&, WebView*) override { owner.reset(); }
    // The web view is already destroyed when this answer is returned, so the caller has to act on
    // it without touching the view.
    int onWebViewLinkClicked(const std::string&, WebView*) override {
        owner.reset();
        return WebView::LOAD_PAGE_INTO_EXTERNAL_BROWSER;
    }
    void onWebViewCallFromJavaScript(const std::string&, WebView*) override { owner.reset(); }

    // A reference to the test's own pointer, so that the test can see it become null.
    std::unique_ptr<WebView>& owner;
};

TEST_F(WebViewTest, ListenersMayDeleteTheirWebView) {
    // Kind 0 deletes in the page-loaded notice, 1 in the link question and 2 in a call from the
    // page.
    for (int kind = 0; kind < 3; ++kind) {
        auto owned = std::make_unique<WebView>(0, 0, 10, 10, true);
        DeletingListener deleting(owned);
        owned->setListener(&deleting);
        owned->loadPage("http://127.0.0.1/");
        // Taken before the event, since the page and its view are gone once the listener has run.
        WebViewPageDelegate* delegate = page().delegate;
        if (kind == 0) {
            delegate->didFinishLoad();
        } else {
            const char* url = kind == 1 ? "http://127.0.0.1/x" : "js-call:x()";
            EXPECT_FALSE(delegate->shouldStartLoad(url, kind == 1));
        }
        EXPECT_EQ(owned, nullptr);
    }
    // The one address comes from the link round: it was still opened after the listener had
    // deleted the view.
    EXPECT_THAT(opened, ElementsAre("http://127.0.0.1/x"));
}

} // namespace
} // namespace pf::test
