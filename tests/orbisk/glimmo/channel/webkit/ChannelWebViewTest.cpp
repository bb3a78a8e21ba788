/*
 * Tests ChannelWebView alone against a small page on a local server, with no ChannelView above it.
 * Calls made on the view are recorded by the page as text and read back through script, while load
 * reports, links and page calls land in a listener that records them too. The tests cover how
 * arguments are written into script, which page may talk to the native side, and what happens
 * without a listener or after a redirect. Page and view run asynchronously, so results are polled
 * while GLib and engine frames are pumped.
 */
#include "glimmo/channel/ChannelWebView.h"
#include "CoreTestSupport.h"
#include "glimmo/channel/ChannelConfig.h"
#include "glimmo/channel/ChannelModel.h"
#include "kestra/net/TestServer.h"
#include "webkitgtk/WebKitLeakSuppressions.h"
#include "webkitgtk/WebKitTestLoop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace glimmotv {
namespace {

const bool displayReady = pf::test::useFixtureDisplay();

struct Recorder : ChannelWebViewListener {
    void onPageLoaded(bool success) override { events.push_back(success ? "loaded true" : "loaded false"); }
    int onLinkClicked(const std::string& url) override {
        events.push_back(std::string("link ").append(url));
        // Links are recorded but refused, so a click cannot take the view away from the page under
        // test.
        return pf::WebView::DONT_LOAD_PAGE;
    }
    void onJavaScriptCall(const std::string& call) override {
        events.push_back(std::string("call ").append(call));
    }
    std::vector<std::string> events;
};

// The front page's functions record what they get as one JSON text per call.
const char* const FRONT_PAGE = R"(<html><head><script>
window.calls = [];
function rec(name) { return function () { calls.push(name + JSON.stringify(Array.prototype.slice.call(arguments))); }; }
window.Veltra = window.Veltra || {};
Veltra.Front = { Channel: { API: {
  onVideoWatched: rec('onVideoWatched'), onVideoPlayerError: rec('onVideoPlayerError'),
  onAccessTokenUpdated: rec('onAccessTokenUpdated'), onActivated: rec('onActivated'),
  openChannel: rec('openChannel'), onBackKeyUp: rec('onBackKeyUp'), show: rec('show'), dim: rec('dim'),
  reloadData: rec('reloadData'), showBackButton: rec('showBackButton'),
  v2: { openDefaultView: rec('openDefaultView'), onInitialized: rec('onInitialized') } } } };
</script></head><body>front</body></html>)";

class ChannelWebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!displayReady || !pf::WebView::isSupported()) GTEST_SKIP() << "no display for GTK";
        server.server().Get("/front", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(FRONT_PAGE, "text/html");
        });
        server.server().Get("/old", [this](const httplib::Request&, httplib::Response& res) {
            // The address is built when /old is requested, not here, since the server has not been
            // started yet.
            res.set_redirect(server.url("/front"));
        });
        server.start();
    }
    void TearDown() override {
        // The view goes first, so that no page is still talking to the server when it stops.
        view.reset();
        server.stop();
    }
    static bool pumpUntil(const std::function<bool()>& done) {
        return pf::test::pumpGLibUntil(done, [] { nbx::test::frame(1.0f / 60); });
    }
    // Whatever url is opened, the view is told that /front is its front page, and that is what
    // later decides who may call and receive the token.
    void open(const std::string& url, ChannelWebViewListener* listener) {
        view = new ChannelWebView(0, 0, 320, 480, listener, server.url("/front"));
        view->loadUrl(url);
        // typeof gives "object" for an array, so this holds once the page's own script has run.
        // The load report can come later, hence the second wait; after it, "loaded true" is
        // already in the list when a test begins.
        ASSERT_TRUE(pumpUntil([&] { return js("typeof calls") == "object"; }));
        if (listener) {
            ASSERT_TRUE(pumpUntil([&] { return !recorder.events.empty(); }));
        }
    }
    std::string js(const std::string& script) {
        return view->getWebView()->executeJavaScript(script).value_or("<none>");
    }
    // Polls, because a script's effect may show only some frames later; it returns false if the
    // value never appears.
    bool becomes(const std::string& script, const std::string& expected) {
        return pumpUntil([&] { return js(script) == expected; });
    }

    net::test::TestServer server;
    Recorder recorder;
    lang::Ptr<ChannelWebView> view;
};

TEST_F(ChannelWebViewTest, PageCallsArriveAsThePageExpectsThem) {
    open(server.url("/front"), &recorder);
    EXPECT_EQ(recorder.events, std::vector<std::string>{"loaded true"});
    // A quote, a backslash and a newline would each break a script string literal if they were
    // passed on unescaped.
    const std::string odd = "a\"b\\c\n";
    view->onVideoWatched(odd, true);
    view->onVideoWatched("v2", false);
    view->onVideoPlayerError(6);
    view->onAccessTokenUpdated(odd);
    view->onActivated(true);
    view->onActivated(false);
    view->openChannel("c\"1", "g1");
    view->openDefaultView("g2");
    view->onBackKeyUp();
    view->showPage();
    view->dim();
    view->reloadData();
    view->showBackButton();
    // One entry for each of the 13 calls above. Waiting for the full count keeps the loop below
    // from reading entries that have not arrived.
    ASSERT_TRUE(pumpUntil([&] { return js("calls.length") == "13"; }));
    // The flag of onVideoWatched reaches the page as 1 or 0, while that of onActivated stays true
    // or false; the page sees different types.
    const std::vector<std::string> expected = {
        R"(onVideoWatched["a\"b\\c\n",1])",
        R"(onVideoWatched["v2",0])",
        R"(onVideoPlayerError[6])",
        R"(onAccessTokenUpdated["a\"b\\c\n"])",
        R"(onActivated[true])",
        R"(onActivated[false])",
        R"(openChannel[{"channelId":"c\"1","groupId":"g1"}])",
        R"(openDefaultView[{"groupId":"g2"}])",
        "onBackKeyUp[]",
        "show[]",
        "dim[]",
        "reloadData[]",
        "showBackButton[]",
    };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(js(std::string("calls[").append(std::to_string(i)).append("]")), expected[i]) << i;
}

TEST_F(ChannelWebViewTest, StartUpDataReachesTheFrontPage) {
    open(server.url("/front"), &recorder);
    ChannelConfig config(nullptr, nullptr, nullptr);
    ChannelModel model("");
    view->onInitialized(config, model, "1700000000", "tok\"en", "", "client", "g1");
    ASSERT_TRUE(pumpUntil([&] { return js("calls.length") == "1"; }));
    // Members come in alphabetical order, which makes an exact text comparison possible. The quote
    // inside the token must survive as \" and, with no configuration given, the url is built on
    // the default cloud base.
    EXPECT_EQ(js("calls[0]"),
              std::string(R"(onInitialized[{"accessToken":"tok\"en","clientId":"client","groupId":"g1",)")
                  .append(R"("lastOpenedTimestamp":"1700000000","platformVersion":"3.1","url":")")
                  .append(ChannelConfig::defaultCloudBase())
                  .append(R"(channel/1.2.1/","watchedVideos":{}}])"));
}

TEST_F(ChannelWebViewTest, OnlyTheFrontPageCallsAndGetsTheToken) {
    open(server.url("/front"), &recorder);
    // The page does not define callNativeFunction itself; it is supplied from the view's side.
    js("callNativeFunction('playSound(\"swipe\")')");
    ASSERT_TRUE(pumpUntil([&] { return recorder.events.size() == 2; }));
    EXPECT_EQ(recorder.events[1], "call playSound(\"swipe\")");

    // Same server, another host name: another origin.
    nbx::test::LogRecorder log;
    // Cleared first, so that the wait below is ended by the new load and not by the old report.
    recorder.events.clear();
    view->loadUrl(server.url("localhost", "/front"));
    ASSERT_TRUE(pumpUntil([&] { return !recorder.events.empty(); }));
    js("callNativeFunction('playSound(\"swipe\")')");
    ChannelConfig config(nullptr, nullptr, nullptr);
    view->onInitialized(config, ChannelModel(""), "1", "secret", "", "c", "g1");
    view->onAccessTokenUpdated("secret");
    // dim carries nothing private and is still delivered. Sent last, it also serves as a marker:
    // once it is there as the only entry, the start-up data and the token were held back and not
    // merely late.
    view->dim();
    ASSERT_TRUE(pumpUntil([&] { return js("calls.length") == "1"; }));
    EXPECT_EQ(js("calls[0]"), "dim[]");
    EXPECT_EQ(recorder.events, std::vector<std::string>{"loaded true"});
    // The refusal must leave a trace: at least one warning that mentions the front page.
    bool warned = false;
    for (const auto& r : log.records())
        warned |= r.level == lang::log::WARNING && r.message.find("front page") != std::string::npos;
    EXPECT_TRUE(warned);
}

TEST_F(ChannelWebViewTest, WithoutListenerCallsAreDroppedAndLinksNotFollowed) {
    open(server.url("/front"), nullptr);
    js("callNativeFunction('playSound(\"swipe\")')");
    // Called directly with no listener to ask, so the view has to give the refusing answer by
    // itself.
    EXPECT_EQ(view->onWebViewLinkClicked(server.url("/elsewhere"), view->getWebView()),
              pf::WebView::DONT_LOAD_PAGE);
    // The page is still the front page, and still runs scripts after its dropped call.
    EXPECT_TRUE(becomes("document.body.textContent", "front"));
}

TEST_F(ChannelWebViewTest, CurrentUrlFollowsARedirect) {
    open(server.url("/old"), &recorder);
    // The reported address is where the redirect ended, not the /old that was asked for.
    EXPECT_EQ(view->getWebView()->getCurrentUrl(), server.url("/front"));
}

} // namespace
} // namespace glimmotv
