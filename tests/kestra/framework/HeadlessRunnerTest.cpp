#include "ShellFixture.h"

#include "framework/headless/HeadlessRunner.h"

#include <gmock/gmock.h>

#include <csignal>

namespace framework::test {
namespace {

using headless::HeadlessRunner;
using headless::parseEventScript;
using ::testing::ElementsAre;
using ::testing::FloatNear;

class HeadlessRunnerTest : public ShellTest {
protected:
    int run(const std::string& script, int frames) {
        Options options;
        options.headless = true;
        options.frames = frames;
        options.screen = {64, 96};
        HeadlessRunner runner(options, hooks(), settings, parseEventScript(script));
        const int code = runner.run();
        EXPECT_TRUE(runner.getShell().isTerminated());
        return code;
    }
};

TEST_F(HeadlessRunnerTest, FramesAdvanceTheClockByTheFrameInterval) {
    configure = [](Configuration& config) { config.framerate = 30; };
    std::vector<float> seen;
    links.push_back(lang::event::EventProcessor::getDefault()->doListen(
        App::EVENT_UPDATE, [&](float dt, gr::Context*) { seen.push_back(dt); }, true));
    // Frame 1's clock jumps half a second, which the tick clamps.
    EXPECT_EQ(run("{\"frame\":1,\"type\":\"time\",\"advance\":0.5}", 3), 0);
    EXPECT_THAT(seen, ElementsAre(FloatNear(2 / 60.0f, 1e-5f), 0.1f, FloatNear(2 / 60.0f, 1e-5f)));
}

TEST_F(HeadlessRunnerTest, ScriptDrivesLifecycleInputAndUrls) {
    std::vector<float> seen;
    links.push_back(lang::event::EventProcessor::getDefault()->doListen(
        App::EVENT_UPDATE, [&](float dt, gr::Context*) { seen.push_back(dt); }, true));
    EXPECT_EQ(run("{\"frame\":0,\"type\":\"key\",\"key\":\"A\",\"down\":true}\n"
                  "{\"frame\":1,\"type\":\"lifecycle\",\"state\":\"inactive\"}\n"
                  "{\"frame\":3,\"type\":\"lifecycle\",\"state\":\"active\"}\n"
                  "{\"frame\":3,\"type\":\"url\",\"url\":\"kestratest://go\"}\n"
                  "{\"frame\":4,\"type\":\"orientation\",\"value\":4}\n"
                  "{\"frame\":5,\"type\":\"lifecycle\",\"state\":\"terminate\"}\n"
                  "{\"frame\":6,\"type\":\"key\",\"key\":\"B\",\"down\":true}\n",
                  10),
              0);
    // Ticks in frames 0, 3 and 4; the frames between pass while inactive.
    EXPECT_THAT(seen, ElementsAre(FloatNear(1 / 60.0f, 1e-5f), FloatNear(1 / 60.0f, 1e-5f),
                                  FloatNear(1 / 60.0f, 1e-5f)));
    std::vector<std::string> calls;
    for (const std::string& line : journal)
        if (line.rfind("EVENT_ACTIVATE ", 0) != 0 && line.rfind("EVENT_ACTIVATE_AUDIO", 0) != 0 &&
            line.rfind("activateAudio", 0) != 0 && line != "EVENT_UPDATE")
            calls.push_back(line);
    EXPECT_THAT(calls,
                ElementsAre("start", "activate 1", "keyDown A", "EVENT_KEY_DOWN A", "update", "activate 0",
                            "activate 1", "setSourceApplication ''", "loadFromURL kestratest://go",
                            "EVENT_LOAD_FROM_URL kestratest://go ''", "update", "onResolutionChanged",
                            "onOrientationChanged", "update", "activate 0", "deleted"));
}

// Each wait takes one SIGUSR1, the game's frames going on meanwhile; a signal that came first lets the
// next wait pass. The lines after a wait count their frames from the signal.
TEST_F(HeadlessRunnerTest, WaitsHoldTheLaterLinesUntilASignalComes) {
    int ticks = 0;
    links.push_back(lang::event::EventProcessor::getDefault()->doListen(
        App::EVENT_UPDATE,
        [&](float, gr::Context*) {
            if (++ticks == 6 || ticks == 8) std::raise(SIGUSR1);
        },
        true));
    EXPECT_EQ(run("{\"frame\":1,\"type\":\"wait\"}\n"
                  "{\"frame\":1,\"type\":\"key\",\"key\":\"A\",\"down\":true}\n"
                  "{\"frame\":3,\"type\":\"key\",\"key\":\"B\",\"down\":true}\n"
                  "{\"frame\":4,\"type\":\"wait\"}\n"
                  "{\"frame\":4,\"type\":\"key\",\"key\":\"C\",\"down\":true}\n",
                  20),
              0);
    // Each key with the ticks before it.
    std::vector<std::string> keys;
    int updates = 0;
    for (const std::string& line : journal)
        if (line == "update")
            ++updates;
        else if (line.rfind("keyDown ", 0) == 0)
            keys.push_back(line.substr(8).append(" ").append(std::to_string(updates)));
    // The first signal, in the sixth tick, lets A go before the seventh, B two frames on; the second
    // came before the second wait, which C passes a frame later.
    EXPECT_THAT(keys, ElementsAre("A 6", "B 8", "C 10"));
}

TEST_F(HeadlessRunnerTest, ExitRequestEndsTheRunWithItsCode) {
    Options options;
    options.headless = true;
    options.frames = 100;
    options.screen = {64, 96};
    HeadlessRunner runner(options, hooks(), settings, {});
    int ticks = 0;
    links.push_back(lang::event::EventProcessor::getDefault()->doListen(
        App::EVENT_UPDATE,
        [&](float, gr::Context*) {
            if (++ticks == 2) App::getInstance()->exit(4);
        },
        true));
    EXPECT_EQ(runner.run(), 4);
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(App::hasInstance());
}

} // namespace
} // namespace framework::test
