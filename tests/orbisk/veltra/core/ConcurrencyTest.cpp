/*
 * Stresses the hook queue, the task dispatcher and deferred service deletion at the same time.
 * Four worker threads dispatch, post, remove and delete in a loop while the main thread runs
 * frames, which is where posted hooks get executed. Atomic counters record what ran, and they are
 * compared with the expected totals once the workers have joined.
 */
#include "CoreTestSupport.h"

#include "lang/Signal.h"
#include "veltra/core/Hooks.h"
#include "veltra/core/ServiceImplBase.h"
#include "veltra/core/TaskDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace nbx {
namespace {

// Counts its live instances through a counter owned by the test, so a service that is never
// deleted leaves it above zero.
class CountedService : public ServiceImplBase {
public:
    CountedService(std::atomic<int>* alive) : ServiceImplBase(true, false, 3, 1), m_alive(alive) {
        ++*m_alive;
    }
    ~CountedService() override { --*m_alive; }

private:
    std::atomic<int>* m_alive;
};

// Dispatch, posting, removal and deferred deletion from several threads while the main thread
// runs frames: nothing is lost, no callback runs once its owner's removal returned, every service
// is deleted.
TEST(CloudCoreConcurrency, ThreadsPostRemoveAndDeleteWhileFramesRun) {
    constexpr int threads = 4;
    constexpr int rounds = 200;
    std::atomic<int> finished{0};
    std::atomic<int> alive{0};
    std::atomic<int> keptRuns{0};
    std::atomic<int> lateRuns{0};
    // Holds the last round whose removal has returned. It starts at -1 because 0 would make a
    // timely callback of round 0 look late.
    std::atomic<int> removedRound[threads];
    for (auto& r : removedRound)
        r = -1;
    std::atomic<int> jobs{0};
    int keptOwners[threads] = {};
    int droppedOwners[threads] = {};

    TaskDispatcher pool(true, false, 3, 1);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                pool.dispatch([&] { ++jobs; });
                postHook(&keptOwners[t], [&] { ++keptRuns; });
                // Either runs before the removal below returns, or never.
                postHook(&droppedOwners[t], [&, t, i] {
                    // The round is captured by value, as the loop may have moved on. If the
                    // callback of round 5 runs once 5 has been recorded, 5 >= 5 counts it as late.
                    if (removedRound[t] >= i) ++lateRuns;
                });
                removeHooks(&droppedOwners[t]);
                // Recorded only after removeHooks has returned; any earlier and a callback still
                // allowed to run would count as late.
                removedRound[t] = i;

                auto* service = new CountedService(&alive);
                service->postTask([service] { service->postCallback([] {}); });
                // Deletion is requested while the task, or the callback it posts, may still be
                // pending.
                service->deleteLater();
            }
            ++finished;
        });
    // Kept hooks need frames to run, so the loop goes on past the last worker until all 4 * 200 =
    // 800 have been counted.
    while (finished < threads || keptRuns < threads * rounds)
        test::frame();
    for (auto& w : workers)
        w.join();
    pool.waitForTasks();
    EXPECT_EQ(jobs, threads * rounds);
    EXPECT_EQ(lateRuns, 0);
    EXPECT_TRUE(test::eventually([&] { return alive == 0; }));
    removeHooks(nullptr);
    test::frame(1000);
}

} // namespace
} // namespace nbx
