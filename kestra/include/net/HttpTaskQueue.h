#pragma once

#include <memory>

namespace net {

class HttpTaskQueueImpl;

// Runs started tasks and collects them when they finish; the thread that drains it runs their
// completion callbacks.
class HttpTaskQueue {
public:
    HttpTaskQueue();
    ~HttpTaskQueue();
    HttpTaskQueue(const HttpTaskQueue&) = delete;
    HttpTaskQueue& operator=(const HttpTaskQueue&) = delete;

    // The process-wide queue whose tasks complete inside the default event processor's update.
    static HttpTaskQueue& getDefault();

    // The application stops being active: every queue drops its idle connection pools.
    static void applicationWillResignActive();
    // The application is ending: every task of every queue fails as cancelled, so that nothing waits for
    // a server while the program ends: a task started from now on at once, a running one after half a
    // second (an answer on its way still arrives).
    static void applicationWillTerminate();
    // The application starts: tasks run again.
    static void applicationDidFinishLaunching();

    HttpTaskQueueImpl& impl() { return *m_impl; }

private:
    std::unique_ptr<HttpTaskQueueImpl> m_impl;
};

// Delivers what has finished on queue, then posts itself to the next update of the default event
// processor.
void processAndSchedule(HttpTaskQueue& queue);

} // namespace net
