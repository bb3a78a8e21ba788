/*
 * Delivers finished HTTP tasks to their callbacks and passes changes of the application's state on
 * to the live queues. A queue enters a mutex-guarded list when made and leaves it before its impl
 * is destroyed, so the state functions reach only queues that still have one. The default queue's
 * ring is drained by a function that posts itself to the event processor again each round;
 * AsyncQueue drains its own on a thread that blocks in pop.
 */
#include "net/HttpTaskQueue.h"

#include "HttpTaskQueueImpl.h"
#include "lang/event/EventProcessor.h"
#include "net/AsyncQueue.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace net {

namespace {

// The queues alive now, told when the application stops being active.
struct LiveQueues {
    std::mutex mutex;
    std::vector<HttpTaskQueue*> queues;
    bool terminating = false;
};

LiveQueues& liveQueues() {
    // Never destroyed, so a static queue going away at exit can still lock the mutex and take
    // itself off the list.
    static LiveQueues* live = new LiveQueues;
    return *live;
}

void deliver(HttpTaskQueueImpl::Finished& finished) {
    finished.first->deliver(finished.second ? &*finished.second : nullptr);
}

} // namespace

HttpTaskQueue::HttpTaskQueue() : m_impl(std::make_unique<HttpTaskQueueImpl>()) {
    LiveQueues& live = liveQueues();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.queues.push_back(this);
    // A queue made after termination began must refuse too; flag and list share one lock, so
    // refuseEverywhere cannot slip in between.
    if (live.terminating) m_impl->refuseAll(true);
}

HttpTaskQueue::~HttpTaskQueue() {
    {
        LiveQueues& live = liveQueues();
        std::lock_guard<std::mutex> lock(live.mutex);
        live.queues.erase(std::remove(live.queues.begin(), live.queues.end(), this), live.queues.end());
    }
    m_impl.reset();
}

HttpTaskQueue& HttpTaskQueue::getDefault() {
    static HttpTaskQueue queue;
    static std::once_flag draining;
    std::call_once(draining, [] { processAndSchedule(queue); });
    return queue;
}

void HttpTaskQueue::applicationWillResignActive() {
    LiveQueues& live = liveQueues();
    std::lock_guard<std::mutex> lock(live.mutex);
    for (HttpTaskQueue* queue : live.queues)
        queue->impl().invalidateIdleSessions();
}

namespace {

void refuseEverywhere(bool refuse) {
    LiveQueues& live = liveQueues();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.terminating = refuse;
    for (HttpTaskQueue* queue : live.queues)
        queue->impl().refuseAll(refuse);
}

} // namespace

void HttpTaskQueue::applicationWillTerminate() {
    refuseEverywhere(true);
}

void HttpTaskQueue::applicationDidFinishLaunching() {
    refuseEverywhere(false);
}

void processAndSchedule(HttpTaskQueue& queue) {
    // Posted before delivering, so a callback that throws does not stop the draining for good.
    lang::event::EventProcessor::getDefault()->enqueue(
        0, 0.0f, lang::event::RUN, std::function<void()>([&queue] { processAndSchedule(queue); }));
    HttpTaskQueueImpl::Finished finished;
    while (queue.impl().ring().tryPop(finished)) {
        deliver(finished);
        finished = {};
    }
}

AsyncQueue::AsyncQueue()
    : thread(
          [this] {
              lang::Thread::setCurrentThreadName("AsyncHttpQueue");
              HttpTaskQueueImpl::Finished finished;
              while (queue.impl().ring().pop(finished)) {
                  deliver(finished);
                  // pop may block for long; without this reset the last task would stay alive
                  // until the next one arrives.
                  finished = {};
              }
          },
          true) {}

AsyncQueue::~AsyncQueue() {
    // Closing ends the wait in pop, without which join would not return.
    queue.impl().ring().close();
    thread.join();
}

AsyncQueue& AsyncQueue::getInstance() {
    static AsyncQueue instance;
    return instance;
}

} // namespace net
