#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace lang {

// A set of listeners that any thread may call, add to and remove from at once. Listeners are called in
// address order without the set's lock held across a call, so a listener may call again, add or remove
// listeners, itself included. Once remove returns, the listener is never called again: calls under way
// on other threads end first (the caller's own call, a listener removing itself, cannot and need not).
template <class L>
class ListenerSet {
public:
    // The number of listeners after the insertion.
    size_t add(L* listener) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listeners.insert(listener);
        m_count.store(m_listeners.size(), std::memory_order_release);
        return m_listeners.size();
    }

    // Whether this removal emptied the set.
    bool remove(L* listener) {
        std::unique_lock<std::mutex> lock(m_mutex);
        const bool removed = m_listeners.erase(listener) > 0;
        m_count.store(m_listeners.size(), std::memory_order_release);
        const std::thread::id self = std::this_thread::get_id();
        ++m_removers;
        m_callLeft.wait(lock, [&] { return !inCallOnOtherThread(listener, self); });
        --m_removers;
        return removed && m_listeners.empty();
    }

    // Without a lock: for callers that return at once when nobody listens.
    size_t size() const { return m_count.load(std::memory_order_acquire); }

    template <class F>
    void forEach(F&& call) {
        Call current{std::this_thread::get_id(), nullptr};
        std::unique_lock<std::mutex> lock(m_mutex);
        m_calls.push_back(&current);
        struct Leave {
            ListenerSet& set;
            Call& current;
            std::unique_lock<std::mutex>& lock;
            ~Leave() {
                if (!lock.owns_lock()) lock.lock();
                set.m_calls.erase(std::find(set.m_calls.begin(), set.m_calls.end(), &current));
                if (set.m_removers > 0) set.m_callLeft.notify_all();
            }
        } leave{*this, current, lock};
        for (auto it = m_listeners.begin(); it != m_listeners.end();
             it = m_listeners.upper_bound(current.listener)) {
            current.listener = *it;
            lock.unlock();
            call(*current.listener);
            lock.lock();
            if (m_removers > 0) m_callLeft.notify_all();
        }
    }

private:
    // A call in progress, kept on the calling thread's stack.
    struct Call {
        std::thread::id thread;
        L* listener;
    };

    bool inCallOnOtherThread(L* listener, std::thread::id self) const {
        return std::any_of(m_calls.begin(), m_calls.end(),
                           [&](const Call* c) { return c->listener == listener && c->thread != self; });
    }

    std::mutex m_mutex;
    // Guarded by m_mutex.
    std::set<L*> m_listeners;
    std::vector<Call*> m_calls;
    int m_removers = 0;
    std::condition_variable m_callLeft;
    std::atomic<size_t> m_count{0};
};

} // namespace lang
