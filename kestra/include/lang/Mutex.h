#pragma once

#include <mutex>

namespace lang {

// The engine's lock: recursive, so the owning thread may lock it again.
class Mutex {
public:
    void lock() { m_mutex.lock(); }
    bool tryLock() { return m_mutex.try_lock(); }
    void unlock() { m_mutex.unlock(); }

    // Standard lockable names, for std::lock_guard and std::unique_lock.
    bool try_lock() { return tryLock(); }

private:
    std::recursive_mutex m_mutex;
};

using MutexLock = std::lock_guard<Mutex>;

} // namespace lang
