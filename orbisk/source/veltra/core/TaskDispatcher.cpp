/*
 * Runs queued jobs on a small pool of worker threads that are started on demand. dispatch appends
 * a job under the pool lock, adds a worker if the limit allows and sets a signal; workers take
 * jobs from the front and run them unlocked. Some workers stay to wait for more, the others leave
 * when the queue is empty. Stopping is final: once waitForTasks or destruction has begun, new jobs
 * are ignored, and the Impl lives on until its workers are joined.
 */
#include "veltra/core/TaskDispatcher.h"

#include "lang/AutoreleasePool.h"
#include "lang/Log.h"
#include "lang/Mutex.h"
#include "lang/Ptr.h"
#include "lang/Signal.h"
#include "lang/Thread.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

namespace nbx {

class TaskDispatcher::Impl {
public:
    class WorkingThread : public lang::Object {
    public:
        WorkingThread(Impl* pool, bool exitWhenIdle) : pool(pool), exitWhenIdle(exitWhenIdle) {}

        void doJob();
        void join();

        Impl* pool;
        std::atomic<bool> exitWhenIdle;
        lang::Ptr<lang::Thread> thread;
        // Guarded by the pool lock.
        bool running = true;

    private:
        // Two threads stopping the pool at once must not join one thread twice.
        std::mutex m_joinMutex;
    };

    Impl(bool joinOnDestroy, bool discardOnDestroy, size_t maxThreads, size_t keptThreads)
        : maxThreads(maxThreads), keptThreads(keptThreads), joinOnDestroy(joinOnDestroy),
          discardOnDestroy(discardOnDestroy) {}

    void dispatch(const std::function<void()>& job);
    void waitForTasks();
    void cancelQueuedTasks();
    void threadFinished(const WorkingThread* worker);
    // Sets and resets the work signal; call under the lock.
    void wakeWorkers();
    void clearWake();
    // Stops the pool for its owner's destruction; the Impl is gone when it returns.
    void deferredDelete();

    std::deque<std::function<void()>> jobs;
    std::vector<lang::Ptr<WorkingThread>> workers;
    mutable lang::Mutex lock;
    lang::Signal workSignal;
    // Mirrors workSignal under the lock, so a busy dispatcher skips setting it again.
    bool signalled = false;
    const size_t maxThreads;
    const size_t keptThreads;
    const bool joinOnDestroy;
    const bool discardOnDestroy;
    std::atomic<bool> stopping{false};
};

void TaskDispatcher::Impl::WorkingThread::doJob() {
    // Keeps the worker alive after threadFinished drops the list's reference to it.
    lang::Ptr<WorkingThread> self(this);
    bool wait = false;
    for (;;) {
        if (wait) pool->workSignal.wait();
        std::unique_lock guard(pool->lock);
        if (!running) break;
        if (pool->jobs.empty()) {
            if (exitWhenIdle) {
                running = false;
                break;
            }
            // Reset under the lock that dispatch sets it under, so no job is missed.
            pool->clearWake();
            wait = true;
            continue;
        }
        // Local to this round, so the job and what it captured are released unlocked before the
        // worker waits again; a caller may be waiting for just that release.
        std::function<void()> job = std::move(pool->jobs.front());
        pool->jobs.pop_front();
        // A kept worker waits now; one that leaves when idle goes round again and exits only after
        // seeing the queue empty under the lock.
        wait = pool->jobs.empty() && !exitWhenIdle;
        guard.unlock();
        lang::AutoreleasePool autorelease;
        try {
            job();
        } catch (const std::exception& e) {
            lang::log::log("TaskDispatcher", __FILE__, "doJob", __LINE__, lang::log::WARNING,
                           "Got exception: %s", e.what());
        }
    }
    pool->threadFinished(this);
}

void TaskDispatcher::Impl::WorkingThread::join() {
    std::lock_guard guard(m_joinMutex);
    if (thread && thread->joinable()) thread->join();
}

void TaskDispatcher::Impl::wakeWorkers() {
    if (signalled) return;
    signalled = true;
    workSignal.set();
}

void TaskDispatcher::Impl::clearWake() {
    signalled = false;
    workSignal.reset();
}

void TaskDispatcher::Impl::dispatch(const std::function<void()>& job) {
    lang::MutexLock guard(lock);
    if (stopping) return;
    jobs.push_back(job);
    // A worker with running false has left the loop but may still be listed. At maxThreads 1 such
    // a worker would strand the new job, so it does not count and another is started.
    const bool haveRunning =
        workers.size() >= maxThreads &&
        std::any_of(workers.begin(), workers.end(), [](const auto& w) { return w->running; });
    if (!haveRunning) {
        // With maxThreads 3 and keptThreads 1, the first worker stays and the next two exit when
        // idle; with keptThreads 0 none stays.
        const size_t kept = static_cast<size_t>(
            std::count_if(workers.begin(), workers.end(), [](const auto& w) { return !w->exitWhenIdle; }));
        lang::Ptr<WorkingThread> worker(new WorkingThread(this, kept >= keptThreads));
        workers.push_back(worker);
        // The worker takes the pool lock before it looks at anything, so it starts behind us.
        WorkingThread* raw = worker.get();
        try {
            worker->thread = new lang::Thread([raw] { raw->doJob(); }, false);
        } catch (...) {
            workers.pop_back();
            throw;
        }
    }
    wakeWorkers();
}

// Lets queued jobs run out, then joins. It must not be called from a job, whose worker would wait
// for its own end.
void TaskDispatcher::Impl::waitForTasks() {
    std::vector<lang::Ptr<WorkingThread>> copy;
    {
        lang::MutexLock guard(lock);
        if (stopping && workers.empty() && jobs.empty()) return;
        stopping = true;
        // Changed under the lock and before the wake: from here no worker resets the signal, so
        // even those about to wait get through.
        for (auto& worker : workers)
            worker->exitWhenIdle = true;
        copy = workers;
        wakeWorkers();
    }
    // Joined without the lock, which the workers need in order to finish; the copies keep them
    // alive as they leave the list.
    for (auto& worker : copy)
        worker->join();
}

void TaskDispatcher::Impl::cancelQueuedTasks() {
    lang::MutexLock guard(lock);
    jobs.clear();
    wakeWorkers();
}

void TaskDispatcher::Impl::threadFinished(const WorkingThread* worker) {
    lang::Ptr<WorkingThread> released;
    lang::MutexLock guard(lock);
    auto it = std::find_if(workers.begin(), workers.end(), [&](const auto& w) { return w.get() == worker; });
    if (it == workers.end()) return;
    // The last reference may be the worker's own; drop the list's after the lock is released.
    released = std::move(*it);
    workers.erase(it);
}

void TaskDispatcher::Impl::deferredDelete() {
    stopping = true;
    bool anyWorker = false;
    {
        lang::MutexLock guard(lock);
        if (discardOnDestroy) jobs.clear();
        wakeWorkers();
        anyWorker = !workers.empty();
    }
    if (anyWorker && !joinOnDestroy) {
        // Another thread joins the workers; the thread object detaches when released here.
        lang::Thread cleanup(
            [this] {
                waitForTasks();
                delete this;
            },
            false);
        return;
    }
    waitForTasks();
    delete this;
}

TaskDispatcher::TaskDispatcher(bool joinOnDestroy, bool discardOnDestroy)
    : TaskDispatcher(joinOnDestroy, discardOnDestroy, 1, 1) {}

TaskDispatcher::TaskDispatcher(bool joinOnDestroy, bool discardOnDestroy, size_t maxThreads,
                               size_t keptThreads)
    : m_impl(new Impl(joinOnDestroy, discardOnDestroy, maxThreads, keptThreads)) {}

// Without joinOnDestroy this returns while jobs may still be running, so they must not rely on the
// dispatcher's owner.
TaskDispatcher::~TaskDispatcher() {
    m_impl->deferredDelete();
}

void TaskDispatcher::dispatch(const std::function<void()>& job) {
    m_impl->dispatch(job);
}

void TaskDispatcher::waitForTasks() {
    m_impl->waitForTasks();
}

void TaskDispatcher::cancelQueuedTasks() {
    m_impl->cancelQueuedTasks();
}

// Idle kept workers count too, so a service that keeps one stays busy for isBusy after its first
// job, and deleteLater hands it to a cleanup thread.
size_t TaskDispatcher::getThreadCount() const {
    lang::MutexLock guard(m_impl->lock);
    return m_impl->workers.size();
}

size_t TaskDispatcher::getQueuedTaskCount() const {
    lang::MutexLock guard(m_impl->lock);
    return m_impl->jobs.size();
}

} // namespace nbx
