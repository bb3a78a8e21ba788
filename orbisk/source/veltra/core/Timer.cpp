/*
 * Calls a callback once after a delay, through the default EventProcessor. A queued shot is not
 * removed on stop; it remembers the generation it was started with and does nothing if that has
 * moved on or the Timer is gone.
 */
#include "veltra/core/Timer.h"

#include "lang/event/EventProcessor.h"

namespace nbx {

using lang::event::EventProcessor;

Timer::Timer() : m_generation(std::make_shared<uint64_t>(0)) {}

Timer::~Timer() = default;

void Timer::setCallback(const std::function<void()>& callback) {
    m_callback = callback;
}

void Timer::start(int seconds) {
    stop();
    m_pending = true;
    const std::weak_ptr<uint64_t> alive = m_generation;
    const uint64_t shot = *m_generation;
    EventProcessor::getDefault()->enqueue(
        0,
        [this, alive, shot] {
            const std::shared_ptr<uint64_t> generation = alive.lock();
            if (generation && *generation == shot) onTimer();
        },
        static_cast<float>(seconds));
}

void Timer::stop() {
    if (!m_pending) return;
    // The queued shot stays in the queue and finds itself outdated.
    ++*m_generation;
    m_pending = false;
}

void Timer::onTimer() {
    // Done before the callback, which may then start the timer again.
    ++*m_generation;
    m_pending = false;
    m_callback();
}

} // namespace nbx
