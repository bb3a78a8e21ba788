// The demo's leaderboard end to end: the child plays the first level to its result panel from an event
// script, submits the level's score to the fake's board, asks for the board's top rows, announces them
// and draws the first on the panel, where the capture is read back glyph by glyph.
#include "DemoCloudFixture.h"
#include "DemoFixture.h"
#include "FontMasks.h"

#include "util/JSON.h"

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace demo_test;

// A press on the launcher, a pull of (dx, dy) screen pixels in three moves and the release. The
// launcher waits at (72, 236) on the headless 480 x 320 screen once the camera is home.
std::string shot(int frame, int dx, int dy) {
    std::string script;
    const auto line = [&](int at, const char* phase, int x, int y) { script.append(scriptTouch(at, phase, x, y, 1)); };
    line(frame, "began", 72, 236);
    for (int i = 1; i <= 3; ++i)
        line(frame + 2 * i, "moved", 72 + dx * i / 3, 236 + dy * i / 3);
    line(frame + 10, "ended", 72 + dx, 236 + dy);
    return script;
}

class DemoCloudBoardTest : public DemoCloudTest {
protected:
    void SetUp() override {
        DemoCloudTest::SetUp();
        serveBoard("demo1");
        // The physics runs on the frames' clock, so the shots land alike in every run: the first hits
        // the tower and has settled, camera home, long before frame 480; the other two fly out to
        // the left at once, and the third ends the level.
        writeFile(dir + "play.jsonl", shot(10, -50, 12) + shot(480, 50, 0) + shot(560, 50, 0));
    }

    // The score the child submitted, from its own line; -1 when it has none.
    static long submitted(const std::string& output) {
        const size_t end = output.find(" submitted to demo1");
        const size_t start = output.rfind("Score ", end);
        if (end == std::string::npos || start == std::string::npos) return -1;
        const std::string digits = output.substr(start + 6, end - start - 6);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
        return std::stol(digits);
    }

    // Waits for the child's line, then stops it: it ends well and has logged no fault. Its output.
    std::string endAfter(Child& child, const std::string& line) {
        EXPECT_TRUE(awaitOutput(child, line)) << child.output();
        EXPECT_EQ(child.stop(SIGTERM), 0);
        const std::string output = child.output();
        EXPECT_EQ(faultLines(output, true), "") << output;
        return output;
    }

    const FontMasks font;
};

TEST_F(DemoCloudBoardTest, theLevelsScoreIsSubmittedAndTheBoardsFirstRowIsOnTheResultPanel) {
    Child child(dir, cloudEnvironment(), dir + "board.png", dir + "play.jsonl");
    ASSERT_NE(child.pid(), 0);
    const std::string output = endAfter(child, "Leaderboard demo1: 3 rows");

    // The level's score went to the level's board once, as the template has it, before the board was
    // asked for.
    const long score = submitted(output);
    ASSERT_GT(score, 0) << output;
    const std::vector<Seen> submissions = backend.seen("POST", "/Client/ExecuteCloudScript");
    ASSERT_EQ(submissions.size(), 1u) << output;
    EXPECT_EQ(submissions[0].body, "{\"FunctionName\": \"UpdateLeaderboardScore\", \"FunctionParameter\":{"
                                   "\"leaderboardId\":\"demo1\",\"index\":\"0\",\"score\":\"" +
                                       std::to_string(score) +
                                       "\",\"weekend\":false},\"RevisionSelection\":\"Live\","
                                       "\"GeneratePlayStreamEvent\":true}");
    const std::vector<Seen> boards = backend.seen("POST", "/Client/GetLeaderboard");
    ASSERT_EQ(boards.size(), 1u) << output;
    EXPECT_EQ(boards[0].body, R"({"StatisticName":"demo1", "StartPosition":0,"MaxResultsCount":3})");
    EXPECT_NE(output.find("Score " + std::to_string(score) + " submitted to demo1, best before 0"), std::string::npos);
    EXPECT_NE(output.find("  1. Ace 9000\n  2. Bea 7000\n  3. GuestC3D4E5 5000\n"), std::string::npos) << output;

    // The panel shows the score that was submitted, and the board's first row under it.
    std::filesystem::copy_file(dir + "board.png", "DemoCloudBoardTest-board.png",
                               std::filesystem::copy_options::overwrite_existing);
    const Picture panel = readPicture(dir + "board.png");
    EXPECT_TRUE(font.drawn(panel, "SCORE: " + std::to_string(score), 0));
    EXPECT_TRUE(font.drawn(panel, "TOP: ACE 9000", panel.height / 2));
    EXPECT_FALSE(font.drawn(panel, "TOP: BEA 7000", panel.height / 2));
}

// A level that ends before PlayFab's login has answered keeps its score until the login is done.
TEST_F(DemoCloudBoardTest, aScoreEarnedBeforeTheLoginIsSubmittedOnceItAnswers) {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    onRequest = [&](const Seen& seen) {
        if (seen.path != "/Client/LoginWithCustomID") return;
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return released; });
    };
    const auto release = [&] {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    };
    struct Release {
        std::function<void()> release;
        ~Release() { release(); }
    } releaseAtTheEnd{release};

    Child child(dir, cloudEnvironment(), "", dir + "play.jsonl");
    ASSERT_NE(child.pid(), 0);
    ASSERT_TRUE(awaitOutput(child, " waits for the PlayFab login")) << child.output();
    EXPECT_EQ(count("POST", "/Client/ExecuteCloudScript"), 0u);
    release();
    const std::string output = endAfter(child, "Leaderboard demo1: 3 rows");
    const long score = submitted(output);
    ASSERT_GT(score, 0) << output;
    EXPECT_NE(output.find("Score " + std::to_string(score) + " waits for the PlayFab login"), std::string::npos);
    EXPECT_EQ(count("POST", "/Client/ExecuteCloudScript"), 1u) << output;
}

// A board the fake refuses is announced as not available; the panel shows the result without a row.
TEST_F(DemoCloudBoardTest, aRefusedBoardLeavesThePanelWithoutARow) {
    backend.script("POST", "/Client/GetLeaderboard", {{500, R"({"code":500,"status":"InternalServerError"})"}});
    Child child(dir, cloudEnvironment(), dir + "refused.png", dir + "play.jsonl");
    ASSERT_NE(child.pid(), 0);
    const std::string output = endAfter(child, "Leaderboard demo1 is not available");
    const long score = submitted(output);
    ASSERT_GT(score, 0) << output;
    const Picture panel = readPicture(dir + "refused.png");
    EXPECT_TRUE(font.drawn(panel, "SCORE: " + std::to_string(score), 0));
    EXPECT_FALSE(font.drawn(panel, "TOP: ACE 9000", panel.height / 2));
}

// In the game itself: a row whose name and score are as long as PlayFab gives them keeps its score whole
// and as much of the name as leaves the line 10 pixels inside the panel on each side.
using DemoBoardPanelTest = DemoGameTest;

TEST_F(DemoBoardPanelTest, aLongNameIsCutToStayOnThePanel) {
    start();
    frame();
    run("gamelua.board.top = { displayName = 'Wilhelmina Featherstoneha', score = 2147483647 } "
        "gamelua.shotsLeft = 0 gamelua.flyingProjectile = nil gamelua.state = 'flying' gamelua.shotTime = 99");
    frame();
    frame();
    const Picture panel = capture("DemoBoardPanelTest-long.png");
    const FontMasks font;
    EXPECT_TRUE(font.drawn(panel, "TOP: WILHELM 2147483647", panel.height / 2));
    // Nothing white beside the panel, whose frame is 440 pixels wide in the middle.
    const int left = (panel.width - 440) / 2;
    int outside = 0;
    for (int y = panel.height / 2; y < panel.height; ++y)
        for (int x = 0; x < panel.width; ++x)
            if ((x < left || x >= left + 440) && std::min({panel.at(x, y)[0], panel.at(x, y)[1], panel.at(x, y)[2]}) > 240)
                ++outside;
    EXPECT_EQ(outside, 0);
}

} // namespace
