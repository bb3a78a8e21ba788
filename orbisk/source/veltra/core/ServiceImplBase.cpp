#include "veltra/core/ServiceImplBase.h"

#include "lang/Thread.h"
#include "veltra/core/Hooks.h"

namespace nbx {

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
    lang::Thread cleanup(
        [this] {
            waitForTasks();
            removeHooks(owner);
            deleteSelf();
        },
        false);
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
