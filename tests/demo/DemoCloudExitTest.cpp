// The demo ends in time when asked to, whatever its servers do: a session login whose answer drips a
// byte a second, or stops after its head, holds up neither the login's waiters nor the program's end.
#include "DemoCloudFixture.h"

#include <gtest/gtest.h>

#include "orbisk/veltra/fakebackend/AdsService.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace demo_test;

// How long after being asked the child took to end; it is killed when it has not ended in 20 s.
std::chrono::milliseconds timeToEnd(Child& child, std::chrono::steady_clock::time_point asked) {
    // The wait these tests measure, bounded so that a run that never ends fails rather than hangs.
    while (child.running() && std::chrono::steady_clock::now() - asked < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
}

TEST_F(DemoCloudTest, aSlowOrSilentSessionServerDoesNotKeepTheDemoFromEndingOnSigterm) {
    const std::string sessions = "/session/1/apps/" + CLIENT_ID + "/sessions";
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent after its head" : "a byte a second");
        nbx::test::Answer slow{200, "", true};
        slow.dripMs = silent ? 0 : 1000;
        slow.silent = silent;
        backend.script("POST", sessions, std::vector<nbx::test::Answer>(16, slow));
        const size_t before = count("POST", sessions), played = count("POST", "/Client/LoginWithCustomID");
        Child child(dir, cloudEnvironment());
        ASSERT_NE(child.pid(), 0);
        // The login is out and the game plays meanwhile.
        ASSERT_TRUE(await(child, [&] {
            return count("POST", sessions) > before && count("POST", "/Client/LoginWithCustomID") > played;
        })) << child.output();
        const auto asked = std::chrono::steady_clock::now();
        kill(child.pid(), SIGTERM);
        const auto took = timeToEnd(child, asked);
        EXPECT_LT(took, std::chrono::seconds(3)) << took.count() << " ms; " << child.output();
        EXPECT_EQ(child.stop(child.running() ? SIGKILL : SIGTERM), 0);
        const std::string output = child.output();
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
        EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
    }
}

// The ads' install report is out when the run reaches its last frame: the exit neither waits for its
// answer nor leaves its worker to the exit handlers, after what it uses has gone.
TEST_F(DemoCloudTest, aRunEndingWhileTheAdsInstallReportIsOutExitsAtOnce) {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, gone = false;
    onRequest = [&](const Seen& seen) {
        if (seen.path != nbx::test::AdsService::CONVERSION) return;
        std::unique_lock lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return gone; });
    };
    // The script waits for SIGUSR1, then the run ends as after its last frame.
    writeFile(dir + "end.jsonl", "{\"frame\":1,\"type\":\"wait\"}\n"
                                 "{\"frame\":2,\"type\":\"lifecycle\",\"state\":\"terminate\"}\n");
    Child child(dir, cloudEnvironment(), "", dir + "end.jsonl");
    ASSERT_NE(child.pid(), 0);
    bool reached = false;
    {
        std::unique_lock lock(mutex);
        reached = changed.wait_for(lock, std::chrono::seconds(90), [&] { return held; });
    }
    const auto asked = std::chrono::steady_clock::now();
    if (reached) kill(child.pid(), SIGUSR1);
    const auto took = timeToEnd(child, asked);
    {
        std::lock_guard lock(mutex);
        gone = true;
    }
    changed.notify_all();
    ASSERT_TRUE(reached) << child.output();
    EXPECT_LT(took, std::chrono::seconds(3)) << took.count() << " ms; " << child.output();
    EXPECT_EQ(child.stop(child.running() ? SIGKILL : SIGTERM), 0);
    EXPECT_EQ(child.output().find("Sanitizer"), std::string::npos) << child.output();
}

} // namespace
