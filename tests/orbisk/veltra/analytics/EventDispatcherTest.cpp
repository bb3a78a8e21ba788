/*
 * Follows events from the queue through conversion, the stored file and the upload, checking at
 * each stage what is sent, kept, dropped or trimmed. Most cases run single passes on a helper
 * thread and compare the backend's uploads with the stored file afterwards; a few start the
 * dispatcher's own sender to test waking and shutdown. A log that could not be delivered stays in
 * the file and goes out before newer events, so the order of pushes and passes within a case
 * decides the result. The trimming case works on messages alone, without a backend.
 */
#include "DispatcherSupport.h"
#include "lang/Time.h"
#include "veltra/analytics/Messages.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace nbx::analytics::test {
namespace {

// Nothing but the wake can explain the uploads: pumpUntil gives up after 20 seconds, while the
// regular interval is 60000 ms. Both batches are exactly 30 because the queue notifies its
// listeners once per 30 pushes.
TEST_F(DispatcherTest, EveryThirtiethPushWakesTheStartedSender) {
    auto dispatcher = makeDispatcher();
    const int64_t started = lang::monotonicTimeMillis();
    dispatcher->start();
    // Past the fast phase the sender waits its full minute unless woken.
    ASSERT_TRUE(pumpUntil([&] { return lang::monotonicTimeMillis() > started + 400; }));
    push(30, "first");
    ASSERT_TRUE(pumpUntil([&] { return uploads().size() == 1; }));
    push(30, "second");
    ASSERT_TRUE(pumpUntil([&] { return uploads().size() == 2; }));
    const auto logs = uploads();
    EXPECT_EQ(logs[0].events.size(), 30u);
    EXPECT_EQ(logs[1].events.front().name, "second");
    EXPECT_EQ(logs[0].accessToken, identity->getAccessToken());
    EXPECT_TRUE(queue.isEmpty());
}

// The first pass meets the scripted status, the second the backend's normal answer. A kept log
// therefore adds one upload in the second pass and leaves the file empty, while a dropped one adds
// none.
TEST_F(DispatcherTest, RefusedLogsAreDroppedOthersKeptForTheNextPass) {
    const struct {
        int status;
        bool kept;
    } cases[] = {{400, false}, {413, false}, {422, false}, {503, true}, {500, true}, {403, true}};
    auto dispatcher = makeDispatcher();
    for (const auto& c : cases) {
        push(1);
        backend.script("POST", COLLECTOR, {{c.status, "no"}});
        pass(*dispatcher);
        EXPECT_EQ(stored().logs_size(), c.kept ? 1 : 0) << c.status;
        // Taken after the refused attempt, which uploads() counts as well, so the difference below
        // covers the second pass alone.
        const size_t before = uploads().size();
        pass(*dispatcher);
        EXPECT_EQ(uploads().size() - before, c.kept ? 1u : 0u) << c.status;
        EXPECT_EQ(stored().logs_size(), 0) << c.status;
    }
}

// Events waiting in the file hold back a small queue: with one stored event, 500 queued ones stay
// behind, but 801 are merged with it into a single log of 802.
TEST_F(DispatcherTest, QueuedEventsJoinStoredLogsOnlyAboveEightHundred) {
    auto dispatcher = makeDispatcher();
    StoredLogs waiting;
    EventLog* log = waiting.add_logs();
    // The same token as the identity's, so that the queued events can share this log instead of
    // opening another.
    log->set_accesstoken(identity->getAccessToken());
    *log->add_events() = toEvent({MAY_FIRST, "stored", {}}, 0);
    EventDispatcher::writeStoredLogs(EventDispatcher::serializeGzip(waiting));
    push(500);
    pass(*dispatcher);
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploads()[0].events.size(), 1u);
    EXPECT_EQ(queue.size(), 500u);
    // The pass emptied the file: the next one takes the queue whatever its size.
    pass(*dispatcher);
    EXPECT_EQ(uploads().back().events.size(), 500u);

    EventDispatcher::writeStoredLogs(EventDispatcher::serializeGzip(waiting));
    // One above the threshold, and still below the 1000 events at which the queue starts to lose
    // its oldest.
    push(801);
    pass(*dispatcher);
    EXPECT_EQ(uploads().back().events.size(), 802u);
    EXPECT_TRUE(queue.isEmpty());
}

// Only a lower-case "false", as text or as a JSON boolean, selects the second service; a missing
// key or "False" leaves the first one in use.
TEST_F(DispatcherTest, BackendSwitchChoosesTheService) {
    const struct {
        const char* config;
        const char* path;
    } cases[] = {
        {"{\"config\":{}}", COLLECTOR},
        {"{\"config\":{\"AnalyticsUseLegacyBackend\":\"False\"}}", COLLECTOR},
        {"{\"config\":{\"AnalyticsUseLegacyBackend\":\"false\"}}", HOARDER},
        {"{\"config\":{\"AnalyticsUseLegacyBackend\":false}}", HOARDER},
    };
    for (const auto& c : cases) {
        // Set before the pass because the backend reads this string when the configuration is
        // requested. Each case also has a dispatcher of its own, so nothing one has learnt carries
        // over to the next.
        config = c.config;
        auto dispatcher = makeDispatcher();
        const size_t before = backend.seen("POST", c.path).size();
        push(1);
        pass(*dispatcher);
        const auto seen = backend.seen("POST", c.path);
        ASSERT_EQ(seen.size() - before, 1u) << c.config;
        EXPECT_EQ(seen.back().header("Content-Type"), "application/protobuf");
        EXPECT_EQ(seen.back().header("Content-Encoding"), "gzip");
        EXPECT_EQ(stored().logs_size(), 0) << c.config;
    }
}

// A log keeps in its body the token its events were collected under, even when it is sent later
// with another token in the header. Three posts result: the refused log of a, the same log again,
// then the log of b.
TEST_F(DispatcherTest, EventsOfEachTokenTravelInTheirOwnLog) {
    auto dispatcher = makeDispatcher();
    const std::string a = identity->getAccessToken();
    push(2, "under-a");
    // The refusal leaves the two events in the file under token a, so the login below happens
    // while they are still waiting.
    backend.script("POST", COLLECTOR, {{503, "later"}});
    pass(*dispatcher);
    const std::string b = backend.issueToken("access", "device");
    identity->renewedToken = b;
    identity->login();
    push(3, "under-b");
    // The stored log is sent first; the queue (3 events) moves in only when the file is empty.
    pass(*dispatcher);
    pass(*dispatcher);
    const auto seen = backend.seen("POST", COLLECTOR);
    const auto logs = uploads();
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[1].accessToken, a);
    EXPECT_EQ(logs[1].events.size(), 2u);
    EXPECT_EQ(logs[2].accessToken, b);
    EXPECT_EQ(logs[2].events.front().name, "under-b");
    // Both with the identity's current credentials.
    EXPECT_EQ(seen[1].header("X-Access-Token"), b);
    EXPECT_EQ(seen[2].header("X-Access-Token"), b);
}

// The identity has a cloud address but an empty token, so the pass stores the events and reports
// why it cannot send them. Their log is stored with an empty token text.
TEST_F(DispatcherTest, WithoutATokenLogsAreKept) {
    auto tokenless = std::make_shared<FakeIdentity>(backend.base(), "");
    EventDispatcher dispatcher(tokenless, &queue, 60000, 5000000, timing);
    nbx::test::LogRecorder log;
    push(2);
    pass(dispatcher);
    EXPECT_TRUE(uploads().empty());
    ASSERT_EQ(stored().logs_size(), 1);
    EXPECT_EQ(stored().logs(0).accesstoken(), "");
    bool reported = false;
    for (const auto& record : log.records())
        reported |= record.message.find("Cannot send analytics events without a valid access token") != std::string::npos;
    EXPECT_TRUE(reported);
}

// With neither address nor token, storing is the normal outcome and must not fill the log with
// complaints.
TEST_F(DispatcherTest, WithoutACloudAddressTheSenderOnlyStoresAndSaysNothing) {
    auto offline = std::make_shared<FakeIdentity>("", "");
    EventDispatcher dispatcher(offline, &queue, 60000, 5000000, timing);
    nbx::test::LogRecorder log;
    dispatcher.start();
    // A full queue wakes the sender at once, and again when more come.
    push(30, "first");
    ASSERT_TRUE(pumpUntil([&] { return stored().logs_size() == 1 && stored().logs(0).events_size() == 30; }));
    push(30, "second");
    // Both batches have the same empty token, so the second is added to the existing log: 30 + 30
    // = 60 events in one log, not two logs.
    ASSERT_TRUE(pumpUntil([&] { return stored().logs_size() == 1 && stored().logs(0).events_size() == 60; }));
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(backend.seen().size(), 0u);
    // The test's own reads of the file say at DEBUG when it is still missing.
    for (const auto& record : log.records())
        if (record.level <= lang::log::INFO) ADD_FAILURE() << record.tag << ": " << record.message;
}

// Skew and correction are in seconds. An offset of 1800 is under an hour and is ignored, while
// 7200 and -5000 are applied in full, whatever their sign.
TEST_F(DispatcherTest, ClockMoreThanAnHourOffIsCorrectedFromTheSignedServerTime) {
    const struct {
        int64_t skew;
        int64_t correction;
    } cases[] = {{7200, 7200}, {1800, 0}, {-5000, -5000}};
    for (const auto& c : cases) {
        backend.setTimeSkew(c.skew);
        // A dispatcher keeps its measured correction, so every skew needs a new one.
        auto dispatcher = makeDispatcher();
        push(1);
        pass(*dispatcher);
        ASSERT_FALSE(uploads().empty());
        // The device clock is read a moment after the server's, so a second may tick between them.
        const auto timestamp = uploads().back().events[0].timestamp;
        // If a second ticks between the two clock readings, the difference comes out one lower:
        // 7200 becomes 7199 and -5000 becomes -5001. An ignored offset stays 0 either way.
        const int64_t nearer = c.correction == 0 ? 0 : c.correction - 1;
        EXPECT_TRUE(timestamp == toEvent({MAY_FIRST, "event", {}}, c.correction).timestamp() ||
                    timestamp == toEvent({MAY_FIRST, "event", {}}, nearer).timestamp())
            << c.skew << " " << timestamp;
    }
    // A failed measurement is tried again at the next conversion.
    backend.setTimeSkew(7200);
    auto dispatcher = makeDispatcher();
    const size_t asked = backend.seen("GET", "/session/1/apps/APP/time").size();
    // Fails the first time request only. The event of that pass is still sent, with its timestamp
    // uncorrected, and the next pass asks again.
    backend.script("GET", "/session/1/apps/APP/time", {{500, "down"}});
    push(1);
    pass(*dispatcher);
    EXPECT_EQ(uploads().back().events[0].timestamp, toEvent({MAY_FIRST, "event", {}}, 0).timestamp());
    push(1);
    pass(*dispatcher);
    const auto corrected = uploads().back().events[0].timestamp;
    EXPECT_TRUE(corrected == toEvent({MAY_FIRST, "event", {}}, 7200).timestamp() ||
                corrected == toEvent({MAY_FIRST, "event", {}}, 7199).timestamp())
        << corrected;
    // One failed request and one successful one.
    EXPECT_EQ(backend.seen("GET", "/session/1/apps/APP/time").size() - asked, 2u);
    // Measured once: later conversions keep the correction without asking.
    push(1);
    pass(*dispatcher);
    EXPECT_EQ(backend.seen("GET", "/session/1/apps/APP/time").size() - asked, 2u);
}

TEST(TrimTest, RatioAndOldestFirstToJustAboveTheTarget) {
    // The aim is four fifths of the limit, not the limit itself: 0.8 * 5000000 = 4000000, divided
    // by the present 6000000.
    EXPECT_FLOAT_EQ(EventDispatcher::trimRatio(5000000, 6000000), 4000000.0f / 6000000.0f);
    StoredLogs logs;
    for (int l = 0; l < 4; ++l) {
        EventLog* log = logs.add_logs();
        log->set_accesstoken(std::string("t").append(std::to_string(l)));
        for (int e = 0; e < 10; ++e)
            *log->add_events() =
                toEvent({e, std::string("l").append(std::to_string(l)).append("e").append(std::to_string(e)), {}}, 0);
    }
    // Each event takes 38 bytes in its log and each log 387 in the whole, so the total is 1548 and
    // the target 1032. Without the first log 1161 remain; three events fewer leave 1047, and a
    // fourth would give 1009, below the target.
    const float total = static_cast<float>(logs.ByteSizeLong());
    const float ratio = 2.0f / 3.0f;
    EventDispatcher::trimLogs(logs, ratio);
    const float target = total * ratio;
    const float left = static_cast<float>(logs.ByteSizeLong());
    EXPECT_GT(left, target);
    // The oldest log went whole; the next lost its oldest events, one more would reach the target.
    ASSERT_EQ(logs.logs_size(), 3);
    EXPECT_EQ(logs.logs(0).accesstoken(), "t1");
    ASSERT_LT(logs.logs(0).events_size(), 10);
    // Events are numbered from 0, so with n left the first has number 10 - n: seven left means
    // "l1e3".
    EXPECT_EQ(logs.logs(0).events(0).name(), "l1e" + std::to_string(10 - logs.logs(0).events_size()));
    EXPECT_LE(left - static_cast<float>(logs.logs(0).events(0).ByteSizeLong()), target);
}

// Two rounds of 900 events meet a limit of 2000 bytes. The second round exceeds 800 events, so it
// joins the log left from the first and the merged log is trimmed again.
TEST_F(DispatcherTest, FileOverTheLimitIsTrimmedBeforeItIsWritten) {
    auto dispatcher = makeDispatcher(60000, 2000);
    // Both sends must fail, or the log would leave the file and there would be nothing to measure.
    backend.script("POST", COLLECTOR, {{503, "later"}, {503, "later"}});
    for (int round = 0; round < 2; ++round) {
        // The random parameter keeps gzip from shrinking these nearly equal events to almost
        // nothing, which would leave the file under the limit.
        for (int i = 0; i < 900; ++i)
            queue.push({MAY_FIRST + i, "event-" + std::to_string(round * 1000 + i), {{"r", std::to_string(rand())}}});
        pass(*dispatcher);
    }
    const std::string file = readFile(appData + EventDispatcher::STORED_FILE);
    // Trimming counts uncompressed bytes while the limit is on the gzip file, so the size is met
    // only approximately; 200 bytes are allowed for that.
    EXPECT_LE(file.size(), 2000u + 200u);
    const StoredLogs logs = stored();
    ASSERT_EQ(logs.logs_size(), 1);
    // What is left are the newest events.
    EXPECT_EQ(logs.logs(0).events(logs.logs(0).events_size() - 1).name(), "event-1899");
}

TEST_F(DispatcherTest, FailedWriteInAPassWithoutSendingKeepsTheEvents) {
    auto dispatcher = makeDispatcher();
    push(3);
    // A directory with an entry in it, at the file's own path, can be neither opened for writing
    // nor replaced by a rename, so the write has to fail.
    std::filesystem::create_directories(appData + EventDispatcher::STORED_FILE + "/inner");
    nbx::test::LogRecorder log;
    onSender([&] { dispatcher->persistPendingEvents(); });
    bool warned = false;
    for (const auto& record : log.records())
        warned |= record.level == lang::log::WARNING && record.message.rfind("Could not persist events: ", 0) == 0;
    EXPECT_TRUE(warned);
    // With the path free again, the second call must write the same three events, although nothing
    // was pushed in between.
    std::filesystem::remove_all(appData + EventDispatcher::STORED_FILE);
    onSender([&] { dispatcher->persistPendingEvents(); });
    ASSERT_EQ(stored().logs_size(), 1);
    EXPECT_EQ(stored().logs(0).events_size(), 3);
}

// The sender is caught in the middle of a pass, waiting for the time, and destroying the
// dispatcher has to end that wait by itself.
TEST_F(DispatcherTest, DestructionDoesNotWaitForTheServerTime) {
    backend.script("GET", "/session/1/apps/APP/time", {{200, "", false, 0, -1, true}});
    auto dispatcher = makeDispatcher();
    dispatcher->start();
    push(1);
    // No frames run: the answer could never reach the sender.
    ASSERT_TRUE(nbx::test::eventually([&] { return !backend.seen("GET", "/session/1/apps/APP/time").empty(); }));
    const auto before = std::chrono::steady_clock::now();
    // pumpUntil would run frames and could let the wait end normally, which is why the request was
    // awaited with eventually instead.
    dispatcher.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    backend.release();
    // The pass that waited went on without the correction: the event was sent or is in the file.
    EXPECT_EQ(uploads().size() + static_cast<size_t>(stored().logs_size()), 1u);
}

// Size alone must not cost an event or a parameter, and bytes that are not UTF-8 are replaced
// rather than refused.
TEST_F(DispatcherTest, HugeAndMalformedEventsTravelMended) {
    auto dispatcher = makeDispatcher();
    std::map<std::string, std::string> params;
    for (int i = 0; i < 100000; ++i)
        params[std::string("p").append(std::to_string(i))] = std::string("v");
    params["bad\xff"] = std::string(1 << 20, 'x') + "\xc3";
    queue.push({MAY_FIRST, std::string(1 << 20, 'n') + "\xfe", params});
    pass(*dispatcher);
    const auto logs = uploads();
    ASSERT_EQ(logs.size(), 1u);
    const auto& event = logs[0].events[0];
    // The stray byte is replaced by U+FFFD, which takes three bytes in UTF-8, hence 2^20 + 3.
    EXPECT_EQ(event.name.size(), (1u << 20) + 3);
    EXPECT_EQ(event.parameters.size(), 100001u);
    // Parameters travel in byte order of their names, so "bad" comes before every "p..." name.
    EXPECT_EQ(event.parameters.front().first, "bad\xEF\xBF\xBD");
    EXPECT_EQ(event.parameters.front().second.substr(1 << 20), "\xEF\xBF\xBD");
}

} // namespace
} // namespace nbx::analytics::test
