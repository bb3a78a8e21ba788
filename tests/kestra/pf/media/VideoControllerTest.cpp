#include "PlayerFixture.h"
#include "kestra/net/TestServer.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

namespace pf::test {
namespace {

class VideoControllerTest : public PlayerFixture {
protected:
    // Advances virtual time without waiting for the decoder.
    static void advance(float seconds) {
        for (float t = 0; t < seconds; t += TICK)
            tick();
    }

    // Holds a handler until the test ends, a minute at most.
    static void stallUntilTheEnd(const std::atomic<bool>& released) {
        for (int i = 0; i < 12000 && !released; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // A server whose movie requests never get an answer while the test runs.
    void startStallingServer() {
        server.server().Get("/movie.mp4", [this, released = released](const httplib::Request&,
                                                                      httplib::Response& res) {
            ++requests;
            stallUntilTheEnd(*released);
            res.status = 503;
        });
        server.start();
    }

    // Serves the movie file at /movie.ts: the share of its bytes, then nothing until the test ends. The
    // handler keeps its own copies: it may still run as the test ends.
    void startStalledMovieServer(const std::string& file, double share) {
        std::ifstream in(file, std::ios::binary);
        const auto movie = std::make_shared<const std::string>(std::istreambuf_iterator<char>(in),
                                                               std::istreambuf_iterator<char>());
        const auto sent = static_cast<size_t>(static_cast<double>(movie->size()) * share);
        server.server().Get("/movie.ts", [this, movie, sent, released = released](const httplib::Request&,
                                                                                  httplib::Response& res) {
            ++requests;
            res.set_content_provider(movie->size(), "video/mp2t",
                                     [movie, sent, released](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset < sent)
                                             return sink.write(movie->data() + offset, sent - offset);
                                         stallUntilTheEnd(*released);
                                         return false;
                                     });
        });
        server.start();
    }
    ~VideoControllerTest() override { *released = true; }

    net::test::TestServer server;
    std::atomic<int> requests{0};
    const std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(VideoControllerTest, AMissingBundleResourceFinishesAtOnceWithReasonSix) {
    player.setVideo("file:absent.mp4", 0);
    player.play();
    EXPECT_EQ(listener.joined(), "starting file:absent.mp4; finished file:absent.mp4 6; playlist; ");
    EXPECT_EQ(listener.position, 0);
    EXPECT_EQ(listener.duration, 0);
}

TEST_F(VideoControllerTest, AStalledLoadRestartsAtTwentySecondsAndFailsFortySecondsLater) {
    startStallingServer();
    player.setVideo(server.url("/movie.mp4"), 0);
    player.play();
    advance(19.5f);
    EXPECT_EQ(delegate()->getPlaybackRetries(), 0);
    advance(1);
    EXPECT_EQ(delegate()->getPlaybackRetries(), 1);
    EXPECT_TRUE(delegate()->isLoadTimeoutRunning());
    advance(39);
    EXPECT_EQ(listener.count("finished"), 0u);
    advance(1.5f);
    EXPECT_EQ(listener.joined(), "starting " + server.url("/movie.mp4") + "; finished " +
                                     server.url("/movie.mp4") + " 4; playlist; ");
}

// The server sends the start of the movie and then nothing: the pictures it sent are enough to start
// at the time-out, and the load is not begun again.
TEST_F(VideoControllerTest, AStalledLoadWithPlayablePicturesStartsAtTheTimeOut) {
    // libav learns a transport stream's length from its end: over HTTP a second request, which this
    // server never answers.
    writeColourBarClip(bundle.root() + "/m.ts", 320, 240, 6, 10, false);
    startStalledMovieServer(bundle.root() + "/m.ts", 0.3);
    player.setVideo(server.url("/movie.ts"), 0);
    player.play();
    // The decoder takes what came, however long that takes in real time, while virtual time stands.
    ASSERT_TRUE(waitForSource([](const libav::MovieSource& source) {
        return source.getStatus().loadState == libav::MovieSource::PLAYABLE;
    })) << listener.joined();
    advance(19.5f);
    EXPECT_EQ(listener.count("started"), 0u) << "playable, it waits for the time-out";
    advance(1);
    EXPECT_TRUE(runUntil([&] { return listener.count("started") == 1; }, 1)) << listener.joined();
    EXPECT_EQ(delegate()->getPlaybackRetries(), 0);
    EXPECT_EQ(requests, 1);
}

// Half of a short movie comes and then nothing, for longer than the time-out, while the probe of its
// streams still waits for more: what came plays from the time-out on, with no second load, and its end
// is a failure.
TEST_F(VideoControllerTest, AMovieStalledAtHalfPlaysWhatCameFromTheTimeOn) {
    writeColourBarClip(bundle.root() + "/m.ts", 320, 240, 1, 10, false);
    startStalledMovieServer(bundle.root() + "/m.ts", 0.5);
    player.setVideo(server.url("/movie.ts"), 0);
    player.play();
    // The start arrived and its probe waits for more, however long that takes in real time.
    ASSERT_TRUE(waitForSource([](const libav::MovieSource& source) { return source.isProbing(); }))
        << listener.joined();
    advance(20.5f);
    ASSERT_TRUE(runUntil([&] { return listener.count("playlist") == 1; }, 5)) << listener.joined();
    EXPECT_EQ(listener.count("started"), 1u) << listener.joined();
    EXPECT_EQ(listener.reason, 6) << listener.joined();
    EXPECT_GT(listener.position, 0.05f);
    EXPECT_EQ(requests, 1) << "loaded once";
}

TEST_F(VideoControllerTest, CloseWhileLoadingReportsOnlyTheCloseEvent) {
    startStallingServer();
    player.setVideo(server.url("/movie.mp4"), 0);
    player.play();
    player.show();
    advance(1);
    delegate()->setBounds(200, 100, 1);
    framework::Overlay::touchAll(2, 150, 30);
    EXPECT_EQ(listener.count("close"), 1u);
    ASSERT_NE(delegate(), nullptr);
    EXPECT_FALSE(delegate()->hasMoviePlayer());
    advance(70);
    EXPECT_EQ(listener.joined(), "starting " + server.url("/movie.mp4") + "; close; ");
}

TEST_F(VideoControllerTest, BecomingActiveRestartsALoadThatHasNoPictureYet) {
    startStallingServer();
    player.setVideo(server.url("/movie.mp4"), 0);
    player.play();
    while (requests == 0)
        delegate()->waitForDecoder(10);
    framework::Overlay::didBecomeActiveAll();
    while (requests < 2)
        delegate()->waitForDecoder(10);
    EXPECT_EQ(requests, 2);
}

TEST_F(VideoControllerTest, OverlaysAreLaidOutOnTheGrid) {
    image("l.png", 20, 10);
    player.setVideo(clip("a.mp4"), 0);
    for (int position : {0, 1, 2})
        ASSERT_TRUE(player.addExtraButton("b" + std::to_string(position), "l.png", position));
    for (int position : {0, 4, 8, 9})
        player.addExtraLayer("l.png", position, "", "", 3, 0);
    player.play();
    KesVideoPlayerDelegate& d = *delegate();
    d.setBounds(480, 320, 2);
    const auto& b = d.getExtraButtons();
    EXPECT_EQ(d.buttonFrame(*b[0]), (ViewRect{10, 155, 20, 10}));
    EXPECT_EQ(d.buttonFrame(*b[1]), (ViewRect{230, 155, 20, 10}));
    EXPECT_EQ(d.buttonFrame(*b[2]), (ViewRect{450, 155, 20, 10}));
    const auto& l = d.getExtraLayers();
    EXPECT_EQ(d.layerFrame(*l[0]), (ViewRect{10, 155, 20, 10}));
    EXPECT_EQ(d.layerFrame(*l[1]), (ViewRect{230, 68, 20, 10}));
    EXPECT_EQ(d.layerFrame(*l[2]), (ViewRect{450, 310, 20, 10}));
    EXPECT_EQ(d.layerFrame(*l[3]), (ViewRect{450, 155, 20, 10}));
}

TEST_F(VideoControllerTest, ButtonsFadeAfterEightSecondsAndAfterFiveOnceTappedBackIn) {
    image("skip.png", 40, 20);
    image("logo.png", 20, 10);
    player.setVideo(clip("long.mp4", 20), 0);
    ASSERT_TRUE(player.addExtraButton("skip", "skip.png", 2));
    player.addExtraLayer("logo.png", 4, "", "", 3, 0);
    player.play();
    player.show();
    ASSERT_TRUE(runUntil([&] { return listener.count("started") == 1; }));
    KesVideoPlayerDelegate& d = *delegate();
    d.setBounds(320, 240, 1);
    const ExtraButton& button = *d.getExtraButtons()[0];
    const ExtraLayer& layer = *d.getExtraLayers()[0];
    EXPECT_EQ(button.getAlpha(), 1);
    ASSERT_TRUE(runUntil([&] { return layer.getAlpha() == 0; }, 3.5f));
    EXPECT_GE(d.getPlaybackTime(), 2.9f);
    EXPECT_EQ(button.getAlpha(), 1);
    ASSERT_TRUE(runUntil([&] { return button.getAlpha() == 0; }, 6));
    EXPECT_NEAR(d.getPlaybackTime(), 8, 0.2f);
    // A tap on the movie brings it back; it fades again five seconds later.
    EXPECT_TRUE(framework::Overlay::touchAll(2, 100, 100));
    EXPECT_EQ(button.getAlpha(), 1);
    const float tapped = d.getPlaybackTime();
    ASSERT_TRUE(runUntil([&] { return button.getAlpha() == 0; }, 6));
    EXPECT_NEAR(d.getPlaybackTime() - tapped, 5, 0.2f);
    // Pressing it while shown reports its id.
    framework::Overlay::touchAll(2, 100, 100);
    const ViewRect frame = d.buttonFrame(button);
    framework::Overlay::touchAll(2, static_cast<int>(frame.x + 5), static_cast<int>(frame.y + 5));
    EXPECT_EQ(listener.count("button skip"), 1u);
    // Paused, it stays as it is.
    player.pause();
    runUntil([] { return false; }, 6);
    EXPECT_EQ(button.getAlpha(), 1);
}

TEST_F(VideoControllerTest, EscapeIsTheDoneButton) {
    player.setVideo(clip("a.mp4", 2), 0);
    player.play();
    player.show();
    ASSERT_TRUE(runUntil([&] { return listener.count("started") == 1; }));
    EXPECT_TRUE(framework::Overlay::keyAll(framework::KEY_ESCAPE, true));
    EXPECT_EQ(listener.reason, 2);
    EXPECT_EQ(listener.count("playlist"), 1u);
}

} // namespace
} // namespace pf::test
