#include "veltra/core/ServiceImplBase.h"

#include "lang/Thread.h"
#include "lang/WorkCount.h"
#include "veltra/core/Hooks.h"

#include <cstdlib>
#include <mutex>

namespace nbx {

namespace {

// Deletions left to their own threads. Never destroyed: the exit handler below waits on it.
lang::WorkCount& pendingDeletions() {
    static lang::WorkCount* pending = new lang::WorkCount;
    return *pending;
}

void countDeletion() {
    static std::once_flag atExit;
    // Registered late, it runs before the exit destroys what was made before it.
    std::call_once(atExit, [] { std::atexit([] { ServiceImplBase::waitForDeletions(ServiceImplBase::EXIT_WAIT); }); });
    pendingDeletions().begin();
}

void deletionDone() {
    pendingDeletions().end();
}

} // namespace

bool ServiceImplBase::waitForDeletions(std::chrono::milliseconds bound) {
    return pendingDeletions().waitIdle(bound);
}

ServiceImplBase::ServiceImplBase() : ServiceImplBase(true, false, 1, 1) {}

ServiceImplBase::ServiceImplBase(bool joinOnDestroy, bool discardOnDestroy, size_t maxThreads,
                                 size_t keptThreads)
    : owner(this), dispatcher(joinOnDestroy, discardOnDestroy, maxThreads, keptThreads) {}

ServiceImplBase::~ServiceImplBase() {
    // The subclass is gone already, so only the base's (empty) onShutdown would be left to run.
    if (beginShutdown()) removeHooks(owner);
}

bool ServiceImplBase::isBusy() {
    return dispatcher.getThreadCount() != 0 || dispatcher.getQueuedTaskCount() != 0;
}

void ServiceImplBase::waitForTasks() {
    dispatcher.waitForTasks();
}

void ServiceImplBase::deleteSelf() {
    delete this;
}

bool ServiceImplBase::beginShutdown() {
    lang::MutexLock guard(mutex);
    return !shuttingDown.exchange(true);
}

void ServiceImplBase::shutdown() {
    const bool first = beginShutdown();
    // Not under the service lock: removeHooks may wait for a running callback that takes it.
    // Nothing can be posted any more, since posting checks the flag under that lock.
    removeHooks(owner);
    if (first) {
        lang::MutexLock guard(mutex);
        onShutdown();
    }
}

void ServiceImplBase::deleteLater() {
    shutdown();
    if (!isBusy()) {
        deleteSelf();
        return;
    }
    // Released unjoined, the thread runs on detached.
    countDeletion();
    try {
        lang::Thread cleanup(
            [this] {
                waitForTasks();
                removeHooks(owner);
                deleteSelf();
                deletionDone();
            },
            false);
    } catch (...) {
        deletionDone();
        throw;
    }
}

void ServiceImplBase::postCallback(const std::function<void()>& callback) {
    postCallbackDelayed(callback, 0);
}

void ServiceImplBase::postCallbackDelayed(const std::function<void()>& callback, float delaySeconds) {
    lang::MutexLock guard(mutex);
    if (!shuttingDown) postHook(owner, callback, delaySeconds);
}

void ServiceImplBase::postTask(const std::function<void()>& job) {
    lang::MutexLock guard(mutex);
    if (!shuttingDown) dispatcher.dispatch(job);
}

} // namespace nbx
