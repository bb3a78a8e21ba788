#include "AdTestPages.h"
#include "ScreenDriver.h"
#include "UiCapture.h"

#include "framework/App.h"
#include "kestra/net/TestServer.h"
#include "kestra/pf/media/MovieClips.h"
#include "lang/event/EventProcessor.h"
#include "veltra/ads/VideoPlayer.h"
#include "veltra/ads/linux/BRWVideoPlayerController.h"
#include "veltra/ads/linux/BRWWebViewController.h"
#include "veltra/ui/Animation.h"
#include "veltra/ui/Button.h"
#include "veltra/ui/ScreenStack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

namespace nbx::ads {
namespace {

using Events = std::vector<std::string>;

// The movies' sound goes to OpenAL's silent device.
const bool nullAudio = [] { return setenv("ALSOFT_DRIVERS", "null", 1) == 0; }();

// Every report as one line; an end also notes whether the screens were left by then.
struct Recorder : VideoPlayer::Listener {
    // The stack is looked at during the callback, since by the time a test checks it the screens
    // would have gone anyway. When the top is the root, nothing is presented any more. The
    // percentage is cut to a whole number, so 65.3 becomes "ended 65".
    void onVideoEnded(VideoPlayer&, bool failed, float percent) override {
        ui::ScreenStack& stack = ui::ScreenStack::main();
        leftBeforeEnd = &stack.top() == &stack.root();
        events.push_back(std::string("ended ").append(failed ? "failed " : "").append(std::to_string(int(percent))));
    }
    void onVideoTrackEvent(VideoPlayer&, const std::string& event) override { events.push_back(event); }
    void onCustomControlClicked(VideoPlayer&, const std::string& control, float) override {
        events.push_back(std::string("control ").append(control));
    }
    void onEndCardReady(VideoPlayer&, bool ready) override { events.push_back(ready ? "card ready" : "card failed"); }
    void onEndCardClick(VideoPlayer&, const std::string& url) override {
        events.push_back(std::string("card click ").append(url));
    }
    void onEndCardTrackEvent(VideoPlayer&, const std::string& event, const std::string& id) override {
        events.push_back(std::string("card ").append(event).append(" ").append(id));
    }
    // Matches on the prefix, so both "ended 100" and "ended failed 0" count.
    bool ended() const {
        for (const auto& e : events)
            if (e.rfind("ended", 0) == 0) return true;
        return false;
    }
    Events events;
    bool leftBeforeEnd = false;
};

// Holds a server's handler until the test lets it go (or the server stops), however long the test takes.
void holdUntilReleased(const net::test::TestServer& server) {
    while (!server.released)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The reports of an undisturbed run, without the closing "ended 100", which tests append
// themselves because end card reports may come in between.
const Events PLAYED_THROUGH{"Impression", "start", "firstQuartile", "midpoint", "thirdQuartile", "complete"};

class VideoPlayerTest : public TempRoots {
protected:
    static constexpr float TICK = 1.0f / 30;

    void SetUp() override {
        TempRoots::SetUp();
        driver = std::make_unique<test::ScreenDriver>(screenInfo());
        pages = std::make_unique<test::AdTestPages>();
        player = lang::Ptr<VideoPlayer>(new VideoPlayer);
        player->setListener(&recorder);
    }
    void TearDown() override {
        // Takes things down in the reverse order of SetUp: the player goes while the pages and
        // screens still exist, and one last frame of zero length runs before the driver goes.
        player = nullptr;
        pages.reset();
        test::frame(0);
        driver.reset();
        TempRoots::TearDown();
    }
    static ui::ScreenInfo screenInfo() {
        ui::ScreenInfo info;
        // At scale 2 this makes 640 x 960 pixels, the canvas size of the picture test, and puts
        // the centre for taps at 160, 240.
        info.portraitBounds = {320, 480};
        info.scale = 2;
        return info;
    }

    BRWVideoPlayerController& controller() { return player->getController(); }
    // A colour-bar clip in the cache root, index first as files made for streaming have it.
    std::string clip(const std::string& name, double seconds, bool withSound = false) {
        // The clip has to lie under the cache root, because load refuses local files elsewhere. A
        // second call with the same name writes to the same path.
        const std::string path = cache + name;
        std::filesystem::create_directories(cache);
        pf::test::writeColourBarClip(path, 64, 48, seconds, 10, withSound, true);
        return path;
    }
    // One frame; while the movie loads or starves the decoder is waited for first (in real time),
    // so virtual time never outruns it.
    void step(bool waitForDecoder = true) {
        BRWVideoPlayerController& playing = watched ? *watched : controller();
        // The waiting is done in the condition, and the loop goes on while it returns true. The
        // limit of 50 rounds keeps a decoder that never gets data from hanging the test.
        for (int i = 0; waitForDecoder && i < 50 && playing.waitForDecoder(100); ++i) {
        }
        test::frame(TICK);
    }
    // The condition is checked before the first frame, so one that already holds costs no time.
    // The limit counts virtual seconds from the call, and false means that it ran out.
    bool runUntil(const std::function<bool()>& done, double limit = 30, bool waitForDecoder = true) {
        const double end = ui::frameTime() + limit;
        while (!done()) {
            if (ui::frameTime() > end) return false;
            step(waitForDecoder);
        }
        return true;
    }
    void runFor(double seconds, bool waitForDecoder = true) {
        const double end = ui::frameTime() + seconds;
        // The small slack absorbs rounding in the summed ticks, which could otherwise cost one
        // frame more. The limit lies a second beyond the goal, so the goal is reached first.
        runUntil([end] { return ui::frameTime() >= end - 1e-9; }, seconds + 1, waitForDecoder);
    }
    bool playOut() {
        return runUntil([this] { return recorder.ended(); });
    }

    std::unique_ptr<test::ScreenDriver> driver;
    std::unique_ptr<test::AdTestPages> pages;
    // Declared before the player, which is given its address, so that it is destroyed after it.
    Recorder recorder;
    lang::Ptr<VideoPlayer> player;
    // The controller whose decoder the frames wait for, when not the player's.
    BRWVideoPlayerController* watched = nullptr;
};

TEST_F(VideoPlayerTest, LoadTakesWebAddressesAndCachedFilesOnly) {
    test::LogRecorder log;
    const std::string good = clip("ad.mp4", 1);
    std::filesystem::create_directories(dir + "elsewhere");
    // The same playable clip outside the cache root, so that only its place can be the reason for
    // the refusal.
    std::filesystem::copy_file(good, dir + "elsewhere/ad.mp4");
    // The first three sources do not form an absolute address at all. The others do, but have a
    // scheme that is not taken, no host, a place outside the cache, a path that starts with the
    // cache root and climbs out of it, or a broken percent escape.
    const struct {
        std::string source;
        const char* logged;
    } refused[] = {
        {"", "Failed to create an NSURL for the given resource"},
        {"not a url", "Failed to create an NSURL for the given resource"},
        {"movies/ad.mp4", "Failed to create an NSURL for the given resource"},
        {"ftp://127.0.0.1/ad.mp4", "Video source refused"},
        {"rtmp://127.0.0.1/live", "Video source refused"},
        {"http:///ad.mp4", "Video source refused"},
        {dir + "elsewhere/ad.mp4", "Video source refused"},
        {"file://" + cache + "../elsewhere/ad.mp4", "Video source refused"},
        {"file://" + cache + "%ZZ.mp4", "Video source refused"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(player->load(c.source)) << c.source;
        EXPECT_TRUE(test::logged(log, c.logged, lang::log::ERROR)) << c.source;
        EXPECT_EQ(controller().loadState(), BRWVideoPlayerController::IDLE);
    }
    // After nothing but refused loads there is nothing to show, so this only logs an error and
    // leaves the screen alone.
    player->present();
    EXPECT_TRUE(test::logged(log, "Show without load", lang::log::ERROR));
    EXPECT_FALSE(controller().isPresented());

    EXPECT_TRUE(player->load("file://" + good));
    // One load at a time: a second is turned down until the first video has been presented and has
    // ended.
    EXPECT_FALSE(player->load(good));
    ASSERT_TRUE(runUntil([this] { return controller().loadState() == BRWVideoPlayerController::READY; }));
    player->present();
    ASSERT_TRUE(runUntil([this] { return recorder.ended(); }));
    recorder.events.clear();

    // Cached files are paths, whatever their folders are called.
    std::filesystem::create_directories(cache + "a folder \xC3\xA9 %41");
    // The folder name holds a literal "%41". Decoding it as in an address would turn it into "A",
    // and the file would not be found.
    const std::string named = cache + "a folder \xC3\xA9 %41/ad.mp4";
    std::filesystem::copy_file(good, named);
    EXPECT_TRUE(player->load(named));
    ASSERT_TRUE(runUntil([this] { return controller().loadState() == BRWVideoPlayerController::READY; }));
    EXPECT_NEAR(controller().duration(), 1, 0.15);
    EXPECT_FALSE(player->load(good));
    // Loading alone reports nothing, nor does the load refused just above.
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(VideoPlayerTest, PlaybackSendsEveryQuartileInOrderAndEndsAfterLeaving) {
    // The quartiles of the 3 s clip are 0.75 s apart, closer together than the updates, which run
    // once a second, so some have to be caught up on without loss or reordering. The 6.4 s clip
    // ends between whole seconds.
    for (double seconds : {3.0, 6.4, 10.0}) {
        SCOPED_TRACE(seconds);
        recorder.events.clear();
        ASSERT_TRUE(player->load(clip("ad.mp4", seconds)));
        player->setMode(2, "");
        player->present();
        ASSERT_TRUE(playOut());
        Events expected = PLAYED_THROUGH;
        expected.push_back("ended 100");
        EXPECT_EQ(recorder.events, expected);
        EXPECT_TRUE(recorder.leftBeforeEnd);
        // Fully stopped: the next presentation needs a load again.
        EXPECT_EQ(controller().loadState(), BRWVideoPlayerController::IDLE);
    }
}

TEST_F(VideoPlayerTest, SkipsNeverCompleteWhileAClosePastTheThresholdDoes) {
    // Updates run every second: a skip at 97 % of 10 s follows the one at 90 %, at 65 % the one at
    // 60 %, at 40 % the one at 30 %.
    const Events started{"Impression", "start"};
    // A complete after a skip needs both the rewardable flag and a position past the threshold.
    // With a threshold of 50, the rewardable skip at 65 gets it and the one at 40 does not;
    // without the flag even 97 is not enough.
    const struct {
        const char* properties;
        float at;
        Events tail;
    } cases[] = {
        {"", 97, {"firstQuartile", "midpoint", "thirdQuartile", "skip", "ended 97"}},
        {R"({"videoCompletePercentage": 50})", 65, {"firstQuartile", "midpoint", "skip", "ended 65"}},
        {R"({"videoCompletePercentage": 50, "rewardable": true})", 65,
         {"firstQuartile", "midpoint", "skip", "complete", "ended 65"}},
        {R"({"videoCompletePercentage": 50, "rewardable": true})", 40, {"firstQuartile", "skip", "ended 40"}},
    };
    const std::string path = clip("ad.mp4", 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.properties).append(" at ").append(std::to_string(c.at)));
        recorder.events.clear();
        ASSERT_TRUE(player->load(path));
        player->setMode(2, c.properties);
        player->present();
        // One frame is about a third of a percent of 10 s, so the tap follows close behind the
        // wanted position and the end report, cut to a whole number, still shows it.
        ASSERT_TRUE(runUntil([&] { return controller().percentCompleted() >= c.at; }));
        const AdsVideoOverlay& overlay = *controller().overlay();
        ASSERT_FALSE(overlay.skipButton().isHidden());
        driver->tap(overlay.skipButton());
        ASSERT_TRUE(playOut());
        Events expected = started;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(recorder.events, expected);
    }
}

TEST_F(VideoPlayerTest, PresentWhileLoadingSpinsAndPlaysOnceReady) {
    const std::string path = clip("ad.mp4", 3);
    std::ifstream in(path, std::ios::binary);
    // The handler runs on a server thread and may be copied, so it shares ownership of the bytes
    // instead of referring to a local.
    const auto movie = std::make_shared<const std::string>(std::istreambuf_iterator<char>(in),
                                                           std::istreambuf_iterator<char>());
    net::test::TestServer server;
    server.server().Get("/ad.mp4", [movie](const httplib::Request&, httplib::Response& res) {
        res.set_content(*movie, "video/mp4");
    });
    server.start();
    ASSERT_TRUE(player->load(server.url("/ad.mp4")));
    player->present();
    test::frame(0);
    // The download runs in real time and may already be finished, so the spinner is only expected
    // while the state still says loading.
    if (controller().loadState() == BRWVideoPlayerController::LOADING) {
        EXPECT_TRUE(controller().isSpinning());
    }
    ASSERT_TRUE(runUntil([this] { return controller().isPlaying(); }));
    EXPECT_FALSE(controller().isSpinning());
    ASSERT_TRUE(playOut());
    Events expected = PLAYED_THROUGH;
    expected.push_back("ended 100");
    EXPECT_EQ(recorder.events, expected);
}

TEST_F(VideoPlayerTest, AStalledServerFailsTheVideoAfterTenSeconds) {
    net::test::TestServer server;
    server.server().Get("/ad.mp4", [&server](const httplib::Request&, httplib::Response& res) {
        holdUntilReleased(server);
        res.status = 503;
    });
    server.start();
    ASSERT_TRUE(player->load(server.url("/ad.mp4")));
    player->setMode(2, "");
    player->present();
    // The decoder gets no data here, and waiting for it on each frame would cost real time for
    // nothing. Together with the next wait this places the failure between 9.8 and about 11.8
    // virtual seconds.
    runFor(9.8, false);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_TRUE(controller().isSpinning());
    ASSERT_TRUE(runUntil([this] { return recorder.ended(); }, 2, false));
    // Nothing was played, so there is no impression and no start, only the error followed by the
    // end.
    EXPECT_EQ(recorder.events, (Events{"Error", "ended failed 0"}));
    EXPECT_TRUE(recorder.leftBeforeEnd);
    EXPECT_FALSE(controller().isSpinning());
    server.released = true;
}

TEST_F(VideoPlayerTest, AStallDuringPlaybackEnablesTheSkipButton) {
    const std::string path = clip("ad.mp4", 10);
    std::ifstream in(path, std::ios::binary);
    const auto movie = std::make_shared<const std::string>(std::istreambuf_iterator<char>(in),
                                                           std::istreambuf_iterator<char>());
    // The first 40 % of the bytes are enough to start, because the clip has its index in front.
    const size_t sent = movie->size() * 4 / 10;
    auto server = std::make_shared<net::test::TestServer>();
    // The handler is stored in the server, so it takes a plain pointer. A shared one would make
    // the server own itself and never go.
    server->server().Get("/ad.mp4", [server = server.get(), movie, sent](const httplib::Request&, httplib::Response& res) {
        // The full size is announced, so the player keeps waiting for the missing 60 %. The first
        // call, at offset 0, sends everything up to the cut; the next one starts at the cut,
        // blocks until released and then breaks off.
        res.set_content_provider(movie->size(), "video/mp4",
                                 [server, movie, sent](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset < sent) return sink.write(movie->data() + offset, sent - offset);
                                     holdUntilReleased(*server);
                                     return false;
                                 });
    });
    server->start();
    ASSERT_TRUE(player->load(server->url("/ad.mp4")));
    player->setMode(2, R"({"userClosable": false})");
    player->present();
    const AdsVideoOverlay& overlay = *controller().overlay();
    ASSERT_TRUE(runUntil([this] { return controller().currentTime() > 0.5; }));
    // The mode forbids closing, so the button stays hidden as long as playback runs normally.
    EXPECT_TRUE(overlay.skipButton().isHidden());
    // From here playback runs into the end of what came.
    ASSERT_TRUE(runUntil([&] { return !overlay.skipButton().isHidden(); }, 30, false));
    // Well short of the 10 s end, so it was the stall that brought the button and not the end of
    // the clip.
    EXPECT_LT(controller().currentTime(), 9);
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "complete"), 0);
    // The handler is let go first, then the player is dropped while the server it loads from still
    // exists. TearDown repeats the last two steps, which does nothing on empty pointers.
    server->released = true;
    player = nullptr;
    pages.reset();
}

TEST_F(VideoPlayerTest, TheEndCardFollowsTheVideoAndTheEndComesAfterBothLeft) {
    ASSERT_TRUE(player->load(clip("ad.mp4", 3)));
    player->setMode(2, "");
    player->loadEndCard("http://127.0.0.1/end.html", "veltra");
    BRWWebViewController* card = controller().endCard();
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(pages->pages.size(), 1u);
    EXPECT_EQ(pages->pages[0]->loads, Events{"http://127.0.0.1/end.html"});
    card->didFinishLoad();
    player->present();
    ASSERT_TRUE(runUntil([this] { return controller().isEndCardVisible(); }));
    runFor(1);
    EXPECT_TRUE(card->visible());
    EXPECT_TRUE(controller().view().isHidden());
    // The video is over and hidden, but its end is held back for as long as the card is up.
    EXPECT_FALSE(recorder.ended());
    // Commands arrive as the page would send them; type and id come out as "card impression 7".
    card->handleCommand("track?type=impression&id=7");
    // False keeps the card from following the link itself, which goes to the listener instead. It
    // arrives decoded: %20 as a space and %E2%82%AC as the three UTF-8 bytes of the euro sign.
    EXPECT_FALSE(card->shouldStartLoad("http://example.com/a%20b?c=%E2%82%AC", true));
    ASSERT_NE(card->closeButton(), nullptr);
    driver->tap(*card->closeButton());
    ASSERT_TRUE(playOut());
    // The card was ready before the video was presented, so its report leads the list, while the
    // card's track and click reports fall between complete and the end.
    Events expected{"card ready"};
    expected.insert(expected.end(), PLAYED_THROUGH.begin(), PLAYED_THROUGH.end());
    expected.insert(expected.end(), {"card impression 7", "card click http://example.com/a b?c=\xE2\x82\xAC", "ended 100"});
    EXPECT_EQ(recorder.events, expected);
    EXPECT_TRUE(recorder.leftBeforeEnd);
    EXPECT_EQ(controller().endCard(), nullptr);
}

TEST_F(VideoPlayerTest, EndCardsHideThemselvesAndAFailedOneIsSkipped) {
    const std::string path = clip("ad.mp4", 3);
    ASSERT_TRUE(player->load(path));
    player->setMode(2, R"({"autoHideSeconds": 2})");
    player->loadEndCard("<html><body>end</body></html>", "mraid");
    // Markup is handed to the page as its content, unlike the address in the test above, which was
    // noted as a load.
    EXPECT_EQ(pages->pages.back()->html, "<html><body>end</body></html>");
    controller().endCard()->didFinishLoad();
    player->present();
    ASSERT_TRUE(runUntil([this] { return controller().isEndCardVisible(); }));
    // Stops short of the 2 s after which the card hides. The wait below then allows up to 2 s more
    // for it to go and the end to be reported.
    runFor(1.5);
    EXPECT_FALSE(recorder.ended());
    ASSERT_TRUE(runUntil([this] { return recorder.ended(); }, 2));
    EXPECT_EQ(recorder.events.back(), "ended 100");

    recorder.events.clear();
    ASSERT_TRUE(player->load(path));
    player->loadEndCard("http://127.0.0.1/missing.html", "");
    // The card fails before the video is presented. The video still plays to its end, which then
    // comes without any card being shown.
    controller().endCard()->didFailLoad(false);
    player->present();
    ASSERT_TRUE(playOut());
    EXPECT_EQ(recorder.events.front(), "card failed");
    EXPECT_EQ(recorder.events.back(), "ended 100");
    EXPECT_FALSE(controller().isEndCardVisible());
}

TEST_F(VideoPlayerTest, ActivationPausesAndResumesAndTapsReachTheOverlay) {
    auto activate = [](bool active) {
        // Fires the application's own activation event, so the player reacts through its
        // subscription and not through a direct call.
        lang::event::EventProcessor::getDefault()->fire(framework::App::EVENT_ACTIVATE, active);
    };
    const std::string path = clip("ad.mp4", 10);
    ASSERT_TRUE(player->load(path));
    player->setMode(2, "");
    player->present();
    ASSERT_TRUE(runUntil([this] { return controller().currentTime() > 1; }));
    const AdsVideoOverlay& overlay = *controller().overlay();
    activate(false);
    EXPECT_FALSE(controller().isPlaying());
    const double paused = controller().currentTime();
    runFor(1);
    // An exact comparison is right here, as a paused clock must not move at all during the second
    // of frames.
    EXPECT_EQ(controller().currentTime(), paused);
    // A tap while paused leaves the progress bar away.
    driver->tapAt({160, 240});
    // Gives the progress bar time to appear, had the tap counted. The same wait after resuming
    // does bring it up.
    runFor(0.6);
    EXPECT_TRUE(overlay.progressView().isHidden());
    activate(true);
    EXPECT_TRUE(controller().isPlaying());
    runFor(0.5);
    EXPECT_GT(controller().currentTime(), paused);
    driver->tapAt({160, 240});
    runFor(0.6);
    EXPECT_FALSE(overlay.progressView().isHidden());
    driver->tap(overlay.skipButton());
    ASSERT_TRUE(playOut());

    // Fully stopped: presenting again needs a new load, which plays from the start.
    test::LogRecorder log;
    // The skip above ended the video and used up its load.
    player->present();
    EXPECT_TRUE(test::logged(log, "Show without load", lang::log::ERROR));
    recorder.events.clear();
    ASSERT_TRUE(player->load(path));
    player->present();
    ASSERT_TRUE(runUntil([this] { return controller().isPlaying(); }));
    EXPECT_EQ(recorder.events, (Events{"Impression", "start"}));
    // The earlier run had got past 1 s, so a smaller time shows a start from the beginning and not
    // from the old position.
    EXPECT_LT(controller().currentTime(), 1);
}

TEST_F(VideoPlayerTest, APageCallingPlayVideoPlaysTheClipAndHearsItsEndAndLink) {
    // Notes the page's reports in one list, so that their order can be compared. The number that
    // comes with an end is left out.
    struct PageReports : BRWWebViewControllerDelegate {
        void onWebViewPageLoaded(bool) override {}
        void onWebViewLinkClicked(const std::string& url) override { events.push_back(std::string("link ").append(url)); }
        void onVeltraTrackEvent(const std::string& type, const std::string& id) override {
            events.push_back(std::string("track ").append(type).append(" ").append(id));
        }
        void onVideoEnded(const std::string& id, double) override { events.push_back(std::string("ended ").append(id)); }
        void onVideoStarted() override { events.push_back("started"); }
        void onWebViewExpanded() override {}
        void onWebViewCollapsed() override {}
        void onWebViewHidden() override {}
        Events events;
    } reports;
    const std::string path = clip("in-ad.mp4", 3);
    for (const char* standard : {"veltra", "mraid"}) {
        SCOPED_TRACE(standard);
        reports.events.clear();
        auto page = BRWWebViewController::create(&reports, false);
        page->setRichMediaStandard(standard);
        page->load("http://127.0.0.1/ad.html");
        page->didFinishLoad();
        page->present();
        runFor(0.5);
        const bool mraid = std::string(standard) == "mraid";
        // The query values are percent encoded, so "file%3A%2F%2F" in front of the cache path
        // gives a file address for the clip. The id and the link id should come back in the
        // reports.
        page->handleCommand(std::string("playVideo?url=file%3A%2F%2F")
                                .append(cache)
                                .append("in-ad.mp4&id=v1&link=http%3A%2F%2Fexample.com%2Fgo&linkId=l1"));
        // The clip plays in the page's own controller, so frames have to wait for that decoder and
        // not for the player's.
        watched = page->videoPlayer();
        ASSERT_NE(watched, nullptr);
        ASSERT_TRUE(runUntil([this] { return watched->isPlaying(); }));
        // The page's video has no link under MRAID.
        EXPECT_EQ(watched->overlay()->linkButton().isHidden(), mraid);
        if (!mraid) driver->tap(watched->overlay()->linkButton());
        ASSERT_TRUE(runUntil([&] { return !reports.events.empty() && reports.events.back().rfind("ended", 0) == 0; }));
        // The pointer owns nothing, so it is cleared before the page is dismissed; later frames go
        // back to the player's controller.
        watched = nullptr;
        if (mraid)
            EXPECT_EQ(reports.events, (Events{"started", "ended "}));
        else
            EXPECT_EQ(reports.events, (Events{"started", "link http://example.com/go", "track click l1", "ended v1"}));
        page->dismiss(false);
        runFor(0.5);
    }
}

TEST_F(VideoPlayerTest, ThePictureIsDrawnFittedOnBlackUnderTheOverlayAndTheSoundPlays) {
    // The variable is set during static initialisation, before any test can open a sound device.
    ASSERT_TRUE(nullAudio);
    test::UiCanvas canvas(640, 960);
    ASSERT_TRUE(player->load(clip("ad.mp4", 3, true)));
    player->setMode(2, "");
    player->present();
    ASSERT_TRUE(runUntil([this] { return controller().currentTime() > 0.5; }));
    canvas.draw();
    canvas.capture("video-ad-player");
    // Adds up the differences in red, green and blue and ignores alpha. The margin of 90 leaves
    // room for what lossy coding and colour conversion change.
    auto near = [](std::array<int, 4> p, std::array<int, 3> rgb) {
        return std::abs(p[0] - rgb[0]) + std::abs(p[1] - rgb[1]) + std::abs(p[2] - rgb[2]) < 90;
    };
    // 64 x 48 fitted into 640 x 960 pixels: 640 x 480, rows 240 to 720.
    const auto& bars = pf::test::barColours();
    for (int bar : {0, 2, 5, 6}) {
        // Each bar is 80 pixels wide on the canvas, and the sample is taken at its centre: bar 2
        // at 200, bar 5 at 440. Row 480 is the middle of the picture.
        const int x = bar * 80 + 40;
        EXPECT_TRUE(near(canvas.pixel(x, 480), bars[bar])) << bar;
    }
    EXPECT_TRUE(near(canvas.pixel(320, 120), {0, 0, 0}));
    EXPECT_TRUE(near(canvas.pixel(320, 800), {0, 0, 0}));
    // Only eight pixels above the top edge at row 240, so a picture drawn slightly too tall or too
    // high would show up here.
    EXPECT_TRUE(near(canvas.pixel(320, 232), {0, 0, 0}));
    EXPECT_GT(controller().audioSamplesQueued(), 0);
}

TEST_F(VideoPlayerTest, DamagedClipsEndInErrorAndACleanEnd) {
    const std::string whole = cache + "whole.mp4";
    std::filesystem::create_directories(cache);
    // Written without the index in front, so the index comes last and the cut below, which drops
    // the final third, takes it away.
    pf::test::writeColourBarClip(whole, 64, 48, 1, 10, false, false);
    const std::string bytes = readFile(whole);
    writeFile(cache + "cut.mp4", bytes.substr(0, bytes.size() * 2 / 3));
    writeFile(cache + "garbage.mp4", std::string(4096, '\x5a'));
    writeFile(cache + "empty.mp4", "");
    std::string corrupted = bytes;
    // Changes every seventh byte and keeps the size, so the damage reaches the headers as well as
    // the picture data.
    for (size_t i = 0; i < corrupted.size(); i += 7) corrupted[i] = static_cast<char>(corrupted[i] ^ 0x5a);
    writeFile(cache + "corrupted.mp4", corrupted);
    const std::string other = clip("other.ts", 1);
    for (const std::string& path : {cache + "cut.mp4", cache + "garbage.mp4", cache + "empty.mp4",
                                    cache + "corrupted.mp4", other, cache + "missing.mp4"}) {
        SCOPED_TRACE(path);
        recorder.events.clear();
        // Only the address is judged here, so even a missing or empty file is accepted. The
        // failure follows as a report once the player is presented.
        ASSERT_TRUE(player->load(path));
        player->setMode(2, "");
        player->present();
        ASSERT_TRUE(playOut());
        // Each file ends the same way, with one error and one failed end, and no impression for a
        // video that never showed.
        EXPECT_EQ(recorder.events, (Events{"Error", "ended failed 0"}));
    }
}

} // namespace
} // namespace nbx::ads
