/*
 * Records the process's audio category and active state, and forwards interruptions to a
 * registered pair of handlers. The setters just store their value under one lock and report
 * success. When an interruption begins, the begin handler runs; when it ends, the session is
 * marked active first and then the end handler runs.
 */
#include "audio/openal/AudioSession.h"

#include "lang/Log.h"

#include <utility>

namespace audio::openal {

AudioSession& AudioSession::shared() {
    // Never destroyed: audio threads may still report to it while the process exits.
    static AudioSession* session = new AudioSession();
    return *session;
}

bool AudioSession::setCategory(Category category, std::string& error) {
    lang::MutexLock lock(m_lock);
    m_category = category;
    error.clear();
    return true;
}

bool AudioSession::setActive(bool active, std::string& error) {
    lang::MutexLock lock(m_lock);
    m_active = active;
    // Counts every call, deactivations included.
    ++m_activations;
    error.clear();
    return true;
}

AudioSession::Category AudioSession::getCategory() {
    lang::MutexLock lock(m_lock);
    return m_category;
}

bool AudioSession::isActive() {
    lang::MutexLock lock(m_lock);
    return m_active;
}

int AudioSession::getActivationCount() {
    lang::MutexLock lock(m_lock);
    return m_activations;
}

void AudioSession::activate(bool active) {
    std::string error;
    if (!setActive(active, error))
        KESTRA_LOG("AudioSession", lang::log::ERROR, "setActive failed: %s", error.c_str());
}

void AudioSession::setInterruptionHandlers(std::function<void()> begin, std::function<void()> end) {
    lang::MutexLock lock(m_lock);
    m_begin = std::move(begin);
    m_end = std::move(end);
}

void AudioSession::interrupted(InterruptionType type) {
    std::function<void()> handler;
    {
        lang::MutexLock lock(m_lock);
        // Copied under the lock, so the handlers can be replaced while one of them runs.
        handler = type == INTERRUPTION_BEGAN ? m_begin : m_end;
    }
    // The handlers take the outputs' locks, so the session's own is not held while they run.
    if (type == INTERRUPTION_BEGAN) {
        if (handler) handler();
    } else if (type == INTERRUPTION_ENDED) {
        // Done before the handler, so that outputs started by it find the session active.
        activate(true);
        if (handler) handler();
    }
}

} // namespace audio::openal
