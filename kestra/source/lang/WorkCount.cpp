/*
 * Counts running work under a mutex so that waiters can sleep until it reaches zero. Each begin
 * needs one matching end; the bounded wait returns false on timeout.
 */
#include "lang/WorkCount.h"

namespace lang {

void WorkCount::begin() {
    std::lock_guard lock(m_mutex);
    ++m_running;
}

void WorkCount::end() {
    {
        std::lock_guard lock(m_mutex);
        --m_running;
    }
    m_idle.notify_all();
}

bool WorkCount::waitIdle(std::chrono::milliseconds bound) {
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, bound, [this] { return m_running == 0; });
}

void WorkCount::waitIdle() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_running == 0; });
}

} // namespace lang
