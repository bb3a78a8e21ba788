/*
 * Compares the task dispatcher with a minimal thread pool by pushing 100000 empty jobs through
 * each, so the time is mostly queueing and waking. Both are built and torn down inside the timed
 * iteration, with a thread argument of one and of three. The dispatcher is waited on explicitly,
 * whereas PlainQueue finishes its backlog in its destructor.
 */
#include "veltra/core/TaskDispatcher.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kJobs = 100000;

// The plain alternative: a locked deque, a condition variable and fixed threads.
class PlainQueue {
public:
    explicit PlainQueue(int threads) {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { run(); });
    }
    ~PlainQueue() {
        {
            std::lock_guard lock(m_mutex);
            // Set under the lock: a worker that has just found the predicate false but is not yet
            // asleep would otherwise miss the wake-up, and join would hang.
            m_stop = true;
        }
        m_wake.notify_all();
        for (auto& t : m_threads)
            t.join();
    }
    void push(const std::function<void()>& job) {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(job);
        }
        m_wake.notify_one();
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            // An empty queue after the wait means that stop was requested. Workers leave only
            // then, so jobs still queued at destruction are run first.
            if (m_jobs.empty()) return;
            auto job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // Released while the job runs, so that other workers can take jobs and push is not
            // held up.
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

void emptyJob() {}

// Each iteration dispatches every job and waits until the pool has run them all.
void BM_TaskDispatcher(benchmark::State& state) {
    const auto maxThreads = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        nbx::TaskDispatcher pool(true, false, maxThreads, 1);
        for (int i = 0; i < kJobs; ++i)
            pool.dispatch(emptyJob);
        pool.waitForTasks();
    }
    state.SetItemsProcessed(state.iterations() * kJobs);
}
BENCHMARK(BM_TaskDispatcher)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainQueue(benchmark::State& state) {
    const auto threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        PlainQueue queue(threads);
        for (int i = 0; i < kJobs; ++i)
            queue.push(emptyJob);
    }
    state.SetItemsProcessed(state.iterations() * kJobs);
}
BENCHMARK(BM_PlainQueue)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
