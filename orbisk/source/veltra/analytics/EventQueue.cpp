/*
 * Passes events from the code that logs them to the code that sends them, as a bounded first-in,
 * first-out queue. Pushes and pops are counted separately, and each full batch of either is
 * announced to the listeners. m_queueMutex guards the events and both counters, while
 * m_listenerMutex guards the listener set. An announcement goes out only after the queue lock is
 * released, so a listener can call back into the queue.
 */
#include "veltra/analytics/EventQueue.h"

#include "veltra/core/Exception.h"

namespace nbx::analytics {

EventQueue::EventQueue(uint64_t batchSize) : m_batchSize(batchSize) {}

// Counts one more, and says whether it completed a batch.
static bool countBatch(uint64_t& counter, uint64_t batchSize) {
    // With a batch size of 3, calls one and two return false and the third resets the counter and
    // returns true.
    if (++counter < batchSize) return false;
    counter = 0;
    return true;
}

void EventQueue::push(const PendingEvent& event) {
    push(PendingEvent(event));
}

void EventQueue::push(PendingEvent&& event) {
    bool batch = false;
    {
        std::lock_guard lock(m_queueMutex);
        // A full queue gives up its oldest event to make room, so a push does not fail for lack of
        // space.
        if (m_events.size() >= CAPACITY) m_events.pop_front();
        m_events.push_back(std::move(event));
        batch = countBatch(m_pushes, m_batchSize);
    }
    if (batch) notify(EventQueueListener::PUSHED);
}

PendingEvent EventQueue::pop() {
    PendingEvent event;
    bool batch = false;
    {
        std::lock_guard lock(m_queueMutex);
        if (m_events.empty()) throw Exception("Tried to pop empty queue");
        event = std::move(m_events.front());
        m_events.pop_front();
        batch = countBatch(m_pops, m_batchSize);
    }
    if (batch) notify(EventQueueListener::POPPED);
    return event;
}

bool EventQueue::isEmpty() const {
    std::lock_guard lock(m_queueMutex);
    return m_events.empty();
}

size_t EventQueue::size() const {
    std::lock_guard lock(m_queueMutex);
    return m_events.size();
}

void EventQueue::addListener(EventQueueListener* listener) {
    std::lock_guard lock(m_listenerMutex);
    m_listeners.insert(listener);
}

void EventQueue::removeListener(EventQueueListener* listener) {
    std::lock_guard lock(m_listenerMutex);
    m_listeners.erase(listener);
}

void EventQueue::notify(int32_t kind) {
    // Held during the callbacks, so removeListener on another thread waits until a running
    // announcement has ended.
    std::lock_guard lock(m_listenerMutex);
    for (EventQueueListener* listener : m_listeners)
        listener->onQueueChanged(kind);
}

} // namespace nbx::analytics
