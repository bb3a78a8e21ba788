#pragma once

#include "lang/Analytics.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>

namespace nbx::analytics {

// An event waiting to be converted: wall-clock milliseconds, name and parameters.
using PendingEvent = lang::analytics::EventRecord;

class EventQueueListener {
public:
    enum Kind : int32_t { PUSHED = 0, POPPED = 1 };
    // Another batch was pushed or popped; called on the thread that did it, outside the queue lock.
    virtual void onQueueChanged(int32_t kind) = 0;

protected:
    ~EventQueueListener() = default;
};

// The bounded queue between the threads that log events and the sender.
class EventQueue {
public:
    static constexpr size_t CAPACITY = 1000;

    explicit EventQueue(uint64_t batchSize);
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Drops the oldest event when full.
    void push(const PendingEvent& event);
    void push(PendingEvent&& event);
    // Throws nbx::Exception "Tried to pop empty queue" when empty.
    PendingEvent pop();
    bool isEmpty() const;
    size_t size() const;

    // Not owned. After removeListener returns, the listener is not called any more.
    void addListener(EventQueueListener* listener);
    void removeListener(EventQueueListener* listener);

private:
    void notify(int32_t kind);

    const uint64_t m_batchSize;
    std::recursive_mutex m_listenerMutex;
    mutable std::recursive_mutex m_queueMutex;
    std::set<EventQueueListener*> m_listeners;
    std::deque<PendingEvent> m_events;
    uint64_t m_pushes = 0;
    uint64_t m_pops = 0;
};

} // namespace nbx::analytics
