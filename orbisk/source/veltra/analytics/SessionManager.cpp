/*
 * Feeds logged events into a queue that is shared with the dispatcher, and controls when both are
 * active. While started, the listener copies each event it receives, adds the common parameters
 * and pushes the result. Those parameters come from the latest end event and are replaced as a
 * whole by the next one.
 */
#include "veltra/analytics/SessionManager.h"

#include "pf/DeviceID.h"
#include "veltra/analytics/EventQueue.h"

namespace nbx::analytics {

AnalyticsLogListener::AnalyticsLogListener(SessionManager* sessionManager, EventQueue* queue)
    : m_sessionManager(sessionManager), m_queue(queue) {}

void AnalyticsLogListener::onEvent(const lang::analytics::EventRecord& event) {
    PendingEvent pending = event;
    // insert keeps an existing name, so the event's own value wins.
    pending.params.insert(m_commonParameters.begin(), m_commonParameters.end());
    m_queue->push(std::move(pending));
}

void AnalyticsLogListener::onEndEvent(const lang::analytics::EventRecord& event) {
    m_commonTime = event.timeMs;
    m_commonName = event.name;
    m_commonParameters = event.params;
}

SessionManager::SessionManager(std::shared_ptr<IdentitySessionBase> identity, const DispatcherTiming& timing)
    : m_timing(timing), m_queue(std::make_unique<EventQueue>(BATCH_SIZE)),
      m_dispatcher(std::make_unique<EventDispatcher>(std::move(identity), m_queue.get(), INTERVAL_MS, SIZE_LIMIT, m_timing)),
      m_listener(std::make_unique<AnalyticsLogListener>(this, m_queue.get())) {}

SessionManager::~SessionManager() {
    stop();
    // The listener and the dispatcher both hold a raw pointer to the queue, so the queue must go
    // last.
    m_listener.reset();
    m_dispatcher.reset();
    m_queue.reset();
}

void SessionManager::start() {
    if (m_started) return;
    lang::analytics::addListener(m_listener.get());
    m_dispatcher->start();
    m_started = true;
    const auto ids = pf::DeviceID().getDeviceIds();
    // Logged after the listener is registered, so that this event can reach the queue too.
    if (!ids.empty()) lang::analytics::logEvent("PlatformIDs", ids);
}

void SessionManager::stop() {
    if (!m_started) return;
    lang::analytics::removeListener(m_listener.get());
    m_dispatcher->stop();
    m_started = false;
}

void SessionManager::setIdentity(std::shared_ptr<IdentitySessionBase> identity) {
    // The old dispatcher is destroyed before its successor exists, so two never work on the queue
    // at once. The queue itself stays, with the events still in it.
    m_dispatcher.reset();
    m_dispatcher = std::make_unique<EventDispatcher>(std::move(identity), m_queue.get(), INTERVAL_MS, SIZE_LIMIT, m_timing);
    if (m_started) m_dispatcher->start();
}

} // namespace nbx::analytics
