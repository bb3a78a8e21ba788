#pragma once

#include "lang/Object.h"

#include <cstddef>
#include <functional>

namespace nbx {

// Worker pool of the cloud library: jobs run in queue order on up to maxThreads workers, of
// which keptThreads wait for more work instead of ending when the queue runs empty.
class TaskDispatcher : public lang::Object {
public:
    class Impl;

    TaskDispatcher(bool joinOnDestroy, bool discardOnDestroy);
    TaskDispatcher(bool joinOnDestroy, bool discardOnDestroy, size_t maxThreads, size_t keptThreads);
    ~TaskDispatcher() override;
    TaskDispatcher(const TaskDispatcher&) = delete;
    TaskDispatcher& operator=(const TaskDispatcher&) = delete;

    // Queues a copy of the job; dropped once the pool is stopping.
    void dispatch(const std::function<void()>& job);
    // Stops the pool and blocks until the workers have run the queued jobs and ended.
    // Never call it from one of the pool's own jobs.
    void waitForTasks();
    // Drops the queued jobs; running ones go on.
    void cancelQueuedTasks();

    size_t getThreadCount() const;
    size_t getQueuedTaskCount() const;

private:
    Impl* m_impl;
};

} // namespace nbx
