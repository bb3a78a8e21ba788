#pragma once

#include "lang/Object.h"

#include <functional>
#include <thread>

namespace lang {

// A worker thread with the engine's policy for exceptions that escape its body.
class Thread : public Object {
public:
    Thread() = default;
    Thread(std::function<void()> body, bool joinOnDestroy);
    ~Thread() override;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool joinable() const { return m_thread.joinable(); }
    void join();
    void detach();
    void swap(Thread& other) noexcept;

    int getPriority() const;
    void setPriority(int priority);

    static void sleep(unsigned milliseconds);
    static void yield();
    // Names the calling thread (at most 15 characters are kept).
    static void setCurrentThreadName(const char* name);

private:
    bool m_joinOnDestroy = false;
    std::thread m_thread;
};

// Runs a thread body: an escaped exception ends the process, ThreadInterruptedException only the thread.
void executeThread(const std::function<void()>& body);

} // namespace lang
