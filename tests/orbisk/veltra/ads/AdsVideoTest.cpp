/*
 * Takes one video interstitial end to end against a local media server that serves both the clip
 * and the tracking link. The reply creates the view, the view downloads through the cache, and
 * only then can the show start playback, which is driven frame by frame until the player goes
 * idle. State reports are drained after each stage, so each check sees just the states that its
 * own stage produced.
 */
#include "AdsServiceSupport.h"

#include "kestra/net/TestServer.h"
#include "kestra/pf/media/MovieClips.h"
#include "veltra/ads/VideoView.h"
#include "veltra/ads/linux/BRWVideoPlayerController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace nbx::test {
namespace {

using Lines = std::vector<std::string>;

class AdsVideoTest : public AdsServiceFixture {};

// The whole road of a video interstitial: the reply, the view the factory makes, the download into the
// service's cache, the show, the playback in virtual time, the end with its reports and tracking.
TEST_F(AdsVideoTest, AVideoInterstitialIsCachedShownPlayedAndTracked) {
    const std::string clipPath = dir + "clip.mp4";
    pf::test::writeColourBarClip(clipPath, 64, 48, 2, 10, false, true);
    const std::string clip = readFile(clipPath);
    std::mutex mutex;
    Lines requested;
    net::test::TestServer media;
    // The handler runs on the server's threads while the test polls, so both sides take the mutex
    // and seen() hands out a copy.
    media.server().Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(mutex);
            requested.push_back(request.path);
        }
        response.set_content(request.path == "/ad.mp4" ? clip : std::string("ok"), "application/octet-stream");
    });
    media.start();
    auto seen = [&] {
        std::lock_guard lock(mutex);
        return requested;
    };
    added("video", {{"type", "ad"},
                    {"adType", "interstitial"},
                    {"contentType", "video"},
                    {"content", media.url("/ad.mp4")},
                    {"adId", "v-1"},
                    {"trackingLinks", std::string(R"({"complete":[")").append(media.url("/t/complete")).append("\"]}")}});
    auto* video = dynamic_cast<ads::VideoView*>(view("video"));
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(settle([&] { return !video->isLoading(); }));
    EXPECT_EQ(takeStates(), Lines{"video 3"});
    EXPECT_EQ(seen(), Lines{"/ad.mp4"});

    ASSERT_TRUE(service->show("video"));
    ads::BRWVideoPlayerController& player = video->player()->getController();
    // The loop stops after 3000 frames of 1/30 s, which is 100 s of virtual time, so a player that
    // never goes idle cannot hang the test. Virtual time can outrun decoding, so before each frame
    // the decoder gets up to 50 waits.
    for (int i = 0; i < 3000 && player.loadState() != ads::BRWVideoPlayerController::IDLE; ++i) {
        for (int j = 0; j < 50 && player.waitForDecoder(100); ++j) {
        }
        frame(1.0f / 30);
    }
    EXPECT_EQ(takeStates(), (Lines{"video 1", "video 0"}));
    // Tracking goes out asynchronously after playback, so both reports are awaited before the form
    // values are indexed.
    ASSERT_TRUE(settle([&] {
        const Lines paths = seen();
        return !tracked("track/video").empty() && std::count(paths.begin(), paths.end(), "/t/complete") == 1;
    }));
    EXPECT_EQ(tracked("track/video")[0].formValue("adId"), "v-1");
    EXPECT_EQ(tracked("track/video")[0].formValue("percentComplete"), "100");
    // Played from the cache: the clip was fetched once.
    const Lines paths = seen();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/ad.mp4"), 1);
}

} // namespace
} // namespace nbx::test
