#pragma once

#include "lang/Mutex.h"
#include "veltra/core/TaskDispatcher.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>

namespace nbx {

// Base of every cloud service's implementation: its worker pool, its lock, and the road by which
// results reach the main thread. Facades never delete one directly; they call deleteLater.
class ServiceImplBase {
public:
    // One worker, kept while idle; destruction runs the queued jobs and joins it.
    ServiceImplBase();
    ServiceImplBase(bool joinOnDestroy, bool discardOnDestroy, size_t maxThreads, size_t keptThreads);
    ServiceImplBase(const ServiceImplBase&) = delete;
    ServiceImplBase& operator=(const ServiceImplBase&) = delete;

    // True while the pool has a worker (idle or not) or a queued job.
    virtual bool isBusy();
    virtual void waitForTasks();
    // Stops the service's own parts; runs once, under the service lock.
    virtual void onShutdown() {}
    virtual void deleteSelf();
    virtual ~ServiceImplBase();

    // Refuses further callbacks and tasks and drops the queued callbacks.
    void shutdown();
    // Shuts down now and deletes the service once its workers are done, never blocking on them.
    // The caller must not touch the object afterwards. The process's exit waits a little for such
    // deletions (EXIT_WAIT), so that workers do not run on while what they use is destroyed.
    void deleteLater();
    // Waits until every deletion deleteLater left to a thread is done, at most for the bound; true
    // when none is left.
    static bool waitForDeletions(std::chrono::milliseconds bound);
    static constexpr std::chrono::milliseconds EXIT_WAIT{2000};

    void postCallback(const std::function<void()>& callback);
    void postCallbackDelayed(const std::function<void()>& callback, float delaySeconds);
    void postTask(const std::function<void()>& job);

protected:
    // The lock and the flag come before the pool: jobs still finishing while the pool is destroyed
    // post through them.
    lang::Mutex mutex;
    std::atomic<bool> shuttingDown{false};
    const void* owner;
    TaskDispatcher dispatcher;

private:
    // Sets shuttingDown; true for the call that set it.
    bool beginShutdown();
};

} // namespace nbx
