#include "DispatcherSupport.h"
#include "io/Roots.h"
#include "pf/DeviceID.h"
#include "util/RegistryAccessor.h"
#include "veltra/analytics/SessionManager.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace nbx::analytics::test {
namespace {

// The names queued so far, emptying the queue.
std::vector<std::string> drain(EventQueue& queue) {
    std::vector<std::string> names;
    while (!queue.isEmpty())
        names.push_back(queue.pop().name);
    return names;
}

class SessionManagerTest : public DispatcherTest {
protected:
    // No pass of its own within a test: the short interval is as long as the regular one.
    DispatcherTiming quiet{60000, 300, 10000};
};

TEST_F(SessionManagerTest, StartLogsThePlatformIdsOnceAndCapturesOnlyWhileStarted) {
    SessionManager manager(identity, quiet);
    lang::analytics::logEvent("before", {});
    manager.start();
    manager.start();
    lang::analytics::logEvent("during", {{"k", "v"}});
    // Read while started: a stop wakes the sender, which takes the queue into the stored file.
    EXPECT_EQ(drain(manager.getQueue()), (std::vector<std::string>{"PlatformIDs", "during"}));
    manager.stop();
    lang::analytics::logEvent("stopped", {});
    EXPECT_TRUE(manager.getQueue().isEmpty());
    // A start logs the ids again; another manager, so that the stopped one's sender cannot take them.
    SessionManager restarted(identity, quiet);
    restarted.start();
    ASSERT_FALSE(restarted.getQueue().isEmpty());
    const PendingEvent ids = restarted.getQueue().pop();
    EXPECT_EQ(ids.name, "PlatformIDs");
    // What this platform has: the vendor id of these roots alone.
    EXPECT_EQ(ids.params, pf::DeviceID().getDeviceIds());
    EXPECT_EQ(ids.params.size(), 1u);
    EXPECT_TRUE(ids.params.count("IOS_IDFV"));
}

TEST(AnalyticsLogListenerTest, CommonParametersJoinEveryEventTheEventsOwnWinning) {
    EventQueue queue(30);
    AnalyticsLogListener listener(nullptr, &queue);
    listener.onEvent({1, "plain", {{"x", "1"}}});
    listener.onEndEvent({2, "common", {{"a", "1"}, {"b", "2"}}});
    listener.onEvent({3, "merged", {{"a", "9"}}});
    EXPECT_EQ(queue.pop().params, (std::map<std::string, std::string>{{"x", "1"}}));
    const PendingEvent merged = queue.pop();
    EXPECT_EQ(merged.timeMs, 3);
    EXPECT_EQ(merged.params, (std::map<std::string, std::string>{{"a", "9"}, {"b", "2"}}));
}

TEST_F(SessionManagerTest, NewIdentityWhileStoppedStartsLaterWithTheShortInterval) {
    SessionManager manager(identity, timing);
    manager.start();
    manager.stop();
    drain(manager.getQueue());
    manager.setIdentity(identity);
    EXPECT_TRUE(manager.getQueue().isEmpty());
    // Started again: "PlatformIDs" goes out at the first short pass, long before the regular minute.
    manager.start();
    ASSERT_TRUE(pumpUntil([&] { return !uploads().empty(); }));
    EXPECT_EQ(uploads()[0].events[0].name, "PlatformIDs");
}

TEST_F(SessionManagerTest, EventsQueuedUnderTheOldIdentityAreSentUnderItsTokenText) {
    SessionManager manager(identity, quiet);
    const std::string old = identity->getAccessToken();
    manager.start();
    lang::analytics::logEvent("old", {});
    auto next = std::make_shared<FakeIdentity>(backend.base(), backend.issueToken("access", "device"));
    manager.setIdentity(next);
    ASSERT_EQ(stored().logs_size(), 1);
    EXPECT_EQ(stored().logs(0).accesstoken(), old);
    // Thirty more wake the new sender, which sends the stored log first.
    for (int i = 0; i < 30; ++i)
        lang::analytics::logEvent("new", {});
    ASSERT_TRUE(pumpUntil([&] { return !uploads().empty(); }));
    const auto first = uploads()[0];
    EXPECT_EQ(first.accessToken, old);
    EXPECT_EQ(first.events.size(), 2u);
    EXPECT_EQ(backend.seen("POST", COLLECTOR)[0].header("X-Access-Token"), next->getAccessToken());
}

// The first process of the restart case: started by the one below with the app-data root to use.
TEST(SessionManagerChild, LogsFiveEventsAndStops) {
    const char* root = std::getenv("ANALYTICS_CHILD_ROOT");
    if (!root) GTEST_SKIP() << "run by EventsOfAStoppedProcessAreUploadedByTheNext";
    io::setAppDataRoot(root);
    util::RegistryAccessor::setKey(std::vector<uint8_t>(32, 0x5a));
    {
        // No backend here: the events can only reach the stored file.
        auto offline = std::make_shared<FakeIdentity>("http://127.0.0.1:1", "");
        SessionManager manager(offline, DispatcherTiming{60000, 300, 10000});
        manager.start();
        for (int i = 0; i < 5; ++i)
            lang::analytics::logEvent("from-child", {{"i", std::to_string(i)}});
        manager.stop();
    }
    StoredLogs logs;
    EventDispatcher::loadStoredLogs(logs);
    EXPECT_EQ(logs.logs_size(), 1);
}

TEST_F(SessionManagerTest, EventsOfAStoppedProcessAreUploadedByTheNext) {
    const std::string filter = "--gtest_filter=SessionManagerChild.LogsFiveEventsAndStops";
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv{const_cast<char*>(exe.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    std::vector<std::string> environment{"ANALYTICS_CHILD_ROOT=" + appData};
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    auto dispatcher = makeDispatcher();
    pass(*dispatcher);
    const auto logs = uploads();
    ASSERT_EQ(logs.size(), 1u);
    const auto& events = logs[0].events;
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].name, "PlatformIDs");
    EXPECT_EQ(events[5].name, "from-child");
    // Collected without a token, the log is named by the token it is sent with.
    EXPECT_EQ(logs[0].accessToken, identity->getAccessToken());
}

} // namespace
} // namespace nbx::analytics::test
