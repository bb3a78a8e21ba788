#include "veltra/core/Timer.h"

#include "lang/event/EventProcessor.h"

namespace nbx {

using lang::event::Event;
using lang::event::EventProcessor;

namespace {
// Every timer shares the name; the id tells one shot from another.
constexpr const char* EVENT_NAME = "nbx::Timer";
} // namespace

Timer::Timer() : m_event(lang::event::newEventId(), EVENT_NAME) {
    listen();
}

Timer::~Timer() = default;

void Timer::listen() {
    m_link = EventProcessor::getDefault()->doListen(
        m_event, [this] { onTimer(); }, true);
}

void Timer::setCallback(const std::function<void()>& callback) {
    m_callback = callback;
}

void Timer::start(int seconds) {
    stop();
    m_pending = true;
    EventProcessor::getDefault()->enqueue(0, static_cast<float>(seconds), m_event);
}

void Timer::stop() {
    if (!m_pending) return;
    // The queued call fires the old event, which then has nobody listening.
    lang::Ptr<lang::event::Link> old = m_link;
    m_event = Event<void()>(lang::event::newEventId(), EVENT_NAME);
    listen();
    old = nullptr;
    m_pending = false;
}

void Timer::onTimer() {
    m_pending = false;
    m_callback();
}

} // namespace nbx
