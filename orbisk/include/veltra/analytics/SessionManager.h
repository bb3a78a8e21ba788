#pragma once

#include "lang/Analytics.h"
#include "veltra/analytics/EventDispatcher.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace nbx {
class IdentitySessionBase;
}

namespace nbx::analytics {

class EventQueue;
class SessionManager;

// Puts every engine analytics event on the queue, with the common parameters added.
class AnalyticsLogListener : public lang::analytics::Listener {
public:
    AnalyticsLogListener(SessionManager* sessionManager, EventQueue* queue);

    void onEvent(const lang::analytics::EventRecord& event) override;
    // Its parameters join every later event; the event's own values win.
    void onEndEvent(const lang::analytics::EventRecord& event) override;

    SessionManager* getSessionManager() const { return m_sessionManager; }

private:
    int64_t m_commonTime = 0;
    std::string m_commonName;
    std::map<std::string, std::string> m_commonParameters;
    SessionManager* m_sessionManager;
    EventQueue* m_queue;
};

// The analytics service the game holds: while started, every event logged through the engine's
// analytics is queued and sent under the current identity. Main thread only.
class SessionManager {
public:
    static constexpr uint64_t BATCH_SIZE = 30;
    static constexpr uint32_t INTERVAL_MS = 60000;
    static constexpr uint64_t SIZE_LIMIT = 5000000;

    explicit SessionManager(std::shared_ptr<IdentitySessionBase> identity, const DispatcherTiming& timing = {});
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;
    virtual ~SessionManager();

    // Logs "PlatformIDs" with the device's platform identifiers, when there are any.
    void start();
    void stop();
    // The old dispatcher stores what is queued under its identity; the new one starts when started.
    void setIdentity(std::shared_ptr<IdentitySessionBase> identity);

    bool isStarted() const { return m_started; }
    EventQueue& getQueue() { return *m_queue; }

private:
    const DispatcherTiming m_timing;
    std::unique_ptr<EventQueue> m_queue;
    std::unique_ptr<EventDispatcher> m_dispatcher;
    bool m_started = false;
    std::unique_ptr<AnalyticsLogListener> m_listener;
};

} // namespace nbx::analytics
