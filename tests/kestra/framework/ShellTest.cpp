/*
 * Checks the Shell from launch to termination: frame timing, pausing, activation, URLs,
 * orientation, keys, renderer choice and framebuffer errors. Each test drives the shell through
 * the calls a platform would make and compares the journal of the fixture, which shows hooks and
 * events in the order they happened. Setup lines are discarded with take before the step under
 * test. A shell that has been launched gets its display link only when it becomes active, so tests
 * that need frames begin with launchActive.
 */
#include "ShellFixture.h"

#include "framework/GLView.h"
#include "gr/GraphicsException.h"
#include "gr/gles2/GL_Dispatch.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace framework::test {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatNear;

TEST_F(ShellTest, LaunchBuildsTheAppLastAndRunsNoFrame) {
    makeShell();
    Configuration seen;
    // The copy is taken inside the hook, so the values checked below are those the shell had
    // filled in before the game could change them.
    configure = [&](Configuration& config) { seen = config; };
    launch();
    EXPECT_EQ(seen.width, 64);
    EXPECT_EQ(seen.height, 96);
    EXPECT_EQ(seen.orientation, gr::Context::PORTRAIT);
    // Launch alone neither activates the App nor runs an update; both wait for didBecomeActive.
    EXPECT_THAT(take(), ElementsAre("start"));
    EXPECT_FALSE(shell->hasDisplayLink());
    EXPECT_EQ(io::getAppDataRoot(), appData);
    EXPECT_EQ(io::getCacheRoot(), cache);
    EXPECT_EQ(io::getBundleRoot(), bundle);
    EXPECT_TRUE(exists(cache));
    // The log lies in a folder named after the bundle identifier, below the cache root.
    EXPECT_EQ(shell->getCrashLogFilePath(), cache + "org.kestra.test/errors.log");
    EXPECT_TRUE(host->isVisible());
    EXPECT_TRUE(shell->getView()->hasFramebuffer());
    EXPECT_EQ(shell->getView()->getBackingSize(), (PixelSize{64, 96}));
}

TEST_F(ShellTest, TickRunsUpdateThenTheUpdateEvent) {
    launchActive();
    take();
    tick();
    EXPECT_THAT(take(), ElementsAre("update", "EVENT_UPDATE"));
    // The clock counts microseconds and the App receives seconds: 16667 becomes 0.016667.
    EXPECT_THAT(app->dts, ElementsAre(FloatNear(0.016667f, 1e-5f)));
    EXPECT_NEAR(shell->getContext()->getTime(), 0.016667f, 1e-5f);
}

TEST_F(ShellTest, TickTimeInVirtualClock) {
    clock = 0;
    launch();
    // The first tick measures from becoming active, not from launch.
    clock = 5000000;
    shell->didBecomeActive();
    // Gives 0.02 s, although 5.02 s have passed since launch.
    tick(20000);
    // After a pause by the game the clock was not reset: the stall is clamped.
    shell->getOS()->pauseUpdates();
    clock += 3000000;
    shell->getOS()->resumeUpdates();
    // The clock already moved by three seconds during the pause, so this tick measures 3 s and
    // delivers the limit of 0.1 s.
    tick(0);
    // A clock that went back gives 0, and the frame still runs.
    tick(-40000);
    // Measured from the time the clock went back to: 0.1 s. Measured from the latest time ever
    // seen it would be only 0.06 s.
    tick(100000);
    // One microsecond over the limit, which is cut back to exactly 0.1 s.
    tick(100001);
    EXPECT_THAT(app->dts, ElementsAre(FloatNear(0.02f, 1e-6f), 0.1f, 0.0f, FloatNear(0.1f, 1e-6f), 0.1f));
    // The context adds up the steps as delivered, not the real time: 0.02 + 0.1 + 0 + 0.1 + 0.1 =
    // 0.32.
    EXPECT_NEAR(shell->getContext()->getTime(), 0.32f, 1e-5f);
}

TEST_F(ShellTest, FramerateGivesTheFrameInterval) {
    // The interval is how many refreshes of a 60 Hz display one frame takes, rounded down and at
    // least 1. So 30 gives 2 and 20 gives 3, 45 gives 1 from 1.33, and 120 gives 1 from 0.5. Zero
    // and negative rates also give 1.
    const std::pair<int, int> rows[] = {{0, 1}, {-1, 1}, {30, 2}, {45, 1}, {60, 1}, {20, 3}, {120, 1}};
    for (auto [framerate, interval] : rows) {
        makeShell();
        configure = [framerate = framerate](Configuration& config) { config.framerate = framerate; };
        launchActive();
        EXPECT_EQ(host->getFrameInterval(), interval) << framerate;
        // The next round replaces the host, so the shell that uses the old one has to go first.
        shell.reset();
    }
}

TEST_F(ShellTest, NestedUpdateDoesNothing) {
    launchActive();
    int nested = 0;
    app->onUpdate = [&] {
        ++nested;
        // Enters update again while the outer one is still running. The inner call must return
        // without reaching the App, or this would recurse without end.
        shell->update();
    };
    tick();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(app->dts.size(), 1u);
    tick();
    // The guard is released after a normal frame, so the next tick runs again.
    EXPECT_EQ(app->dts.size(), 2u);
}

TEST_F(ShellTest, NoTickWithoutADisplayLink) {
    launch();
    // Launched but not yet active; the tick after willResignActive below covers the other state
    // without a display link.
    tick();
    shell->didBecomeActive();
    shell->willResignActive();
    tick();
    EXPECT_TRUE(app->dts.empty());
}

// The runner ends the program with a tick's exception, which the tick logs and passes on.
TEST_F(ShellTest, ExceptionInATickIsLoggedAndPassedOn) {
    launchActive();
    LogRecorder log;
    app->onUpdate = [] { throw std::runtime_error("boom"); };
    EXPECT_THROW(tick(), std::runtime_error);
    // Exactly one record: the exception is not logged a second time on its way out.
    EXPECT_EQ(log.count(lang::log::ERROR, "Unhandled exception, terminating. Exception message: boom"), 1);
    // The guard stays set: the program is meant to end here.
    app->onUpdate = nullptr;
    tick();
    EXPECT_EQ(app->dts.size(), 1u);

    // The guard belongs to the shell, so a new shell can run frames again.
    shell.reset();
    makeShell();
    launchActive();
    // Something that is not a std::exception has no message to add, but is still logged and passed
    // on with its own type.
    app->onUpdate = [] { throw 42; };
    LogRecorder other;
    EXPECT_THROW(tick(), int);
    EXPECT_EQ(other.count(lang::log::ERROR, "Unhandled exception, terminating"), 1);
}

TEST_F(ShellTest, BecomeActiveTwiceActivatesTwiceWithOneDisplayLink) {
    launch();
    take();
    shell->didBecomeActive();
    shell->didBecomeActive();
    const Lines activation{"activate 1", "EVENT_ACTIVATE 1", "activateAudio 1", "EVENT_ACTIVATE_AUDIO 1"};
    Lines twice = activation;
    twice.insert(twice.end(), activation.begin(), activation.end());
    EXPECT_EQ(take(), twice);
    // The second call repeats the activation hooks but finds the display link running and does not
    // start another.
    EXPECT_EQ(host->getDisplayLinksStarted(), 1);
    EXPECT_TRUE(host->isDisplayLinkRunning());
}

TEST_F(ShellTest, WhilePausedByTheGameLifecycleTouchesNothing) {
    launchActive();
    shell->getOS()->pauseUpdates();
    EXPECT_THAT(take(), ElementsAre("start", "activate 1", "EVENT_ACTIVATE 1", "activateAudio 1",
                                    "EVENT_ACTIVATE_AUDIO 1", "activate 0", "EVENT_ACTIVATE 0",
                                    "activateAudio 0", "EVENT_ACTIVATE_AUDIO 0"));
    EXPECT_FALSE(host->isDisplayLinkRunning());

    // A pause by the game outlasts the lifecycle: going to the background and back must not undo
    // it or tell the App anything.
    shell->willResignActive();
    shell->didBecomeActive();
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(shell->hasDisplayLink());
    EXPECT_TRUE(shell->isUpdateAllowed());

    // Pausing again deactivates again; resuming while active starts updates.
    shell->getOS()->pauseUpdates();
    EXPECT_EQ(take().size(), 4u);
    shell->getOS()->resumeUpdates();
    EXPECT_THAT(take(),
                ElementsAre("activate 1", "EVENT_ACTIVATE 1", "activateAudio 1", "EVENT_ACTIVATE_AUDIO 1"));
    EXPECT_TRUE(shell->hasDisplayLink());
    // One link from the first activation and one from the resume; the calls made while paused
    // started none.
    EXPECT_EQ(host->getDisplayLinksStarted(), 2);
}

TEST_F(ShellTest, ResumeInTheBackgroundWaitsForBecomeActive) {
    launchActive();
    shell->willResignActive();
    shell->getOS()->pauseUpdates();
    take();
    // Ends the pause but starts nothing, because the application is not active yet. The next
    // didBecomeActive then starts the display link.
    shell->getOS()->resumeUpdates();
    EXPECT_FALSE(shell->hasDisplayLink());
    EXPECT_TRUE(take().empty());
    shell->didBecomeActive();
    EXPECT_TRUE(shell->hasDisplayLink());
    // Resuming while running reactivates and keeps the display link.
    take();
    shell->getOS()->resumeUpdates();
    EXPECT_EQ(take().size(), 4u);
    // One link from the launch and one from the return to the foreground; resuming while running
    // adds none.
    EXPECT_EQ(host->getDisplayLinksStarted(), 2);
}

TEST_F(ShellTest, TerminateDeactivatesBeforeDeletingTheApp) {
    launchActive();
    take();
    shell->willTerminate();
    // The App hears that it is being deactivated while it still exists, and its deletion comes
    // last. From here on the fixture's app pointer is dangling.
    EXPECT_THAT(take(), ElementsAre("activate 0", "EVENT_ACTIVATE 0", "activateAudio 0",
                                    "EVENT_ACTIVATE_AUDIO 0", "deleted"));
    EXPECT_FALSE(App::hasInstance());
    EXPECT_EQ(shell->getContext(), nullptr);
    EXPECT_EQ(shell->getConfiguration().renderer.size(), 0u);
    EXPECT_FALSE(host->isDisplayLinkRunning());
}

TEST_F(ShellTest, UrlBeforeLaunchBuildsTheApplicationFirst) {
    makeShell();
    // No launch came before, so openURL has to do it; "start" is therefore the first line. The
    // scheme matches "kestratest" without regard to case, and the URL is passed on as it was
    // written.
    shell->openURL("KestraTest://level/2");
    EXPECT_THAT(take(), ElementsAre("start", "setSourceApplication ''", "loadFromURL KestraTest://level/2",
                                    "EVENT_LOAD_FROM_URL KestraTest://level/2 ''"));
}

TEST_F(ShellTest, UrlsOfOtherSchemesAreDropped) {
    launch();
    take();
    LogRecorder log;
    // Two foreign schemes, a text without a colon, an empty scheme and an empty string. Each is
    // dropped with one warning, hence the count of 5.
    for (const char* url : {"https://example.com/", "kestratest", ":kestratest", "file:///etc/passwd", ""})
        shell->openURL(url);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(log.count(lang::log::WARNING, "Dropped a URL"), 5);
}

TEST_F(ShellTest, OrientationChangeTurnsTheContextThenTellsTheApp) {
    launchActive();
    take();
    // Device value 3 stands for LANDSCAPE_RIGHT here, and the 64 by 96 context turns into 96 by
    // 64. The App is told only after the context has its new size.
    shell->orientationChanged(3);
    EXPECT_THAT(take(), ElementsAre("onResolutionChanged", "onOrientationChanged"));
    EXPECT_EQ(shell->getContext()->getOrientation(), gr::Context::LANDSCAPE_RIGHT);
    EXPECT_EQ(shell->getContext()->getWidth(), 96);
    EXPECT_EQ(shell->getContext()->getHeight(), 64);
    EXPECT_EQ(shell->getOS()->getRequestedOrientation(), gr::Context::LANDSCAPE_RIGHT);

    // The same orientation again, upside down on a phone, and values outside 1 to 4 change nothing.
    for (int device : {3, 2, 0, 5, -1, 7})
        shell->orientationChanged(device);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(shell->getContext()->getOrientation(), gr::Context::LANDSCAPE_RIGHT);

    // A change requested by the game has the same effect as a turn of the device, with the same
    // two hooks in the same order.
    shell->getOS()->setOrientation(gr::Context::PORTRAIT);
    EXPECT_THAT(take(), ElementsAre("onResolutionChanged", "onOrientationChanged"));
    EXPECT_EQ(shell->getContext()->getWidth(), 64);
}

TEST_F(ShellTest, OrientationRulesFollowTheIdiom) {
    for (Idiom idiom : {Idiom::PHONE, Idiom::PAD}) {
        makeShell({64, 96}, 1, idiom);
        configure = [](Configuration& config) {
            config.autoOrientations = {gr::Context::PORTRAIT_UPSIDE_DOWN, gr::Context::LANDSCAPE_LEFT};
        };
        launch();
        const bool pad = idiom == Idiom::PAD;
        // One bit for each orientation value: 30 is 2 + 4 + 8 + 16 for the values 1 to 4, and 26
        // lacks the 4 of value 2, upside down. The mask depends on the idiom and not on the
        // configured list, which holds just two orientations here.
        EXPECT_EQ(shell->supportedInterfaceOrientationsForWindow(), pad ? 30 : 26);
        EXPECT_EQ(shell->isAllowedContextOrientation(gr::Context::PORTRAIT_UPSIDE_DOWN), pad);
        EXPECT_EQ(shell->isAllowedDeviceOrientation(2), pad);
        EXPECT_TRUE(shell->isAllowedDeviceOrientation(4));
        // Portrait is refused on both idioms because the configured list does not contain it.
        EXPECT_FALSE(shell->isAllowedDeviceOrientation(1));
        // The status-bar orientation (portrait) is not allowed: the first allowed one is taken.
        EXPECT_EQ(shell->getConfiguration().orientation, gr::Context::PORTRAIT_UPSIDE_DOWN);
        shell.reset();
    }
}

TEST_F(ShellTest, ScreenSaverAndResolutionGoThroughThePlatformObject) {
    launch();
    take();
    shell->getOS()->enableScreenSaver(false);
    EXPECT_FALSE(host->isScreenSaverEnabled());
    shell->getOS()->enableScreenSaver(true);
    EXPECT_TRUE(host->isScreenSaverEnabled());
    shell->getOS()->setResolution(40, 50);
    // A new resolution does not count as a turn, so onOrientationChanged stays silent.
    EXPECT_THAT(take(), ElementsAre("onResolutionChanged"));
    EXPECT_EQ(shell->getContext()->getWidth(), 40);
    EXPECT_FALSE(shell->getOS()->shouldDisableAudio());
    EXPECT_FALSE(shell->getOS()->isMouseCaptured());
}

TEST_F(ShellTest, KeysReachHookStateAndEvent) {
    launchActive();
    take();
    shell->keyChanged(KEY_SPACE, true);
    // The key state is kept apart from the hook, since RecordingApp::keyDown only writes a line
    // and does not call the base version.
    EXPECT_TRUE(app->isKeyDown(KEY_SPACE));
    shell->keyChanged(KEY_SPACE, false);
    EXPECT_FALSE(app->isKeyDown(KEY_SPACE));
    EXPECT_THAT(take(),
                ElementsAre("keyDown SPACE", "EVENT_KEY_DOWN SPACE", "keyUp SPACE", "EVENT_KEY_UP SPACE"));
}

TEST_F(ShellTest, RendererListWithoutAUsableBackendFailsLaunch) {
    // A list with an unusable backend, an empty list and another unusable one. Each has to fail
    // both when asked directly and through a launch.
    const std::vector<gr::Context::PlatformType> none[] = {{gr::Context::METAL}, {}, {gr::Context::GL2}};
    for (const auto& renderers : none) {
        EXPECT_THROW(GLView::selectRenderer(renderers), gr::GraphicsException);
        makeShell();
        configure = [&](Configuration& config) { config.renderer = renderers; };
        EXPECT_THAT(thrownText<gr::GraphicsException>([&] { shell->didFinishLaunching(); }),
                    "Selected graphics backends not supported");
        // The renderer is chosen before the App is built, so a failed launch leaves no instance
        // behind.
        EXPECT_FALSE(App::hasInstance());
        shell.reset();
    }
    // An unusable entry at the front is skipped when a usable one follows.
    EXPECT_EQ(GLView::selectRenderer({gr::Context::METAL, gr::Context::GLES2}), gr::Context::GLES2);
}

// Takes the place of glCheckFramebufferStatus in the dispatch table; the constant it returns is
// the 0x8cd6 expected in the log.
GLenum incompleteFramebuffer(GLenum) {
    return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
}

TEST_F(ShellTest, IncompleteFramebufferIsLogged) {
    // The table is shared by the whole process, so the real functions are kept and put back as
    // soon as the launch is done.
    const gr::gles2::GL_Dispatch saved = gr::gles2::gl();
    gr::gles2::gl().CheckFramebufferStatus = incompleteFramebuffer;
    LogRecorder log;
    launchActive();
    gr::gles2::gl() = saved;
    // Once when the view appears, once when the application becomes active.
    EXPECT_EQ(log.count(lang::log::ERROR, "Framebuffer incomplete (status 0x8cd6)"), 2);
    EXPECT_EQ(app->dts.size(), 0u);
    // Drops the two earlier records, so the count below covers only the activation with the real
    // function in place.
    log.records.clear();
    shell->didBecomeActive();
    EXPECT_EQ(log.count(lang::log::ERROR, "Framebuffer incomplete"), 0);
}

TEST_F(ShellTest, BufferFormatComesFromTheConfiguration) {
    makeShell();
    configure = [](Configuration& config) {
        config.bits = 24;
        config.depthbuffer = true;
    };
    launch();
    // Both values differ from what the host would see without the configure hook only if they are
    // passed on, so the host is asked what was requested of it.
    EXPECT_EQ(host->getRequestedBits(), 24);
    EXPECT_TRUE(host->isDepthRequested());
}

} // namespace
} // namespace framework::test
