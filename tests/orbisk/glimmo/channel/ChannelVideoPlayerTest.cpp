/*
 * Checks a video player wrapper in two ways: by calling the hooks of the implementation behind it
 * directly, and by running real files and a stalled download through simulated frames. A recorder
 * turns what the listener hears into strings, so one vector comparison covers both content and
 * order. The direct tests need no clip and no clock, as they hand in times and finish reasons
 * themselves. The clip tests write their media into a temporary folder and then tick frames until
 * the wanted report arrives.
 */
#include "glimmo/channel/ChannelVideoPlayer.h"

#include "PlayerTicks.h"
#include "kestra/io/TempRoots.h"
#include "kestra/net/TestServer.h"
#include "media/MovieClips.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace glimmotv {
namespace {

struct Recorder : ChannelVideoPlayerListener {
    void onPlayRequested() override { events.push_back("play requested"); }
    void onVideoStarted() override { events.push_back("started"); }
    void onPlayerClosed() override { events.push_back("closed"); }
    void onVideoFinished(int reason, float position, float duration) override {
        // std::to_string writes floats with six decimals, so reason 0 at 1.5 of 3 becomes
        // "finished 0 1.500000 3.000000".
        events.push_back(std::string("finished ")
                             .append(std::to_string(reason))
                             .append(" ")
                             .append(std::to_string(position))
                             .append(" ")
                             .append(std::to_string(duration)));
    }
    void onPlaylistFinished() override { events.push_back("playlist finished"); }
    void onCuePointReached(const CuePoint& c) override {
        events.push_back(std::string("cue ").append(c.name).append(" ").append(c.type));
    }
    std::vector<std::string> events;
};

TEST(ChannelVideoPlayerTest, CloseImagesAndLayersLieInTheImageFolder) {
    for (const std::string folder : {"img", ""}) {
        ChannelVideoPlayer player(folder, nullptr);
        const pf::VideoPlayerImplBase& impl = *player.getPlayer()->getImpl();
        // The slash is added even for an empty folder, which gives "/close.png".
        EXPECT_EQ(impl.getCloseButtonImage(), std::string(folder).append("/close.png"));
        EXPECT_EQ(impl.getCloseButtonPressedImage(), std::string(folder).append("/close_press.png"));
        // A layer's name brings its own slash, so folder and name are joined without another one.
        player.addLayer("/age_rate_7.png", 3, 5);
        ASSERT_EQ(impl.getLayers().size(), 1u);
        EXPECT_EQ(impl.getLayers()[0].image, std::string(folder).append("/age_rate_7.png"));
        EXPECT_EQ(impl.getLayers()[0].position, 3);
        EXPECT_EQ(impl.getLayers()[0].seconds, 5);
        EXPECT_TRUE(player.addButton("b", "x.png", 1));
        // A button is refused when its name is taken, and on the next line when its number is
        // taken although the name is new.
        EXPECT_FALSE(player.addButton("b", "y.png", 2));
        EXPECT_FALSE(player.addButton("c", "y.png", 1));
    }
}

TEST(ChannelVideoPlayerTest, ReportsPassOnAndOnlyTheLastCuePointOfACheck) {
    Recorder recorder;
    ChannelVideoPlayer player("img", &recorder);
    pf::VideoPlayerImplBase& impl = *player.getPlayer()->getImpl();
    player.setCuePoints({{"a", "ad", 0.50f}, {"b", "promo", 0.55f}, {"c", "log", 2.0f}});
    ASSERT_EQ(impl.getCuePoints().size(), 3u);
    EXPECT_EQ(impl.getCuePoints()[1], (pf::VideoPlayerListener::CuePoint{"b", "promo", 0.55f}));
    // 0.2 lies before the first cue point. 0.6 passes "a" at 0.50 and "b" at 0.55 in one check,
    // and the later one alone is reported; "c" at 2.0 is still ahead.
    impl.checkCuePoints(0.2f);
    impl.checkCuePoints(0.6f);
    // The press leaves nothing in the expected events.
    impl.buttonPressed("b");
    for (int reason : {pf::VideoPlayerImplBase::FINISH_ENDED, pf::VideoPlayerImplBase::FINISH_USER_EXITED,
                       pf::VideoPlayerImplBase::FINISH_NOT_CONNECTED, pf::VideoPlayerImplBase::FINISH_ERROR})
        impl.videoFinished(reason, 1.5f, 3.0f);
    impl.closeButtonClicked();
    // The player ends the playlist after its only video.
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"cue b promo", "finished 0 1.500000 3.000000", "playlist finished",
                                        "finished 2 1.500000 3.000000", "playlist finished",
                                        "finished 4 1.500000 3.000000", "playlist finished",
                                        "finished 6 1.500000 3.000000", "playlist finished", "closed"}));

    recorder.events.clear();
    // Closing from code reports nothing, unlike the close button above. Once the list is cleared,
    // a check at 5 no longer finds "c" at 2.0.
    player.close();
    player.clearCuePoints();
    impl.checkCuePoints(5);
    EXPECT_TRUE(recorder.events.empty());
}

TEST(ChannelVideoPlayerTest, TenThousandCuePointsPassedAtOnceGiveOneReport) {
    Recorder recorder;
    ChannelVideoPlayer player("img", &recorder);
    std::vector<CuePoint> many;
    // The times run from 0 to 9.999, so the check at 100 passes them all and number 9999 is the
    // one heard.
    for (int i = 0; i < 10000; ++i)
        many.push_back({std::to_string(i), "log", float(i) / 1000});
    player.setCuePoints(many);
    player.getPlayer()->getImpl()->checkCuePoints(100);
    EXPECT_EQ(recorder.events, std::vector<std::string>{"cue 9999 log"});
}

TEST(ChannelVideoPlayerTest, WithoutListenerReportsAreDropped) {
    ChannelVideoPlayer player("img", nullptr);
    pf::VideoPlayerImplBase& impl = *player.getPlayer()->getImpl();
    // With no listener set, a passed cue point, an end and a close must all run through without
    // one. The cue point list still ends up empty.
    player.setCuePoints({{"a", "ad", 0.5f}});
    impl.checkCuePoints(1);
    impl.videoFinished(0, 1, 1);
    impl.closeButtonClicked();
    EXPECT_TRUE(impl.getCuePoints().empty());
}

class ChannelVideoPlayerClipTest : public TempRoots {};

TEST_F(ChannelVideoPlayerClipTest, RealClipsEndPlayedOutLeftWithEscapeOrDamaged) {
    pf::test::writeColourBarClip(bundle + "good.mp4", 64, 48, 1.0, 10, false);
    std::string damaged(4096, '\0');
    // The filler is computed from the index, so the damaged file has the same bytes on each run.
    for (size_t i = 0; i < damaged.size(); ++i)
        damaged[i] = static_cast<char>((i * 2654435761u) >> 13);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // player opens it.
    std::ofstream(bundle + "bad.mp4", std::ios::binary) << damaged;

    Recorder recorder;
    ChannelVideoPlayer player("img", &recorder);
    // Looks at the last event alone, so the list has to be cleared before each new clip; otherwise
    // the end of the previous one would satisfy it at once.
    auto finished = [&] { return !recorder.events.empty() && recorder.events.back() == "playlist finished"; };
    player.setCuePoints({{"Q25", "quartile", 0.25f}});
    player.setVideo("file:good.mp4", 0);
    player.play();
    player.show();
    ASSERT_TRUE(test::playUntil(player, finished));
    EXPECT_EQ(recorder.events.front(), "play requested");
    EXPECT_EQ(recorder.events[1], "started");
    EXPECT_EQ(recorder.events[2], "cue Q25 quartile");
    // Position and duration depend on the playback, so the comparison stops after the reason.
    EXPECT_EQ(recorder.events[3].rfind("finished 0 ", 0), 0u) << recorder.events[3];

    // Escape is the player's done button: the user left.
    recorder.events.clear();
    player.setVideo("file:good.mp4", 0);
    player.play();
    player.show();
    // Two events mean requested and started, so the key arrives while the clip is running.
    ASSERT_TRUE(test::playUntil(player, [&] { return recorder.events.size() >= 2; }));
    EXPECT_TRUE(framework::Overlay::keyAll(framework::KEY_ESCAPE, true));
    ASSERT_TRUE(test::playUntil(player, finished));
    // "playlist finished" comes last, so the reason sits one entry before it.
    EXPECT_EQ(recorder.events[recorder.events.size() - 2].rfind("finished 2 ", 0), 0u);

    recorder.events.clear();
    player.setVideo("file:bad.mp4", 0);
    player.play();
    ASSERT_TRUE(test::playUntil(player, finished));
    EXPECT_EQ(recorder.events[recorder.events.size() - 2].rfind("finished 6 ", 0), 0u);
    player.close();
    nbx::test::frame(0), nbx::test::frame(0);
}

TEST_F(ChannelVideoPlayerClipTest, AServerThatNeverAnswersEndsWithNotConnected) {
    net::test::TestServer server;
    server.server().Get("/movie.mp4", [&server](const httplib::Request&, httplib::Response& res) {
        // Holds the request open; the status is set once the test releases it at its end.
        server.stallUntilReleased();
        res.status = 503;
    });
    server.start();
    Recorder recorder;
    ChannelVideoPlayer player("img", &recorder);
    player.setVideo(server.url("/movie.mp4"), 0);
    player.play();
    // The load is tried twice, 20 s and then 40 s in frame time; the decoder is not waited for.
    for (float t = 0; t < 62; t += 1.0f / 30) {
        // About 1860 steps of a thirtieth of a second carry simulated time past both tries, 20 +
        // 40 = 60 s, with 2 s to spare.
        nbx::test::frame(1.0f / 30);
        framework::Overlay::updateAll(1.0f / 30);
    }
    // With fewer than two events the index size() - 2 below would wrap around, so the test must
    // stop here.
    ASSERT_GE(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[recorder.events.size() - 2].rfind("finished 4 ", 0), 0u);
    EXPECT_EQ(recorder.events.back(), "playlist finished");
    // Lets the handler return, so that no request is still stuck when the server is destroyed.
    server.released = true;
}

} // namespace
} // namespace glimmotv
