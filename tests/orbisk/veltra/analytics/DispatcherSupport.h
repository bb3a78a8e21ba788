/*
 * Lets a test drive an event dispatcher through a whole send cycle without a network service.
 * Events pushed into the fixture's queue are taken by a dispatcher on a sender thread, posted to
 * the fake backend, and read back as decoded uploads or from the stored file. The test thread has
 * to run frames meanwhile, because a sender may be waiting for the server time. Dispatchers hold a
 * plain pointer to the queue, so they must be gone before the fixture is.
 */
#pragma once

#include "CloudClientSupport.h"
#include "CoreTestSupport.h"
#include "RegistryRoots.h"
#include "orbisk/veltra/fakebackend/FakeBackend.h"
#include "veltra/analytics/EventDispatcher.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace nbx::analytics::test {

using nbx::test::FakeBackend;
using nbx::test::FakeIdentity;
using nbx::test::UploadedLog;

const char* const COLLECTOR = "/collector/1.0/events";
const char* const HOARDER = "/hoarder/1/events/apps/APP";

// Runs the main thread's frames until pred holds: the server time reaches the sender through them.
inline bool pumpUntil(const std::function<bool()>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        nbx::test::frame();
        std::this_thread::yield();
    }
    return true;
}

// A fake backend with the analytics, time and configuration endpoints of app "APP", an identity with
// a live token, fresh roots and the UTC zone.
class DispatcherTest : public nbx::test::RegistryRoots {
protected:
    void SetUp() override {
        RegistryRoots::SetUp();
        backend.addApp("APP", "client-secret");
        backend.addAnalytics("APP");
        backend.addTime("APP");
        // The body is built from config at each request, so a test can change the string before a
        // pass.
        backend.endpoint("GET", "/configuration/1.0/sessions/my", FakeBackend::Access::Open,
                         [this](const nbx::test::Seen&) { return nbx::test::Reply{200, config}; });
        identity = std::make_shared<FakeIdentity>(backend.base(), backend.issueToken("access", "device"));
    }

    std::unique_ptr<EventDispatcher> makeDispatcher(uint32_t intervalMs = 60000, uint64_t sizeLimit = 5000000) {
        return std::make_unique<EventDispatcher>(identity, &queue, intervalMs, sizeLimit, timing);
    }

    // One full pass on a thread of its own while this one runs frames.
    void pass(EventDispatcher& dispatcher) {
        onSender([&] { dispatcher.processPendingEvents(0, 0.8f); });
    }
    void onSender(const std::function<void()>& work) {
        std::atomic<bool> done{false};
        std::thread sender([&] {
            work();
            done = true;
        });
        // This expectation is not fatal, so join is reached even after a timeout; destroying a
        // joinable thread would end the process.
        EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
        sender.join();
    }

    void push(int count, const std::string& name = "event") {
        for (int i = 0; i < count; ++i)
            queue.push({MAY_FIRST + i, name, {{"i", std::to_string(i)}}});
    }

    std::vector<UploadedLog> uploads(const char* path = COLLECTOR) {
        std::vector<UploadedLog> logs;
        // Posts answered with an error count too; those that yield no log are skipped.
        for (const auto& seen : backend.seen("POST", path))
            if (auto log = FakeBackend::uploadedLog(seen)) logs.push_back(*log);
        return logs;
    }

    // Reads the file anew at each call, so it shows what was written, not what a dispatcher holds
    // in memory.
    StoredLogs stored() {
        StoredLogs logs;
        EventDispatcher::loadStoredLogs(logs);
        return logs;
    }

    static constexpr int64_t MAY_FIRST = 1462099512007;
    nbx::test::TimeZone zone{"UTC"};
    FakeBackend backend;
    std::string config = "{\"config\":{}}";
    std::shared_ptr<FakeIdentity> identity;
    EventQueue queue{30};
    DispatcherTiming timing{50, 300, 10000};
};

} // namespace nbx::analytics::test
