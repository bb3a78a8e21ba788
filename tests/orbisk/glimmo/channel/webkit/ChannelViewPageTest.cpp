/*
 * Drives a real ChannelView in a WebKit page served over local HTTP and checks the conversation
 * between the two sides. The scripted config reply names the page's address, the view loads it,
 * and the page's js-call frames come back as listener events and sound requests. In the other
 * direction, the page keeps what the view calls in its calls array, which the test reads by
 * running script. Nothing moves by itself: GLib events and engine frames must both be pumped while
 * waiting.
 */
#include "CloudClientSupport.h"
#include "CoreTestSupport.h"
#include "RegistryRoots.h"
#include "glimmo/channel/ChannelAnalyticsLogger.h"
#include "glimmo/channel/ChannelConfig.h"
#include "glimmo/channel/ChannelModel.h"
#include "glimmo/channel/ChannelRequests.h"
#include "glimmo/channel/ChannelView.h"
#include "glimmo/channel/ChannelViewListener.h"
#include "kestra/net/TestServer.h"
#include "veltra/core/Configuration.h"
#include "webkitgtk/WebKitTestLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace glimmotv {
namespace {

// Runs during static initialization, before the first test, and its result is the gate that both
// SetUp and TearDown read.
const bool displayReady = pf::test::useFixtureDisplay();

// A channel page that says it is ready once it has loaded, and answers its start-up data with a sound,
// an event and its current channel, all through js-call addresses as the real page sends them.
const char* const FRONT_PAGE = R"(<html><head><script>
window.calls = [];
function send(text) {
  var f = document.createElement('IFRAME');
  f.setAttribute('src', 'js-call:' + encodeURIComponent(text));
  document.documentElement.appendChild(f);
  f.parentNode.removeChild(f);
}
function rec(name) { return function () { calls.push(name + JSON.stringify(Array.prototype.slice.call(arguments))); }; }
window.Veltra = { Front: { Channel: { API: {
  show: rec('show'), dim: rec('dim'), onBackKeyUp: rec('onBackKeyUp'),
  v2: { openDefaultView: rec('openDefaultView'),
        onInitialized: function (data) {
          calls.push('onInitialized' + JSON.stringify([data]));
          setTimeout(function () {
            send('Veltra.Platform.Channel.playSound("channel_swipe")');
            send('Veltra.Platform.Channel.logEvent({"name": "page_open", "params": {"from": "test", "n": 1}})');
            send('Veltra.Platform.Channel.v2.setCurrentChannel("/group/g1/channels/c1")');
          }, 0);
        } } } } } };
window.addEventListener('load', function () { setTimeout(function () { send('Veltra.Platform.Channel.ready()'); }, 0); });
</script></head><body>front</body></html>)";

// Turns the callbacks of interest into short texts in one list, so a single comparison checks both
// what arrived and in which order. The empty overrides leave no trace, so an unexpected video or
// promotion callback would go unnoticed here.
struct Recorder : ChannelViewListener {
    void onViewLoaded(bool success) override { events.push_back(success ? "loaded true" : "loaded false"); }
    void onShowCredits() override {}
    void onViewClosed() override { events.push_back("closed"); }
    void onViewData(const util::JSON&) override {}
    void onChannelChanged(const std::string& channel) override { events.push_back("channel " + channel); }
    void onVideoPlayRequested(const VideoInfo&) override {}
    void onVideoStarted(const VideoInfo&) override {}
    void onVideoFinished(const VideoInfo&, bool, bool, float, float) override {}
    void onQuartileReached(const VideoInfo&, const CuePoint&) override {}
    void onAllVideosWatched() override {}
    void onAllEpisodesWatched() override {}
    void onLogEvent(const std::string& name, const std::map<std::string, std::string>& params) override {
        std::string line = "event " + name;
        for (const auto& [k, v] : params)
            line.append(" ").append(k).append("=").append(v);
        events.push_back(line);
    }
    void onPromotion(const CuePoint&, const std::map<std::string, PromoViewParams>&, const VideoInfo&,
                     const std::string&, const std::string&) override {}
    std::vector<std::string> events;
};

class ChannelViewPageTest : public nbx::test::RegistryRoots {
protected:
    void SetUp() override {
        if (!displayReady || !pf::WebView::isSupported()) GTEST_SKIP() << "no display for GTK";
        RegistryRoots::SetUp();
        front.server().Get("/front", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(FRONT_PAGE, "text/html");
        });
        front.start();
    }
    void TearDown() override {
        // gtest calls TearDown even when SetUp skipped, so the same condition is repeated: the
        // page server and the base fixture were not started in that case.
        if (!displayReady || !pf::WebView::isSupported()) return;
        // The view was given the identity, so it has to go before the wait below can see the
        // fixture as the last owner.
        view = nullptr;
        // The channel's ad service goes at an update once its worker is done; it holds the identity till then.
        EXPECT_TRUE(nbx::test::eventually([&] {
            // The ad service is only let go in an update, so frames must keep running while the
            // count is polled.
            nbx::test::frame(0);
            return identity.use_count() == 1;
        }));
        front.stop();
        RegistryRoots::TearDown();
    }
    static bool pumpUntil(const std::function<bool()>& done) {
        // WebKit's work advances through the GLib loop and the engine's through frame(), so each
        // wait drives both.
        return pf::test::pumpGLibUntil(done, [] { nbx::test::frame(0); });
    }
    std::string js(const std::string& script) {
        return view->getWebView()->getWebView()->executeJavaScript(script).value_or("<none>");
    }

    net::test::TestServer front;
    nbx::test::ScriptServer server;
    std::shared_ptr<nbx::test::FakeIdentity> identity = std::make_shared<nbx::test::FakeIdentity>(server.base());
    lang::Ptr<ChannelView> view;
};

TEST_F(ChannelViewPageTest, TheFrontPageLoadsSaysItIsReadyAndItsCallsReachTheView) {
    // The front page's address is put into the config reply, which has to be scripted before the
    // Configuration that asks for it is built.
    server.script({{200, R"({"config": {"channel.front_url": ")" + front.url("/front") + R"("}})"}});
    nbx::Configuration configuration(identity.get());
    ChannelConfig config(&configuration, nullptr, nullptr);
    ChannelConfig::Params params;
    params.width = 320;
    params.height = 480;
    params.timeout = 60;
    config.setParams(params);
    ChannelRequests requests(&config, identity);
    ChannelModel model("");
    lang::Ptr<ChannelAnalyticsLogger> analytics(new ChannelAnalyticsLogger);
    Recorder recorder;
    std::vector<std::string> sounds;
    view = new ChannelView(
        &recorder,
        [&](ChannelView::SoundAction action, const std::string&, const std::string& name) {
            // Other sound actions are ignored, so the list holds started sounds only.
            if (action == ChannelView::SOUND_PLAY) sounds.push_back(name);
        },
        nullptr, &config, &model, &requests, analytics.get(), identity, "FenwhistleTidesFull", "", "");
    view->loadChannelView("17", "", "g1", false);

    // Three events are the load report plus the page's logEvent and setCurrentChannel. The page
    // sends those two only after it has received onInitialized, so reaching three proves the whole
    // round trip.
    ASSERT_TRUE(pumpUntil([&] { return recorder.events.size() >= 3; })) << recorder.events.size();
    EXPECT_EQ(view->getState(), ChannelView::CHANNEL_VIEW);
    // The page also sent "n": 1 among the parameters, but only the text one, from, reaches the
    // listener. The path /group/g1/channels/c1 is cut down to its last part, c1.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"loaded true", "event page_open from=test", "channel c1"}));
    // The page asks for channel_swipe alone; glimmo_transition is played by the native side, and
    // comes first.
    EXPECT_EQ(sounds, (std::vector<std::string>{"glimmo_transition", "channel_swipe"}));
    // Script calls may land after the listener events, so the count is awaited before single
    // entries are read.
    ASSERT_TRUE(pumpUntil([&] { return js("calls.length") == "3"; }));
    EXPECT_NE(js("calls[0]").find(R"("accessToken":"token-1")"), std::string::npos) << js("calls[0]");
    // The g1 handed to loadChannelView comes back as the group to open.
    EXPECT_EQ(js("calls[1]"), R"(openDefaultView[{"groupId":"g1"}])");
    EXPECT_EQ(js("calls[2]"), "show[]");
    // The view holds pointers to locals of this test, so it is released while they still exist
    // instead of being left to TearDown.
    view = nullptr;
}

} // namespace
} // namespace glimmotv
