#pragma once

#include "lang/Thread.h"
#include "net/HttpTaskQueue.h"

namespace net {

// The queue of blocking requests: its own thread, "AsyncHttpQueue", delivers their outcome.
class AsyncQueue {
public:
    AsyncQueue();
    ~AsyncQueue();
    AsyncQueue(const AsyncQueue&) = delete;
    AsyncQueue& operator=(const AsyncQueue&) = delete;

    static AsyncQueue& getInstance();

    HttpTaskQueue queue;

private:
    lang::Thread thread;
};

} // namespace net
