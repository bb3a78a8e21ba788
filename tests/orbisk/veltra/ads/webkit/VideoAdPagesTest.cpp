/*
 * Plays a generated clip through the real decoder and WebKit, once in a VideoPlayer followed by an
 * end card and once from a creative that calls mraid.playVideo. A local server hands out the clip,
 * the card and the creative. Listeners write each callback into one list, and both tests end by
 * comparing the whole list, so an extra, missing or misplaced event fails them. The pump also
 * waits for the decoder, which keeps playback from running ahead of it.
 */
#include "webkitgtk/WebKitTestLoop.h"
#include "AdScreens.h"
#include "CoreTestSupport.h"
#include "framework/Overlay.h"
#include "kestra/net/TestServer.h"
#include "kestra/pf/media/MovieClips.h"
#include "pf/WebView.h"
#include "veltra/ads/VideoPlayer.h"
#include "veltra/ads/linux/BRWVideoPlayerController.h"
#include "veltra/ads/linux/BRWWebViewController.h"
#include "veltra/ui/Screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace nbx::ads {
namespace {

const bool displayReady = pf::test::useFixtureDisplay();
using Events = std::vector<std::string>;

// The end card reports its impression once it is seen.
const char* const END_CARD = R"(<html><head><script>
Veltra.Platform.WebView.onVisibilityChanged = function (v) { if (v) Veltra.Brellow.Ads.trackImpression('7'); };
</script></head><body style="background:#fff">thanks</body></html>)";

// Events of the video and of its end card share one list, which is what lets a test check their
// order against each other. Those of the card start with "card", except for a click, which is kept
// as its bare URL.
struct PlayerEvents : VideoPlayer::Listener {
    void onVideoEnded(VideoPlayer&, bool failed, float percent) override {
        // The cast drops the fraction, so 99.9 would read "ended 99"; a failure reads "ended
        // failed" and then the number.
        events.push_back(std::string("ended ").append(failed ? "failed " : "").append(std::to_string(int(percent))));
    }
    void onVideoTrackEvent(VideoPlayer&, const std::string& event) override { events.push_back(event); }
    void onCustomControlClicked(VideoPlayer&, const std::string& control, float) override { events.push_back(control); }
    void onEndCardReady(VideoPlayer&, bool ready) override { events.push_back(ready ? "card ready" : "card failed"); }
    void onEndCardClick(VideoPlayer&, const std::string& url) override { events.push_back(url); }
    void onEndCardTrackEvent(VideoPlayer&, const std::string& event, const std::string& id) override {
        events.push_back(std::string("card ").append(event).append(" ").append(id));
    }
    bool has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
    Events events;
};

struct PageEvents : BRWWebViewControllerDelegate {
    void onWebViewPageLoaded(bool success) override { events.push_back(success ? "loaded" : "failed"); }
    void onWebViewLinkClicked(const std::string& url) override { events.push_back(url); }
    void onVeltraTrackEvent(const std::string& type, const std::string& id) override {
        events.push_back(std::string(type).append(" ").append(id));
    }
    // The id follows a space, so a video without one leaves "video ended " with the space at its
    // end, and the test has to look for exactly that.
    void onVideoEnded(const std::string& id, double) override { events.push_back(std::string("video ended ").append(id)); }
    void onVideoStarted() override { events.push_back("video started"); }
    void onWebViewExpanded() override {}
    void onWebViewCollapsed() override {}
    void onWebViewHidden() override {}
    bool has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
    Events events;
};

class VideoAdPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!displayReady || !pf::WebView::isSupported()) GTEST_SKIP() << "no display for GTK";
        test::freshAdScreen();
        // The process id keeps test runs at the same time from writing to one file.
        const auto path = std::filesystem::temp_directory_path() / ("video-ad-pages-" + std::to_string(::getpid()) + ".mp4");
        pf::test::writeColourBarClip(path.string(), 64, 48, 2, 10, false, true);
        std::ifstream in(path, std::ios::binary);
        // The whole clip is read into memory, so the file can go at once and leaves nothing behind
        // if a test fails later. The handler captures the shared pointer by value and so keeps the
        // bytes alive for as long as it is registered.
        const auto clip = std::make_shared<const std::string>(std::istreambuf_iterator<char>(in),
                                                              std::istreambuf_iterator<char>());
        std::filesystem::remove(path);
        server.server().Get("/clip.mp4", [clip](const httplib::Request&, httplib::Response& res) {
            res.set_content(*clip, "video/mp4");
        });
        server.server().Get("/card", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(END_CARD, "text/html");
        });
        // The clip's address, known once the server listens.
        server.server().Get("/creative", [this](const httplib::Request&, httplib::Response& res) {
            // The creative starts its video by itself on ready; the test only loads and presents
            // the page.
            res.set_content(std::string("<html><head><script>mraid.addEventListener('ready', function () {"
                                        " mraid.playVideo('")
                                .append(server.url("/clip.mp4"))
                                .append("'); });</script></head><body>ad</body></html>"),
                            "text/html");
        });
        server.start();
    }
    void TearDown() override {
        page.reset();
        player = nullptr;
        ui::ScreenStack::main().reset();
        ui::Screen::main().reset();
        server.stop();
    }
    // GLib, then a frame; while a movie loads or starves its decoder is waited for first.
    bool pumpUntil(const std::function<bool()>& done) {
        return pf::test::pumpGLibUntil(done, [this] {
            // Looked up afresh at each step, since a page has a video player only after its
            // creative has asked for one. A VideoPlayer made by the test comes first; with neither
            // there is no decoder to wait for.
            BRWVideoPlayerController* playing =
                player ? &player->getController() : page ? page->videoPlayer() : nullptr;
            // Waits again for as long as the decoder asks for it, at most 50 times per step, so a
            // stuck decoder cannot hold the pump for good.
            for (int i = 0; playing && i < 50 && playing->waitForDecoder(100); ++i) {
            }
            framework::Overlay::updateAll(1.0f / 60);
            test::frame(1.0f / 60);
        });
    }

    net::test::TestServer server;
    // A test fills either player or page, and the pump follows whichever is set.
    lang::Ptr<VideoPlayer> player;
    std::shared_ptr<BRWWebViewController> page;
};

TEST_F(VideoAdPagesTest, TheEndCardIsSeenAfterTheVideoAndHidesItselfBeforeTheEnd) {
    PlayerEvents events;
    player = new VideoPlayer;
    player->setListener(&events);
    // With autoHideSeconds at 1 the card closes by itself, so the test needs no tap to reach the
    // end.
    player->setMode(2, R"({"autoHideSeconds": 1})");
    // The card's script uses the Veltra bindings, hence this standard.
    player->loadEndCard(server.url("/card"), "veltra");
    ASSERT_TRUE(player->load(server.url("/clip.mp4")));
    // Waiting for the card before presenting fixes "card ready" as the first event; otherwise it
    // could land among the quartiles.
    ASSERT_TRUE(pumpUntil([&] { return events.has("card ready"); }));
    player->present();
    // The card sends this from its visibility handler, so it proves that the page was told it is
    // on screen and not merely loaded.
    ASSERT_TRUE(pumpUntil([&] { return events.has("card impression 7"); }));
    EXPECT_TRUE(player->getController().isEndCardVisible());
    // The player holds back its end while the card is showing: complete has been sent by now, but
    // "ended 100" comes only after the card has gone.
    EXPECT_FALSE(events.has("ended 100"));
    ASSERT_TRUE(pumpUntil([&] { return events.has("ended 100"); }));
    EXPECT_EQ(events.events, (Events{"card ready", "Impression", "start", "firstQuartile", "midpoint", "thirdQuartile",
                                     "complete", "card impression 7", "ended 100"}));
}

TEST_F(VideoAdPagesTest, ACreativeCallingPlayVideoPlaysTheClipAndHearsItsEnd) {
    PageEvents events;
    page = BRWWebViewController::create(&events, false);
    page->setRichMediaStandard("mraid");
    page->load(server.url("/creative"));
    ASSERT_TRUE(pumpUntil([&] { return events.has("loaded"); }));
    page->present();
    ASSERT_TRUE(pumpUntil([&] { return events.has("video started"); }));
    // Stops the test on a null player, which the next line would dereference.
    ASSERT_NE(page->videoPlayer(), nullptr);
    EXPECT_TRUE(page->videoPlayer()->isPresented());
    // playVideo was called with a URL alone, so the id is empty and the line ends in the space.
    ASSERT_TRUE(pumpUntil([&] { return events.has("video ended "); }));
    EXPECT_EQ(events.events, (Events{"loaded", "video started", "video ended "}));
}

} // namespace
} // namespace nbx::ads
