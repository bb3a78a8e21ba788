// The demo ends in time when asked to, whatever its servers do: a session login whose answer drips a
// byte a second, or stops after its head, holds up neither the login's waiters nor the program's end.
#include "DemoCloudFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace {

using namespace demo_test;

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
        // The wait this test measures, bounded so that a run that never ends fails rather than hangs.
        while (child.running() && std::chrono::steady_clock::now() - asked < std::chrono::seconds(20))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto took = std::chrono::steady_clock::now() - asked;
        EXPECT_LT(took, std::chrono::seconds(3))
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms; " << child.output();
        EXPECT_EQ(child.stop(child.running() ? SIGKILL : SIGTERM), 0);
        const std::string output = child.output();
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
        EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
    }
}

} // namespace
