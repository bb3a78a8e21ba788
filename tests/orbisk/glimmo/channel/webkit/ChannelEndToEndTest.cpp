#include "ChannelTestPage.h"
#include "CloudClientSupport.h"
#include "AdsServiceSupport.h"
#include "CoreTestSupport.h"
#include "RegistryRoots.h"
#include "framework/Overlay.h"
#include "glimmo/channel/Channel.h"
#include "glimmo/channel/ChannelPlatform.h"
#include "kestra/net/TestServer.h"
#include "lang/Analytics.h"
#include "media/MovieClips.h"
#include "pf/Launcher.h"
#include "pf/WebView.h"
#include "veltra/core/Lifecycle.h"
#include "veltra/core/LocalStorage.h"
#include "webkitgtk/WebKitPage.h"
#include "webkitgtk/WebKitTestLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nbx {
namespace {

const bool displayReady = pf::test::useFixtureDisplay();

// The channel page as the backend serves it: ready once loaded; each time it is shown it opens the next
// of its videos, as a viewer's tap would, and once they are all seen it closes itself. Before each video
// after the first it asks the server whether to go on, so the test decides when.
std::string videoPage(const std::string& videos) {
    return std::string(test::PAGE_HEAD).append(R"(var videos = )")
        .append(videos)
        .append(R"(;
var shown = 0;
function ignore() {}
function next(index) {
  if (index >= videos.length) { send('Veltra.Platform.Channel.close()'); return; }
  send('Veltra.Platform.Channel.v2.openVideo(' + JSON.stringify(videos[index]) + ')');
}
function whenAllowed(index) {
  var r = new XMLHttpRequest();
  r.open('GET', '/next?video=' + index);
  r.onload = function () {
    if (r.responseText === 'go') next(index); else setTimeout(function () { whenAllowed(index); }, 20);
  };
  r.send();
}
window.Veltra = { Front: { Channel: { API: {
  show: function () {
    var index = shown++;
    if (index === 0) setTimeout(function () { next(0); }, 0); else setTimeout(function () { whenAllowed(index); }, 0);
  },
  dim: ignore, onBackKeyUp: ignore, showBackButton: ignore,
  v2: { openDefaultView: ignore, openChannel: ignore, onInitialized: ignore }
} } } };
window.addEventListener('load', function () { setTimeout(function () { send('Veltra.Platform.Channel.ready()'); }, 0); });
</script></head><body>channel</body></html>)");
}

// The page events, and why the last ad was skipped.
class Events : public test::PageEvents {
public:
    void onEvent(const lang::analytics::EventRecord& event) override {
        PageEvents::onEvent(event);
        if (event.name == "Glimmo_video_ad_skipped")
            adSkipReason = event.params.count("reason") ? event.params.at("reason") : "";
    }
    std::string adSkipReason;
};

// The whole channel through its facade: the configuration and playback log from the session's backend,
// the page and the clip from a web server, the page in WebKit and the clip in the engine's player.
class ChannelEndToEndTest : public test::RegistryRoots {
protected:
    void SetUp() override {
        if (!displayReady || !pf::WebView::isSupported()) GTEST_SKIP() << "no display for GTK";
        RegistryRoots::SetUp();
        // The ad service's device facts of the test's own. Its user-agent probe (a page of one point)
        // is a test page; the channel's page is WebKit's.
        device.install(dir);
        pf::WebView::setPageFactory([](float x, float y, float w, float h,
                                       bool transparent) -> std::unique_ptr<pf::WebViewPage> {
            if (w <= 1 && h <= 1) {
                auto page = std::make_unique<pf::test::TestPage>();
                page->answers["navigator.userAgent"] = test::AdsTestDevice::USER_AGENT;
                return page;
            }
            return std::make_unique<pf::webkitgtk::WebKitPage>(x, y, w, h, transparent);
        });
        ads::AdsSdkRegistry::add("TestNetSdk", [this](bool banner) {
            auto adapter = std::make_unique<test::ListedAdapter>(banner, adapters);
            adapters.push_back(adapter.get());
            return adapter;
        });
        server.route(adsBackend.router());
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
            res.set_content(videoPage(std::string("[").append(video("v1")).append(", ").append(video("v2")).append("]")),
                            "text/html");
        });
        // A page with nothing to show closes itself once shown.
        web.server().Get("/empty", [this](const httplib::Request&, httplib::Response& res) {
            ++emptyPages;
            res.set_content(videoPage("[]"), "text/html");
        });
        web.server().Get("/next", [this](const httplib::Request& req, httplib::Response& res) {
            const size_t index = std::stoul(req.get_param_value("video"));
            res.set_content(index <= allowed.load() ? "go" : "wait", "text/plain");
        });
        web.server().Get("/clip.mp4", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(clip, "video/mp4");
        });
        web.start();
        pf::Launcher::setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        if (!displayReady || !pf::WebView::isSupported()) return;
        // Nothing on the way failed quietly.
        for (const auto& r : log.records())
            EXPECT_FALSE(r.tag == "GlimmoTV" && r.level <= lang::log::WARNING) << r.message;
        channel.reset();
        // The channel's ad service goes at an update once its worker is done; it holds the identity till
        // then.
        EXPECT_TRUE(test::eventually([&] {
            test::frame(0);
            return identity.use_count() == 1;
        }));
        web.stop();
        pf::Launcher::setOpener({});
        ads::AdsSdkRegistry::remove("TestNetSdk");
        device.restore();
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

    // A video of the page, its clip from the web server, its logs to the session's backend.
    std::string video(const std::string& id) {
        return std::string(R"({"id": ")")
            .append(id)
            .append(R"(", "title": ")")
            .append(id)
            .append(R"(", "length": 1000, "contentUrl": ")")
            .append(web.url("/clip.mp4"))
            .append(R"(", "playbackStartUrl": "https://log.veltra.example/playback/1.0/start?v=)")
            .append(id)
            .append(R"(", "playbackProgressUrl": "https://log.veltra.example/playback/1.0/progress?v=)")
            .append(id)
            .append(R"("})");
    }
    // The session's configuration: the content and playback log from the session's backend, the front
    // page from the web server.
    std::string configuration(const std::string& frontPath, const std::string& more = "") {
        return std::string(R"({"config": {"channel.env_url": ")")
            .append(server.base())
            .append(R"(/", "channel.front_url": ")")
            .append(web.url(frontPath))
            .append("\"")
            .append(more)
            .append("}}");
    }
    // The session's backend by path: the configuration, the videos' content (the default group's is
    // empty) and the ads.
    void serve(const std::string& config, const std::map<std::string, std::string>& videos) {
        using Answer = test::ScriptServer::Answer;
        server.route(
            [config, videos, ads = adsBackend.router()](const test::Seen& r) -> std::optional<Answer> {
                if (r.path == "/configuration/1.0/sessions/my") return Answer{200, config};
                const size_t at = r.path.find("/videos");
                if (at == std::string::npos) return ads(r);
                const auto video = videos.find(r.path.substr(at + 7));
                return Answer{200, video == videos.end() ? "{}" : video->second};
            });
    }
    bool askedFor(const std::string& part) {
        for (const auto& s : server.seen())
            if (s.path.find(part) != std::string::npos) return true;
        return false;
    }
    test::ScriptedAdapter* adapterOf(const std::string& zone) {
        for (auto it = adapters.rbegin(); it != adapters.rend(); ++it)
            if ((*it)->config.count("zone") && (*it)->config.at("zone") == zone) return *it;
        return nullptr;
    }
    std::vector<std::string> channelEvents() const {
        std::vector<std::string> out;
        for (const std::string& name : events.names)
            if (name.rfind("Glimmo_", 0) == 0) out.push_back(name);
        return out;
    }

    test::AdsTestDevice device;
    test::AdsBackend adsBackend;
    std::vector<test::ScriptedAdapter*> adapters;
    // The last video the page may open after the first.
    std::atomic<size_t> allowed{0};
    std::atomic<int> emptyPages{0};
    net::test::TestServer web;
    std::string clip;
    test::ScriptServer server;
    std::vector<std::string> opened;
    std::shared_ptr<test::FakeIdentity> identity = std::make_shared<test::FakeIdentity>(server.base());
    std::unique_ptr<Channel> channel;
    std::vector<Channel::LoadResult> results;
    Events events;
    test::LogRecorder log;
};

TEST_F(ChannelEndToEndTest, TwoVideosTheSecondAfterItsPrerollThenTheClose) {
    const std::string front = configuration("/front");
    server.script({{200, front}, {200, "{}"}, {200, front}});
    adsBackend.ad("ChannelInterstitial", {{"type", "otherSDK"},
                                          {"adType", "interstitial"},
                                          {"sdkConfig", R"([{"sdk":"TestNet","config":{"zone":"ChannelInterstitial"},)"
                                                        R"("adId":"ad-pre","linkId":"link-pre"}])"}});
    channel = std::make_unique<Channel>(identity, "FenwhistleTidesFull", nullptr);
    ASSERT_TRUE(pumpUntil([&] { return server.seen().size() >= 2; }));
    channel->openChannelView({}, [this](const Channel::LoadResult& r) { results.push_back(r); });
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<Channel::LoadResult>{Channel::Shown});

    // The first video: no ad, the clip plays and its quarters are logged.
    ASSERT_TRUE(pumpUntil([&] { return logged("event=END") == 1; }));
    EXPECT_EQ(logged("event=Q25"), 1u);
    EXPECT_EQ(logged("event=Q50"), 1u);
    EXPECT_EQ(logged("event=Q75"), 1u);
    EXPECT_EQ(logged("v=v1"), 5u) << "the start and four progress logs, of this video";
    // The channel's analytics, in the order they happened.
    EXPECT_EQ(channelEvents(),
              (std::vector<std::string>{"Glimmo_channel_loading_time", "Glimmo_page_visited",
                                        "Glimmo_video_ad_skipped", "Glimmo_video_play_start_time",
                                        "Glimmo_video_first_time_started", "Glimmo_video_viewed",
                                        "Glimmo_video_first_time_completed", "Glimmo_video_viewed_daily"}));
    EXPECT_EQ(events.adSkipReason, "FirstTimeUse");
    // Suspending stores the watched video.
    applicationSuspended();
    EXPECT_TRUE(std::filesystem::exists(appData + "channel.data"));
    EXPECT_NE(LocalStorage("channel.data").getData().find("v1"), std::string::npos);
    applicationResumed();

    // The preroll the channel's own ad service fetched from the ads backend is ready before the page
    // opens the second video.
    test::ScriptedAdapter* preroll = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (preroll = adapterOf("ChannelInterstitial")) && preroll->delegate; }));
    preroll->delegate->onAdReady(true);
    const size_t eventsBefore = events.names.size();
    allowed = 1;
    ASSERT_TRUE(pumpUntil([&] { return preroll->presents == 1; }));
    EXPECT_EQ(logged("v=v2"), 0u) << "no playback while the ad is up";
    preroll->delegate->onAdShown();
    preroll->delegate->onAdHidden(true);
    // The video plays once the ad is hidden.
    ASSERT_TRUE(pumpUntil([&] { return logged("event=END") == 2; }));
    EXPECT_EQ(logged("v=v2"), 5u);
    EXPECT_EQ(std::count(events.names.begin() + static_cast<std::ptrdiff_t>(eventsBefore), events.names.end(),
                         std::string("Glimmo_video_ad_skipped")),
              0);

    // Back on the page with nothing more to see, it closes itself.
    allowed = 2;
    ASSERT_TRUE(pumpUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results, (std::vector<Channel::LoadResult>{Channel::Shown, Channel::Closed}));
    EXPECT_TRUE(pumpUntil([&] { return !channel->isChannelViewOpened(); }));
}

// The game's own ad service beside the channel's: its banner's link names a group, a channel and a video,
// and the channel, closed by then, plays that video without its page.
TEST_F(ChannelEndToEndTest, AGameAdsLinkOpensTheChannelAtItsVideo) {
    serve(configuration("/empty"), {{"/v3", video("v3")}});
    adsBackend.ad("GameBanner", {{"type", "otherSDK"},
                                 {"adType", "banner"},
                                 {"sdkConfig", R"([{"sdk":"TestNet","config":{"zone":"GameBanner"},)"
                                               R"("adId":"ad-game","linkId":"link-game"}])"}});
    channel = std::make_unique<Channel>(identity, "FenwhistleTidesFull", nullptr);
    test::TestAds game(identity);
    channel->registerAdLinkHandler(&game);
    game.addPlacement("GameBanner");
    ASSERT_TRUE(pumpUntil([&] { return askedFor("/videos"); }));
    // The game opened the channel once, and its page closed: that completion hears the link's opening.
    channel->openChannelView({}, [this](const Channel::LoadResult& r) { results.push_back(r); });
    ASSERT_TRUE(pumpUntil([&] { return results.size() == 2 && !channel->isChannelViewOpened(); }));
    EXPECT_EQ(results, (std::vector<Channel::LoadResult>{Channel::Shown, Channel::Closed}));

    test::ScriptedAdapter* banner = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (banner = adapterOf("GameBanner")) && banner->delegate; }));
    banner->delegate->onAdReady(true);
    ASSERT_TRUE(game.show("GameBanner"));
    banner->delegate->onUrlOpenRequest("veltra://OpenGlimmo/glimmotv/c1/v3");
    ASSERT_TRUE(pumpUntil([&] { return logged("event=END") == 1; }));
    EXPECT_EQ(logged("v=v3"), 5u) << "the start and four progress logs, of the link's video";
    EXPECT_TRUE(askedFor("/content/videos/v3"));
    EXPECT_EQ(emptyPages.load(), 1) << "the page is not loaded again for the video";
    EXPECT_TRUE(opened.empty()) << "the channel took the link, not the system";
    // Shown as the video starts, closed at its end.
    ASSERT_TRUE(pumpUntil([&] { return results.size() == 4 && !channel->isChannelViewOpened(); }));
    EXPECT_EQ(results, (std::vector<Channel::LoadResult>{Channel::Shown, Channel::Closed, Channel::Shown,
                                                         Channel::Closed}));
}

// After its page was shown in WebKit and closed, a group the configuration sends elsewhere opens its address.
TEST_F(ChannelEndToEndTest, ARedirectedGroupGivesItsAddressToTheLauncher) {
    serve(configuration("/empty", R"(, "channel.zdk.groupId": "kids", "channel.zdk.redirect_enabled": "1",)"
                                  R"( "channel.zdk.redirect_url": "https://tv.example/kids")"),
          {});
    channel = std::make_unique<Channel>(identity, "FenwhistleTidesFull", nullptr);
    ASSERT_TRUE(pumpUntil([&] { return askedFor("/videos"); }));
    channel->openChannelView({}, [this](const Channel::LoadResult& r) { results.push_back(r); });
    ASSERT_TRUE(pumpUntil([&] { return results.size() == 2 && !channel->isChannelViewOpened(); }));
    EXPECT_EQ(results, (std::vector<Channel::LoadResult>{Channel::Shown, Channel::Closed}));

    std::vector<Channel::LoadResult> redirected;
    Channel::ViewParams kids;
    kids.groupId = "kids";
    channel->openChannelView(kids, [&](const Channel::LoadResult& r) { redirected.push_back(r); });
    ASSERT_TRUE(pumpUntil([&] { return !redirected.empty(); }));
    EXPECT_EQ(redirected, std::vector<Channel::LoadResult>{Channel::Redirected});
    EXPECT_EQ(opened, std::vector<std::string>{"https://tv.example/kids"});
    EXPECT_FALSE(channel->isChannelViewOpened());
    EXPECT_EQ(emptyPages.load(), 1) << "no page for the redirected group";
    EXPECT_EQ(results.size(), 2u) << "the first completion was replaced";
}

} // namespace
} // namespace nbx
