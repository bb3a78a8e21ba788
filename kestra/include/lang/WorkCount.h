#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace lang {

// A count of pieces of work that run on by themselves (detached threads, deletions left to a thread),
// so that an exit can wait for them to end before it destroys what they use.
class WorkCount {
public:
    void begin();
    void end();
    // True once no work is left; false when the bound passed first.
    bool waitIdle(std::chrono::milliseconds bound);
    void waitIdle();

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    size_t m_running = 0;
};

} // namespace lang
