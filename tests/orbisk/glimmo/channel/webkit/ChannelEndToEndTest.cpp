#include "CloudClientSupport.h"
#include "CoreTestSupport.h"
#include "RegistryRoots.h"
#include "framework/Overlay.h"
#include "glimmo/channel/Channel.h"
#include "glimmo/channel/ChannelPlatform.h"
#include "kestra/net/TestServer.h"
#include "lang/Analytics.h"
#include "media/MovieClips.h"
#include "pf/WebView.h"
#include "veltra/core/Lifecycle.h"
#include "veltra/core/LocalStorage.h"
#include "webkitgtk/WebKitTestLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace nbx {
namespace {

const bool displayReady = pf::test::useFixtureDisplay();

// The channel page as the backend serves it: ready once loaded, and once shown it opens the video it was
// given, as a viewer's tap would.
std::string videoPage(const std::string& video) {
    return std::string(R"(<html><head><script>
function send(text) {
  var f = document.createElement('IFRAME');
  f.setAttribute('src', 'js-call:' + encodeURIComponent(text));
  document.documentElement.appendChild(f);
  f.parentNode.removeChild(f);
}
var video = )")
        .append(video)
        .append(R"(;
var opened = false;
function ignore() {}
window.Veltra = { Front: { Channel: { API: {
  show: function () {
    if (opened) return;
    opened = true;
    setTimeout(function () { send('Veltra.Platform.Channel.v2.openVideo(' + JSON.stringify(video) + ')'); }, 0);
  },
  dim: ignore, onBackKeyUp: ignore, showBackButton: ignore,
  v2: { openDefaultView: ignore, openChannel: ignore, onInitialized: ignore }
} } } };
window.addEventListener('load', function () { setTimeout(function () { send('Veltra.Platform.Channel.ready()'); }, 0); });
</script></head><body>channel</body></html>)");
}

class Events : public lang::analytics::Listener {
public:
    Events() { lang::analytics::addListener(this); }
    ~Events() override { lang::analytics::removeListener(this); }
    void onEvent(const lang::analytics::EventRecord& event) override {
        names.push_back(event.name);
        if (event.name == "Glimmo_video_ad_skipped")
            adSkipReason = event.params.count("reason") ? event.params.at("reason") : "";
    }
    std::vector<std::string> names;
    std::string adSkipReason;
};

// The whole channel through its facade: the configuration and playback log from the session's backend,
// the page and the clip from a web server, the page in WebKit and the clip in the engine's player.
class ChannelEndToEndTest : public test::RegistryRoots {
protected:
    void SetUp() override {
        if (!displayReady || !pf::WebView::isSupported()) GTEST_SKIP() << "no display for GTK";
        RegistryRoots::SetUp();
        LocalStorage::setKey(std::vector<uint8_t>(32, 0x42));
        glimmotv::PlatformSettings settings;
        settings.screenWidth = 320;
        settings.screenHeight = 480;
        glimmotv::setPlatformSettings(settings);
        pf::test::writeColourBarClip(dir + "clip.mp4", 64, 48, 1.0, 10, false);
        std::ifstream in(dir + "clip.mp4", std::ios::binary);
        clip.assign(std::istreambuf_iterator<char>(in), {});
        // The page is made when asked for, once the server knows its port.
        web.server().Get("/front", [this](const httplib::Request&, httplib::Response& res) {
            const std::string video =
                std::string(R"({"id": "v1", "title": "One", "length": 1000, "contentUrl": ")")
                    .append(web.url("/clip.mp4"))
                    .append(R"(", "playbackStartUrl": )")
                    .append(R"("https://log.veltra.example/playback/1.0/start?v=v1", )")
                    .append(R"("playbackProgressUrl": )")
                    .append(R"("https://log.veltra.example/playback/1.0/progress?v=v1"})");
            res.set_content(videoPage(video), "text/html");
        });
        web.server().Get("/clip.mp4", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(clip, "video/mp4");
        });
        web.start();
    }
    void TearDown() override {
        if (!displayReady || !pf::WebView::isSupported()) return;
        channel.reset();
        // The channel's ad service goes at an update once its worker is done; it holds the identity till
        // then.
        EXPECT_TRUE(test::eventually([&] {
            test::frame(0);
            return identity.use_count() == 1;
        }));
        web.stop();
        glimmotv::setPlatformSettings({});
        LocalStorage::setKey({});
        RegistryRoots::TearDown();
    }
    static bool pumpUntil(const std::function<bool()>& done) {
        return pf::test::pumpGLibUntil(done, [] {
            test::frame(1.0f / 30);
            framework::Overlay::updateAll(1.0f / 30);
        });
    }
    size_t logged(const std::string& query) {
        size_t n = 0;
        for (const auto& s : server.seen())
            n += s.path.find("/playback/1.0/") != std::string::npos &&
                 s.query.find(query) != std::string::npos;
        return n;
    }

    net::test::TestServer web;
    std::string clip;
    test::ScriptServer server;
    std::shared_ptr<test::FakeIdentity> identity = std::make_shared<test::FakeIdentity>(server.base());
    std::unique_ptr<Channel> channel;
    std::vector<Channel::LoadResult> results;
    Events events;
};

TEST_F(ChannelEndToEndTest, TheFirstVideoPlaysWithoutAnAdAndItsQuartersReachThePlaybackLog) {
    const std::string configuration = std::string(R"({"config": {"channel.env_url": ")")
                                          .append(server.base())
                                          .append(R"(/", "channel.front_url": ")")
                                          .append(web.url("/front"))
                                          .append(R"("}})");
    server.script({{200, configuration}, {200, "{}"}, {200, configuration}});
    channel = std::make_unique<Channel>(identity, "FenwhistleTidesFull", nullptr);
    ASSERT_TRUE(pumpUntil([&] { return server.seen().size() >= 2; }));
    channel->openChannelView({}, [this](const Channel::LoadResult& r) { results.push_back(r); });
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<Channel::LoadResult>{Channel::Shown});
    ASSERT_TRUE(pumpUntil([&] { return logged("event=END") == 1; }));
    EXPECT_EQ(logged("event=Q25"), 1u);
    EXPECT_EQ(logged("event=Q50"), 1u);
    EXPECT_EQ(logged("event=Q75"), 1u);
    EXPECT_EQ(logged("v=v1"), 5u) << "the start and four progress logs, of this video";
    // The channel's analytics, in the order they happened.
    std::vector<std::string> channelEvents;
    for (const std::string& name : events.names)
        if (name.rfind("Glimmo_", 0) == 0) channelEvents.push_back(name);
    EXPECT_EQ(channelEvents,
              (std::vector<std::string>{"Glimmo_channel_loading_time", "Glimmo_page_visited",
                                        "Glimmo_video_ad_skipped", "Glimmo_video_play_start_time",
                                        "Glimmo_video_first_time_started", "Glimmo_video_viewed",
                                        "Glimmo_video_first_time_completed", "Glimmo_video_viewed_daily"}));
    EXPECT_EQ(events.adSkipReason, "FirstTimeUse");
    // Suspending stores the watched video.
    applicationSuspended();
    EXPECT_TRUE(std::filesystem::exists(appData + "channel.data"));
    LocalStorage stored("channel.data");
    EXPECT_NE(stored.getData().find("v1"), std::string::npos) << stored.getData();
}

} // namespace
} // namespace nbx
