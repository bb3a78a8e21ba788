/*
 * Checks the worker pool: how many threads it starts and keeps, the order of jobs, and what
 * becomes of queued jobs on wait, cancel and destruction. The first two constructor arguments
 * choose whether destruction joins the workers and whether it discards the queue; the other two
 * give the largest and the kept number of threads. Most tests block a worker on a Signal, so the
 * queue has a known content when it is inspected, and then open the gate. Jobs capture locals by
 * reference, so those must outlive the jobs.
 */
#include "CoreTestSupport.h"

#include "lang/Signal.h"
#include "veltra/core/TaskDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

namespace nbx {
namespace {

using test::eventually;

struct PoolCase {
    size_t maxThreads;
    // May be 0, for a pool that goes back to no threads, and is capped by maxThreads in the
    // expectation below.
    size_t keptThreads;
};

class PoolSettings : public ::testing::TestWithParam<PoolCase> {};

// Fills the pool with blocked jobs plus one more, then lets them finish.
TEST_P(PoolSettings, StartsWorkersPerDispatchAndKeepsOnlyTheKeptOnes) {
    const size_t maxThreads = GetParam().maxThreads;
    const size_t keptThreads = GetParam().keptThreads;
    TaskDispatcher pool(true, false, maxThreads, keptThreads);
    EXPECT_EQ(pool.getThreadCount(), 0u);

    lang::Signal gate;
    std::atomic<size_t> started{0};
    std::atomic<size_t> done{0};
    lang::Signal allDone;
    // One more than the pool can run at once: with maxThreads 3 there are 4 jobs, three running
    // and one queued.
    const size_t jobs = maxThreads + 1;
    auto job = [&] {
        ++started;
        // One set() has to free all blocked workers and also the last job, which reaches this line
        // after the gate has opened.
        gate.wait();
        // The atomic increment gives each job its own count, so exactly one job sees the final
        // number and sets the signal.
        if (++done == jobs) allDone.set();
    };
    for (size_t i = 0; i < maxThreads; ++i) {
        pool.dispatch(job);
        // The count is checked without waiting: dispatch() itself adds the worker before it
        // returns.
        EXPECT_EQ(pool.getThreadCount(), i + 1) << "dispatch " << i;
    }
    // Until the jobs have started they may still be in the queue, and the queue count of 1 below
    // would not hold.
    ASSERT_TRUE(eventually([&] { return started == maxThreads; }));
    // Every worker is busy and alive: one more job only wakes them.
    pool.dispatch(job);
    EXPECT_EQ(pool.getThreadCount(), maxThreads);
    EXPECT_EQ(pool.getQueuedTaskCount(), 1u);

    gate.set();
    allDone.wait();
    // For {3, 0} this is 0 and for {16, 1} it is 1. Workers leave after their last job, some time
    // after allDone, so the count is polled.
    const size_t kept = std::min(keptThreads, maxThreads);
    EXPECT_TRUE(eventually([&] { return pool.getThreadCount() == kept; })) << pool.getThreadCount();

    // The kept worker serves later jobs; the pool grows again on demand.
    lang::Signal ran;
    // With no kept worker the pool is empty at this point and must start a new thread for the job.
    pool.dispatch([&] { ran.set(); });
    ran.wait();
    EXPECT_TRUE(eventually([&] { return pool.getThreadCount() == kept; }));
}

INSTANTIATE_TEST_SUITE_P(Settings, PoolSettings,
                         ::testing::Values(PoolCase{1, 1}, PoolCase{3, 1}, PoolCase{3, 0}, PoolCase{16, 1}),
                         [](const auto& info) {
                             // Gives names such as "max3kept0"; GoogleTest accepts only letters,
                             // digits and underscores there.
                             return "max" + std::to_string(info.param.maxThreads) + "kept" +
                                    std::to_string(info.param.keptThreads);
                         });

TEST(TaskDispatcher, DefaultPoolRunsJobsInDispatchOrder) {
    // The vector has no lock. That works because the default pool has a single worker and the test
    // reads the vector after waitForTasks().
    std::vector<int> order;
    {
        TaskDispatcher pool(true, false);
        for (int i = 0; i < 200; ++i)
            pool.dispatch([&order, i] { order.push_back(i); });
        EXPECT_EQ(pool.getThreadCount(), 1u);
        pool.waitForTasks();
        // waitForTasks() does more than drain the queue: it ends the workers as well.
        EXPECT_EQ(pool.getThreadCount(), 0u);
    }
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(TaskDispatcher, JobDispatchesIntoItsOwnPool) {
    TaskDispatcher pool(true, false, 3, 1);
    lang::Signal inner;
    // The inner dispatch() comes from a worker of the same pool, so the pool may not hold its
    // queue lock while it runs a job.
    pool.dispatch([&] { pool.dispatch([&] { inner.set(); }); });
    inner.wait();
}

TEST(TaskDispatcher, DispatchAfterWaitForTasksIsDropped) {
    std::atomic<int> runs{0};
    {
        TaskDispatcher pool(true, false);
        pool.dispatch([&] { ++runs; });
        pool.waitForTasks();
        // The pool no longer takes jobs after waitForTasks(): this one is dropped without an error
        // and starts no thread.
        pool.dispatch([&] { ++runs; });
        EXPECT_EQ(pool.getQueuedTaskCount(), 0u);
        EXPECT_EQ(pool.getThreadCount(), 0u);
        // A second wait, and the destructor after it, must return although no worker is left.
        pool.waitForTasks();
    }
    EXPECT_EQ(runs, 1);
}

TEST(TaskDispatcher, DestructionWithDiscardDropsQueuedJobs) {
    std::atomic<int> queuedRuns{0};
    std::atomic<bool> firstFinished{false}, allQueued{false};
    lang::Signal firstStarted;
    // Held by pointer so that the test decides when destruction starts, while the first job is
    // still running.
    auto* pool = new TaskDispatcher(true, true);
    // The running job holds its worker until all ten are queued and the destructor has emptied the queue.
    pool->dispatch([&] {
        firstStarted.set();
        // The allQueued test is needed because the queue is also empty before the ten jobs are
        // added; without it the job could end early and the worker would run them.
        while (!allQueued || pool->getQueuedTaskCount() != 0)
            std::this_thread::yield();
        firstFinished = true;
    });
    for (int i = 0; i < 10; ++i)
        pool->dispatch([&] { ++queuedRuns; });
    allQueued = true;
    firstStarted.wait();
    // Returns after the running job has ended, which is why firstFinished can be checked at once.
    delete pool;
    EXPECT_TRUE(firstFinished);
    EXPECT_EQ(queuedRuns, 0);
}

TEST(TaskDispatcher, DestructionWithoutDiscardRunsQueuedJobsFirst) {
    std::atomic<int> queuedRuns{0};
    lang::Signal gate;
    lang::Signal firstStarted;
    {
        TaskDispatcher pool(true, false);
        pool.dispatch([&] {
            firstStarted.set();
            gate.wait();
        });
        for (int i = 0; i < 10; ++i)
            pool.dispatch([&] { ++queuedRuns; });
        // Once the first job has started it has left the queue, so the count is 10 and not 11.
        firstStarted.wait();
        EXPECT_EQ(pool.getQueuedTaskCount(), 10u);
        // Must come before the scope ends: the destructor waits for the blocked job and would
        // otherwise not return.
        gate.set();
    }
    EXPECT_EQ(queuedRuns, 10);
}

TEST(TaskDispatcher, NonJoiningDestructionReturnsAtOnceAndStillRunsTheJobs) {
    std::atomic<int> queuedRuns{0};
    lang::Signal gate;
    lang::Signal allRan;
    auto* pool = new TaskDispatcher(false, false);
    pool->dispatch([&] { gate.wait(); });
    for (int i = 0; i < 10; ++i)
        pool->dispatch([&] {
            if (++queuedRuns == 10) allRan.set();
        });
    // Returns while the first job is still blocked, so the workers must not depend on the pool
    // object after this.
    delete pool;
    EXPECT_EQ(queuedRuns, 0);
    gate.set();
    // Also keeps the captured counters and signals alive until the last job has used them.
    allRan.wait();
}

TEST(TaskDispatcher, CancelDropsQueuedJobsOnly) {
    TaskDispatcher pool(true, false);
    lang::Signal gate;
    lang::Signal started;
    std::atomic<int> runs{0};
    pool.dispatch([&] {
        started.set();
        gate.wait();
        ++runs;
    });
    // A queued job that ran would add 100, so the final value of 1 proves that the running job
    // finished and no other ran.
    for (int i = 0; i < 5; ++i)
        pool.dispatch([&] { runs += 100; });
    started.wait();
    pool.cancelQueuedTasks();
    EXPECT_EQ(pool.getQueuedTaskCount(), 0u);
    gate.set();
    pool.waitForTasks();
    EXPECT_EQ(runs, 1);
}

TEST(TaskDispatcher, StandardExceptionIsLoggedAndTheNextJobRuns) {
    test::LogRecorder log;
    TaskDispatcher pool(true, false);
    lang::Signal next;
    pool.dispatch([] { throw std::runtime_error("x"); });
    pool.dispatch([&] { next.set(); });
    // With one worker, jobs run in turn: when this returns, the failed job is over and its warning
    // is in the log.
    next.wait();
    int matches = 0;
    for (const auto& r : log.records()) {
        if (r.tag != "TaskDispatcher") continue;
        EXPECT_EQ(r.level, lang::log::WARNING);
        EXPECT_EQ(r.message, "Got exception: x");
        ++matches;
    }
    EXPECT_EQ(matches, 1);
}

TEST(TaskDispatcherDeathTest, NonStandardExceptionEndsTheProcess) {
    // This style starts the test program again for the child process instead of going on in a
    // plain fork, which suits code that uses threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An int is not a std::exception, so the handler that logs does not take it and it ends the
    // process. waitForTasks() keeps the child alive until the job has run.
    EXPECT_DEATH(
        {
            TaskDispatcher pool(true, false);
            pool.dispatch([] { throw 42; });
            pool.waitForTasks();
        },
        "");
}

} // namespace
} // namespace nbx
