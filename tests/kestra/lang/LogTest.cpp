/*
 * Tests the log, the stdout logger and the analytics events, which all deliver records to
 * registered listeners. Listeners are registered by raw pointer, so each test removes its own
 * before they are destroyed. Two stress tests add, remove and free listeners while other threads
 * keep sending, to check that no call arrives once removal has returned. The buffer size serves as
 * a view inside: it is zero while nobody listens and starts over with a new first listener.
 */
#include "lang/Log.h"
#include "lang/Analytics.h"
#include "loggers/StdoutLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Recorder : lang::log::Listener {
    void onLog(const lang::log::Record& record) override { records.push_back(record); }
    std::vector<lang::log::Record> records;
};

TEST(Log, WithoutListenersNothingIsKept) {
    // Holds only if earlier tests in the process removed their listeners, hence the ASSERT before
    // going on.
    ASSERT_EQ(lang::log::detail::formatBufferSize(), 0u);
    lang::log::log("tag", __FILE__, __func__, __LINE__, lang::log::INFO, "dropped %d", 1);
    Recorder recorder;
    lang::log::addListener(&recorder);
    lang::log::removeListener(&recorder);
    // The message logged before the recorder was added is gone; it is not stored and replayed.
    EXPECT_TRUE(recorder.records.empty());
}

TEST(Log, RecordsReachEveryListenerOnce) {
    Recorder a, b;
    lang::log::addListener(&a);
    // Adding the same listener twice must not deliver each record twice.
    lang::log::addListener(&a);
    lang::log::addListener(&b);
    lang::log::log("Lua", "file.cpp", "fn", 12, lang::log::WARNING, "value %d of %s", 3, "x");
    lang::log::removeListener(&a);
    lang::log::removeListener(&b);
    ASSERT_EQ(a.records.size(), 1u);
    ASSERT_EQ(b.records.size(), 1u);
    const lang::log::Record& r = a.records[0];
    EXPECT_EQ(r.message, "value 3 of x");
    EXPECT_EQ(r.tag, "Lua");
    EXPECT_STREQ(r.file, "file.cpp");
    EXPECT_STREQ(r.function, "fn");
    EXPECT_EQ(r.line, 12);
    EXPECT_EQ(r.level, lang::log::WARNING);
    // The bound is far above what seconds, or time since startup, would give, so the stamp has to
    // be milliseconds since the epoch.
    EXPECT_GT(r.timeMs, 1500000000000LL);
}

TEST(Log, BufferGrowsToTheLongestMessageAndStartsAfreshWithANewRegistry) {
    Recorder recorder;
    lang::log::addListener(&recorder);
    EXPECT_EQ(lang::log::detail::formatBufferSize(), 512u);
    // 511 characters and the terminator fill the initial 512 bytes exactly, so nothing grows.
    lang::log::log("", nullptr, "", 0, 0, "%s", std::string(511, 'a').c_str());
    EXPECT_EQ(lang::log::detail::formatBufferSize(), 512u);
    // One character more needs 513 bytes, and the buffer grows to just that.
    lang::log::log("", nullptr, "", 0, 0, "%s", std::string(512, 'b').c_str());
    EXPECT_EQ(lang::log::detail::formatBufferSize(), 513u);
    ASSERT_EQ(recorder.records.size(), 2u);
    EXPECT_EQ(recorder.records[1].message, std::string(512, 'b'));
    lang::log::removeListener(&recorder);
    lang::log::addListener(&recorder);
    // Removing the only listener discarded the grown buffer, so the next one starts at 512 again.
    EXPECT_EQ(lang::log::detail::formatBufferSize(), 512u);
    lang::log::removeListener(&recorder);
}

// Fails the test when called after its removal returned; its memory goes right after, so a late
// call is also a use after free.
struct Watched : lang::log::Listener {
    void onLog(const lang::log::Record&) override {
        if (removed.load()) late.fetch_add(1);
    }
    std::atomic<bool> removed{false};
    // Static, because the count must outlive the listeners, which are freed during the test.
    static std::atomic<int> late;
};
std::atomic<int> Watched::late{0};

// Removes itself from its own call.
struct Leaving : lang::log::Listener {
    void onLog(const lang::log::Record&) override {
        // fetch_add returns the old value, so exactly one call, the fourth, does the removal even
        // when several threads call at once. A removal that waited for this very call to end would
        // hang.
        if (calls.fetch_add(1) == 3) lang::log::removeListener(this);
    }
    std::atomic<int> calls{0};
};

TEST(Log, ListenersComeAndGoWhileThreadsLog) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> loggers;
    for (int i = 0; i < 8; ++i)
        loggers.emplace_back([&] {
            while (!stop.load())
                lang::log::log("T", nullptr, "", 0, lang::log::DEBUG, "line %d", 1);
        });
    std::vector<std::thread> changers;
    for (int i = 0; i < 2; ++i)
        changers.emplace_back([] {
            for (int round = 0; round < 300; ++round) {
                auto watched = std::make_unique<Watched>();
                lang::log::addListener(watched.get());
                lang::log::log("T", nullptr, "", 0, lang::log::DEBUG, "added");
                lang::log::removeListener(watched.get());
                // Set only after removeListener() has returned, so a call that was already running
                // during the removal does not count as late.
                watched->removed = true;
                // A listener that calls nothing more is gone at once.
                watched.reset();
                auto leaving = std::make_unique<Leaving>();
                lang::log::addListener(leaving.get());
                // Logs by itself as well, so the count reaches 4 even if the other threads get no
                // time.
                while (leaving->calls.load() < 4)
                    lang::log::log("T", nullptr, "", 0, lang::log::DEBUG, "leave");
                // The count reaches 4 before the listener's own removal has run, perhaps on
                // another thread. This second removal, which may find nothing left to remove,
                // comes before the listener is freed at the end of the round.
                lang::log::removeListener(leaving.get());
            }
        });
    // The changers are joined first, so the loggers keep running through every round.
    for (auto& t : changers)
        t.join();
    stop = true;
    for (auto& t : loggers)
        t.join();
    EXPECT_EQ(Watched::late.load(), 0);
    // With all listeners removed and no thread logging, the buffer is released.
    EXPECT_EQ(lang::log::detail::formatBufferSize(), 0u);
}

TEST(Log, LevelNames) {
    const char* names[] = {"AUDIT", "ERROR", "WARNING", "INFO", "DEBUG", "VERBOSE"};
    for (int level = 0; level < 6; ++level)
        EXPECT_STREQ(lang::log::getLevelName(level), names[level]);
    // Levels outside the table, above or below, get a fallback name instead of an out-of-range
    // read.
    EXPECT_STREQ(lang::log::getLevelName(9), "UNKNOWN");
    EXPECT_STREQ(lang::log::getLevelName(-1), "UNKNOWN");
}

TEST(StdoutLogger, LineFormats) {
    // Constructing the logger is enough to register it; the test adds no listener itself.
    loggers::StdoutLogger logger;
    testing::internal::CaptureStdout();
    lang::log::log("", "f.cpp", "fn", 1, lang::log::ERROR, "message text");
    lang::log::log("tag", "f.cpp", "fn", 1, lang::log::WARNING, "tagged");
    // A null file marks raw output: the text is printed without level, tag or line break, which is
    // why the next line follows directly after "bare".
    lang::log::log("tag", nullptr, "fn", 1, lang::log::INFO, "bare");
    lang::log::log("", "f.cpp", "fn", 1, 9, "odd level");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ERROR]: message text\n[WARNING] (tag): tagged\nbare[UNKNOWN]: odd level\n");
}

TEST(StdoutLogger, DebugAndVerboseLinesOnlyInDebugBuilds) {
    loggers::StdoutLogger logger;
    testing::internal::CaptureStdout();
    lang::log::log("tag", "f.cpp", "fn", 1, lang::log::DEBUG, "detail");
    lang::log::log("", "f.cpp", "fn", 1, lang::log::VERBOSE, "more detail");
    lang::log::log("", "f.cpp", "fn", 1, lang::log::INFO, "news");
#ifdef NDEBUG
    // With NDEBUG defined, the logger drops the DEBUG and VERBOSE lines and keeps INFO.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[INFO]: news\n");
#else
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[DEBUG] (tag): detail\n[VERBOSE]: more detail\n[INFO]: news\n");
#endif
}

struct EventRecorder : lang::analytics::Listener {
    void onEvent(const lang::analytics::EventRecord& event) override { events.push_back(event); }
    std::vector<lang::analytics::EventRecord> events;
};

TEST(Analytics, EventsReachListenersWithTheirParameters) {
    // Sent while nobody listens, so the recorder must not see it later; the event sent after its
    // removal is lost in the same way.
    lang::analytics::logEvent("before", {});
    EventRecorder recorder;
    lang::analytics::addListener(&recorder);
    lang::analytics::logEvent("level_end", {{"level", "3"}, {"stars", "2"}});
    lang::analytics::removeListener(&recorder);
    lang::analytics::logEvent("after", {});
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].name, "level_end");
    EXPECT_EQ(recorder.events[0].params.at("stars"), "2");
}

} // namespace

// The analytics listeners share the log's listener set: threads sending events while others add and
// remove listeners never reach one whose removal returned.
struct WatchedEvents : lang::analytics::Listener {
    void onEvent(const lang::analytics::EventRecord&) override {
        // Counts calls that arrive after the removal returned, using the same flag and static
        // counter as the log's stress test.
        if (removed.load()) late.fetch_add(1);
    }
    std::atomic<bool> removed{false};
    static std::atomic<int> late;
};
std::atomic<int> WatchedEvents::late{0};

TEST(Analytics, ListenersComeAndGoWhileThreadsSendEvents) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    for (int i = 0; i < 6; ++i)
        senders.emplace_back([&] {
            // Keeps events flowing until both changers are done, so removals happen while calls
            // are in progress.
            while (!stop.load())
                lang::analytics::logEvent("tick", {{"n", "1"}});
        });
    std::vector<std::thread> changers;
    for (int i = 0; i < 2; ++i)
        changers.emplace_back([] {
            for (int round = 0; round < 300; ++round) {
                auto watched = std::make_unique<WatchedEvents>();
                lang::analytics::addListener(watched.get());
                lang::analytics::logEvent("added", {});
                lang::analytics::removeListener(watched.get());
                // Marks the point after which any call is late; the listener is freed straight
                // afterwards.
                watched->removed = true;
                watched.reset();
            }
        });
    for (auto& t : changers)
        t.join();
    stop = true;
    for (auto& t : senders)
        t.join();
    EXPECT_EQ(WatchedEvents::late.load(), 0);
}
