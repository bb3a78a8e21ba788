#pragma once

#include "lang/Signal.h"
#include "veltra/analytics/EventQueue.h"
#include "veltra/analytics/analytics.pb.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace google::protobuf {
class MessageLite;
}

namespace lang {
class Thread;
}

namespace nbx {
class Configuration;
class IdentitySessionBase;
class ServiceRequest;
} // namespace nbx

namespace nbx::analytics {

// The sender's phases.
struct DispatcherTiming {
    // The wait of the passes right after the first start.
    uint32_t shortIntervalMs = 10000;
    // How long after each start the current interval is kept.
    uint64_t fastPhaseMs = 60000;
    // The longest a conversion waits for the server time; stop and destruction end it at once.
    uint32_t serverTimeWaitMs = 10000;
};

// Collects the analytics events into logs per access token, keeps them in the stored file until they
// are sent, and sends them from a thread of its own. Construction, start, stop and destruction run on
// the main thread, which must keep running its frames: the server time arrives through them.
class EventDispatcher : public EventQueueListener {
public:
    // In the application-data folder.
    static constexpr const char* STORED_FILE = "nbx_analog.pb";
    // The most a stored file is inflated to; more counts as damage. The dispatcher keeps the file
    // itself far smaller.
    static constexpr size_t MAX_INFLATED_SIZE = size_t(64) << 20;

    // The queue is not owned and must outlive the dispatcher.
    EventDispatcher(std::shared_ptr<IdentitySessionBase> identity, EventQueue* queue, uint32_t intervalMs,
                    uint64_t sizeLimit, const DispatcherTiming& timing = {});
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;
    // Writes what is still queued into the stored file and joins the sender.
    virtual ~EventDispatcher();

    void start();
    // The sender goes on moving queued events into the stored file, sending nothing.
    void stop();
    void onQueueChanged(int32_t kind) override;

    // One full pass: load, convert, store, send.
    void processPendingEvents(int32_t timeoutMs, float threshold);
    // One pass without sending; a failed write is logged and the events stay in memory.
    void persistPendingEvents();

    // The accessToken text of a log collected under that token.
    std::string getTokenText(const std::string& token) const;
    // The factor that brings a compressed size to 80 % of the limit.
    static float trimRatio(uint64_t sizeLimit, size_t compressedSize);
    // Drops oldest logs, then oldest events of the first remaining log, until the serialised size is
    // just above ratio times what it was.
    static void trimLogs(StoredLogs& logs, float ratio);

    // The message's serialisation as a gzip stream, deflated at level 9.
    static std::string serializeGzip(const google::protobuf::MessageLite& message);
    // Reads the stored file into the logs. A missing or unreadable file is logged and leaves the logs
    // as they were; a damaged one gives the whole logs decoded before the damage.
    static void loadStoredLogs(StoredLogs& logs);
    // The logs of a stored file's bytes (gzip or zlib framed), as loadStoredLogs reads them.
    static void parseStoredLogs(const std::string& compressed, StoredLogs& logs);
    // The bytes become the stored file's whole content; failures are thrown.
    static void writeStoredLogs(const std::string& bytes);
    // Leaves an empty stored file; failures are thrown.
    static void clearStoredLogs();

private:
    void waitAndProcessPendingEvents();
    void popAndConvertPendingEvents(StoredLogs& logs, EventLog& taken);
    int findEventLog(const StoredLogs& logs, const std::string& token) const;
    void measureCorrection();
    void storeLogs(StoredLogs& logs);
    void sendLogs(const StoredLogs& logs, StoredLogs& failed, int32_t timeoutMs);
    void sendLog(EventLog& log, int32_t timeoutMs);
    ServiceRequest createRequest() const;
    // The identity's token; an nbx::Exception reads as empty.
    std::string currentToken() const;
    // Ends a wait for the server time at once.
    void cancelTimeWait();

    std::recursive_mutex m_mutex;
    lang::Signal m_wake;
    const std::shared_ptr<IdentitySessionBase> m_identity;
    EventQueue* m_queue;
    const DispatcherTiming m_timing;
    std::unique_ptr<lang::Thread> m_sender;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_started{false};
    // Set by stop and destruction, cleared by start: no wait for the server time begins meanwhile.
    std::atomic<bool> m_stopping{false};
    std::atomic<uint64_t> m_fastPhaseEnd{0};
    bool m_timeSynced = false;
    int32_t m_correction = 0;
    const uint64_t m_sizeLimit;
    std::atomic<uint32_t> m_currentInterval;
    const uint32_t m_interval;
    std::unique_ptr<Configuration> m_configuration;
    bool m_backendRead = false;
    bool m_legacyBackend = true;
    bool m_firstStart = true;
    // Popped from the queue but not yet in a stored file that was written.
    std::deque<PendingEvent> m_unsaved;
    std::mutex m_timeWaitMutex;
    std::shared_ptr<lang::Signal> m_timeWait;
};

} // namespace nbx::analytics
