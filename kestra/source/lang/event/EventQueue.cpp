/*
 * Keeps calls in pending, delayed and ready lists. Posting fills the first two under the mutex,
 * advance moves due calls to the ready list, and run executes that list in order. Since run reads
 * it without the mutex, both belong on one thread.
 */
#include "lang/event/EventQueue.h"

#include <algorithm>

namespace lang::event {

EventQueue::EventQueue(const char* name) : m_name(name ? Identifier(name) : Identifier()) {}

void EventQueue::post(const std::function<void()>& call, float delay) {
    MutexLock lock(m_mutex);
    if (delay >= 0)
        m_delayed.push_back({delay, call});
    else
        m_pending.push_back(call);
}

void EventQueue::advance(float dt) {
    MutexLock lock(m_mutex);
    for (auto& call : m_pending)
        m_ready.push_back(std::move(call));
    m_pending.clear();
    auto kept = m_delayed.begin();
    for (auto& entry : m_delayed) {
        // The delay is tested before it is reduced: 0.5 with a step of 0.5 drops to 0, yet becomes
        // ready only at the next advance.
        if (entry.delay > 0) {
            entry.delay -= dt;
            if (&*kept != &entry) *kept = std::move(entry);
            ++kept;
        } else {
            m_ready.push_back(std::move(entry.call));
        }
    }
    m_delayed.erase(kept, m_delayed.end());
}

void EventQueue::run() {
    {
        MutexLock lock(m_mutex);
        for (auto& call : m_pending)
            m_ready.push_back(std::move(call));
        m_pending.clear();
    }
    while (m_runIndex < m_ready.size()) {
        // Move the call out: a call may post to this queue while it runs.
        std::function<void()> call = std::move(m_ready[m_runIndex++]);
        call();
    }
    m_ready.clear();
    m_runIndex = 0;
}

} // namespace lang::event
