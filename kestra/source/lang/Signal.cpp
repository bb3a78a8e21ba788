#include "lang/Signal.h"

#include "lang/Exception.h"
#include "lang/Log.h"
#include "lang/Time.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <pthread.h>
#include <time.h>

namespace lang {

struct Signal::Impl {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    std::atomic<bool> flag{false};
};

namespace {

[[noreturn]] void fatal(const char* format, const char* operation, int error) {
    lang::log::log("lang::Signal", __FILE__, __func__, __LINE__, lang::log::ERROR, format, operation, error);
    std::abort();
}

void lockOrDie(pthread_mutex_t* mutex, const char* operation) {
    if (const int error = pthread_mutex_lock(mutex)) fatal("%s: pthread_mutex_lock: %d", operation, error);
}

timespec monotonicDeadline(int64_t remainingMs) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t nanos = now.tv_nsec + (remainingMs % 1000) * 1000000;
    timespec deadline{};
    deadline.tv_sec = now.tv_sec + static_cast<time_t>(remainingMs / 1000 + nanos / 1000000000);
    deadline.tv_nsec = static_cast<long>(nanos % 1000000000);
    return deadline;
}

} // namespace

Signal::Signal(bool initialState) : m_impl(std::make_unique<Impl>()) {
    m_impl->flag.store(initialState);
    if (const int error = pthread_mutex_init(&m_impl->mutex, nullptr))
        throw Exception(Format("lang::Signal: pthread_mutex_init: {0}", error));
    pthread_condattr_t attributes;
    if (const int error = pthread_condattr_init(&attributes)) {
        pthread_mutex_destroy(&m_impl->mutex);
        throw Exception(Format("lang::Signal: pthread_condattr_init: {0}", error));
    }
    // Time-outs are relative waits: measure them on the monotonic clock.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    const int error = pthread_cond_init(&m_impl->cond, &attributes);
    pthread_condattr_destroy(&attributes);
    if (error) {
        pthread_mutex_destroy(&m_impl->mutex);
        throw Exception(Format("lang::Signal: pthread_cond_init: {0}", error));
    }
}

Signal::~Signal() {
    pthread_cond_destroy(&m_impl->cond);
    pthread_mutex_destroy(&m_impl->mutex);
}

void Signal::set() {
    lockOrDie(&m_impl->mutex, "set");
    m_impl->flag.store(true);
    pthread_cond_broadcast(&m_impl->cond);
    pthread_mutex_unlock(&m_impl->mutex);
}

void Signal::reset() {
    lockOrDie(&m_impl->mutex, "reset");
    m_impl->flag.store(false);
    pthread_mutex_unlock(&m_impl->mutex);
}

void Signal::wait() {
    if (m_impl->flag.load()) return;
    lockOrDie(&m_impl->mutex, "wait");
    while (!m_impl->flag.load()) {
        if (const int error = pthread_cond_wait(&m_impl->cond, &m_impl->mutex))
            fatal("%s: pthread_cond_wait: %d", "wait", error);
    }
    pthread_mutex_unlock(&m_impl->mutex);
}

bool Signal::wait(unsigned timeoutMs) {
    if (m_impl->flag.load()) return true;
    const int64_t start = monotonicTimeMillis();
    const timespec deadline = monotonicDeadline(timeoutMs);
    lockOrDie(&m_impl->mutex, "wait(timeout)");
    for (;;) {
        if (m_impl->flag.load()) break;
        const int error = pthread_cond_timedwait(&m_impl->cond, &m_impl->mutex, &deadline);
        if (error == ETIMEDOUT || monotonicTimeMillis() - start >= timeoutMs) break;
        if (error) fatal("%s: pthread_cond_wait: %d", "wait(timeout)", error);
    }
    // Read the flag once more: a set that races the time-out is not a time-out.
    const bool set = m_impl->flag.load();
    pthread_mutex_unlock(&m_impl->mutex);
    return set;
}

} // namespace lang
