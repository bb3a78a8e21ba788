/*
 * Moves analytics events from a queue into a gzip-compressed store and posts them to the server
 * from a background thread. Each pass loads the stored logs, may add the waiting events to the log
 * of the current token, writes everything back, sends log by log and keeps only what failed for a
 * later pass. Events taken from the queue stay in m_unsaved until a write succeeds, so a failed
 * write does not lose them. m_mutex covers a whole pass, network requests included. When stopped
 * or without a cloud address, the thread only stores.
 */
#include "veltra/analytics/EventDispatcher.h"

#include "lang/Log.h"
#include "lang/Thread.h"
#include "lang/Time.h"
#include "veltra/analytics/Messages.h"
#include "veltra/core/Body.h"
#include "veltra/core/Configuration.h"
#include "veltra/core/Exception.h"
#include "veltra/core/HttpCloudClient.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/core/NetworkTime.h"
#include "veltra/core/ServiceRequest.h"

#include <cstdlib>
#include <ctime>

namespace nbx::analytics {

namespace {

const char* const TAG = "Analytics::EventDispatcher";
// Beyond an hour the device clock is taken to be wrong rather than in another zone.
const int64_t CORRECTION_THRESHOLD = 3600;

// Monotonic, so setting the device clock cannot stretch or cut the fast phase.
uint64_t now() {
    return static_cast<uint64_t>(lang::monotonicTimeMillis());
}

// A log that can never be accepted is dropped instead of retried forever.
bool isRefused(int32_t status) {
    // Other codes, including the -1 that sendLog uses for a missing token, keep the log for
    // another pass.
    return status == 400 || status == 413 || status == 422;
}

// A build without a cloud address has no server to send to: its events are only stored, untouched,
// and nothing is asked of the network or logged.
bool hasCloudAddress(const IdentitySessionBase& identity) {
    const std::vector<std::string> parameters = identity.getAppParameters();
    return !parameters.empty() && !parameters.front().empty();
}

} // namespace

// The queue is a plain pointer that is not owned and must outlive the dispatcher, because the
// destructor still unregisters from it. No thread runs before start().
EventDispatcher::EventDispatcher(std::shared_ptr<IdentitySessionBase> identity, EventQueue* queue,
                                 uint32_t intervalMs, uint64_t sizeLimit, const DispatcherTiming& timing)
    : m_identity(std::move(identity)), m_queue(queue), m_timing(timing), m_sizeLimit(sizeLimit),
      m_currentInterval(intervalMs), m_interval(intervalMs),
      m_configuration(std::make_unique<Configuration>(m_identity.get())) {
    m_queue->addListener(this);
}

EventDispatcher::~EventDispatcher() {
    m_started = false;
    m_stopping = true;
    m_wake.set();
    // Unregistered early, so that the queue stops calling an object that is being torn down.
    m_queue->removeListener(this);
    cancelTimeWait();
    if (m_running) {
        // Cleared before the signal is set; otherwise the sender could wake, see the old value and
        // go back to sleep while the join waits for it.
        m_running = false;
        m_wake.set();
        // Joins: the sender ends its pass and stores what is still queued.
        m_sender.reset();
    }
}

// On the first start a long interval is replaced by the short one until the fast phase ends, after
// which the loop returns to m_interval. A start after stop() finds the thread still there and only
// changes the flags and the phase end.
void EventDispatcher::start() {
    m_started = true;
    m_stopping = false;
    m_fastPhaseEnd = now() + m_timing.fastPhaseMs;
    if (m_firstStart && m_currentInterval > m_timing.shortIntervalMs) {
        m_firstStart = false;
        m_currentInterval = m_timing.shortIntervalMs;
    }
    if (!m_sender) {
        m_running = true;
        m_sender = std::make_unique<lang::Thread>([this] { waitAndProcessPendingEvents(); }, true);
    }
}

// Does not end the thread: the wake makes it store what is waiting, and it then goes on looping
// without sending until start() or destruction.
void EventDispatcher::stop() {
    m_started = false;
    m_stopping = true;
    cancelTimeWait();
    m_wake.set();
}

// Only sets the signal, so the code that pushes an event does no file or network work here.
void EventDispatcher::onQueueChanged(int32_t kind) {
    if (kind == PUSHED) m_wake.set();
}

void EventDispatcher::waitAndProcessPendingEvents() {
    lang::Thread::setCurrentThreadName("analytics");
    while (m_running) {
        uint32_t wait = m_currentInterval;
        if (now() >= m_fastPhaseEnd) {
            wait = m_interval;
            m_currentInterval = m_interval;
        }
        m_wake.wait(wait);
        // Reset before the work, so a push during the pass sets the signal again and the next wait
        // returns at once. m_running is read after the reset, so a shutdown signal cleared here is
        // still noticed.
        m_wake.reset();
        if (!m_running) break;
        if (!m_started || !hasCloudAddress(*m_identity)) {
            persistPendingEvents();
            continue;
        }
        try {
            processPendingEvents(0, 0.8f);
        } catch (const std::exception& e) {
            KESTRA_LOG(TAG, lang::log::WARNING, "Failed to process events: %s", e.what());
        }
    }
    persistPendingEvents();
}

void EventDispatcher::processPendingEvents(int32_t timeoutMs, float threshold) {
    std::lock_guard lock(m_mutex);
    StoredLogs stored;
    loadStoredLogs(stored);
    EventLog taken;
    // With logs still stored, those are retried first and new events stay in the queue unless the
    // backlog is too large. If CAPACITY were 100, a threshold of 0.8 would convert at 81 waiting
    // events but not at 80.
    const bool convert =
        stored.logs_size() == 0 ||
        static_cast<float>(m_unsaved.size() + m_queue->size()) / static_cast<float>(EventQueue::CAPACITY) > threshold;
    if (convert) popAndConvertPendingEvents(stored, taken);
    if (stored.logs_size() == 0) return;
    // The file holds everything before any request is made.
    storeLogs(stored);
    // Cleared only once the write has returned. If storeLogs throws, the events remain and are
    // converted again in the next pass.
    if (convert) m_unsaved.clear();
    StoredLogs failed;
    sendLogs(stored, failed, timeoutMs);
    // The file now holds just the failed logs; delivered and refused ones disappear from it. An
    // exception that escapes sendLogs skips this step and leaves the file whole.
    if (failed.logs_size() > 0)
        storeLogs(failed);
    else
        clearStoredLogs();
}

// Stores without sending. With nothing waiting it returns early and leaves the file alone; a
// failure is logged and the events stay in m_unsaved.
void EventDispatcher::persistPendingEvents() {
    std::lock_guard lock(m_mutex);
    if (m_unsaved.empty() && m_queue->isEmpty()) return;
    try {
        StoredLogs stored;
        loadStoredLogs(stored);
        EventLog taken;
        popAndConvertPendingEvents(stored, taken);
        storeLogs(stored);
        m_unsaved.clear();
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Could not persist events: %s", e.what());
    }
}

// Having no token is a normal state here: the identity's Exception becomes an empty string, under
// which events can still be stored.
std::string EventDispatcher::currentToken() const {
    try {
        return m_identity->getAccessToken();
    } catch (const Exception&) {
        return {};
    }
}

// For a session, token "abc" and id "42" give "abc,42", the form findEventLog looks for.
std::string EventDispatcher::getTokenText(const std::string& token) const {
    if (const auto* session = dynamic_cast<const Session*>(m_identity.get()); session && !token.empty())
        return token + "," + session->getEncodedId();
    return token;
}

int EventDispatcher::findEventLog(const StoredLogs& logs, const std::string& token) const {
    // A text matches its own token, alone or followed by "," and a session's id; events without a
    // token wait in a log of their own, named when it is sent.
    for (int i = 0; i < logs.logs_size(); ++i) {
        const std::string& text = logs.logs(i).accesstoken();
        // The comma check keeps token "abc" from matching a log of "abcd". An empty token matches
        // only an empty text.
        if (text == token || (!token.empty() && text.size() > token.size() && text.compare(0, token.size(), token) == 0 &&
                              text[token.size()] == ','))
            return i;
    }
    return -1;
}

void EventDispatcher::cancelTimeWait() {
    std::lock_guard lock(m_timeWaitMutex);
    if (m_timeWait) m_timeWait->set();
}

void EventDispatcher::measureCorrection() {
    // A stopping dispatcher only stores; the measurement waits for a later conversion.
    if (m_timeSynced || m_stopping || !hasCloudAddress(*m_identity)) return;
    try {
        // Shared ownership, because the callbacks may still run after the wait below has timed out
        // and this method has returned.
        auto done = std::make_shared<lang::Signal>();
        auto synced = std::make_shared<std::atomic<bool>>(false);
        {
            std::lock_guard lock(m_timeWaitMutex);
            m_timeWait = done;
        }
        NetworkTime time(m_identity);
        time.sync(
            [done, synced](uint64_t) {
                *synced = true;
                done->set();
            },
            [done](int, const std::string&) { done->set(); });
        // The signal is published before m_stopping is read, while stop() sets the flag before it
        // looks for the signal. Whichever comes first, a stop either skips this wait or ends it.
        if (!m_stopping) done->wait(m_timing.serverTimeWaitMs);
        {
            std::lock_guard lock(m_timeWaitMutex);
            m_timeWait.reset();
        }
        // m_timeSynced stays false after a timeout or failure, so the next conversion measures
        // again.
        if (!*synced) return;
        const int64_t difference = static_cast<int64_t>(time.getTime()) - static_cast<int64_t>(std::time(nullptr));
        // A difference of 5000 seconds becomes the correction; one of 1800 is ignored and gives 0.
        m_correction = std::llabs(difference) > CORRECTION_THRESHOLD ? static_cast<int32_t>(difference) : 0;
        m_timeSynced = true;
    } catch (const std::exception&) {
    }
}

// Adds the waiting events to the current token's log, creating that log if needed. It does not
// clear m_unsaved: the caller does so after storing, since the converted events exist only in
// memory until then.
void EventDispatcher::popAndConvertPendingEvents(StoredLogs& logs, EventLog& taken) {
    const std::string token = currentToken();
    int index = findEventLog(logs, token);
    const bool appended = index < 0;
    if (appended) {
        logs.add_logs();
        index = logs.logs_size() - 1;
    }
    measureCorrection();
    EventLog* log = logs.mutable_logs(index);
    while (!m_queue->isEmpty()) {
        m_unsaved.push_back(m_queue->pop());
        // Kept while writes fail, but never more than the queue itself holds.
        if (m_unsaved.size() > EventQueue::CAPACITY) m_unsaved.pop_front();
    }
    // Also covers events left over from an earlier failed write, now with the latest correction.
    for (const PendingEvent& pending : m_unsaved)
        *log->add_events() = toEvent(pending, m_correction);
    if (log->events_size() > 0) {
        log->set_accesstoken(getTokenText(token));
        taken = *log;
    } else if (appended) {
        // An empty log left behind would make processPendingEvents believe there is something to
        // send.
        logs.mutable_logs()->RemoveLast();
    }
}

// A limit of 1000 and a compressed size of 2000 give 800 / 2000 = 0.4. The ratio is applied to
// uncompressed sizes, so the 20 percent margin allows for data that compresses differently after
// trimming.
float EventDispatcher::trimRatio(uint64_t sizeLimit, size_t compressedSize) {
    return static_cast<float>(static_cast<double>(sizeLimit) * 0.8) / static_cast<float>(compressedSize);
}

void EventDispatcher::trimLogs(StoredLogs& logs, float ratio) {
    int32_t total = static_cast<int32_t>(logs.ByteSizeLong());
    const float target = static_cast<float>(total) * ratio;
    // Oldest first, stopping before the removal that would reach the target.
    auto shrink = [&](auto& list) {
        while (!list.empty()) {
            const int32_t size = static_cast<int32_t>(list.Get(0).ByteSizeLong());
            if (!(static_cast<float>(total - size) > target)) return;
            total -= size;
            list.erase(list.begin());
        }
    };
    // With a total of 1000, ratio 0.4 and logs of 300, 200 and 500, the first two go (700, then
    // 500 left) and the third stays, as removing it would fall below 400. The running total then
    // carries over to that log's oldest events.
    shrink(*logs.mutable_logs());
    if (logs.logs_size() > 0) shrink(*logs.mutable_logs(0)->mutable_events());
}

// May shrink the caller's logs, so processPendingEvents goes on to send exactly the trimmed set it
// stored.
void EventDispatcher::storeLogs(StoredLogs& logs) {
    std::string bytes = serializeGzip(logs);
    if (bytes.size() > m_sizeLimit) {
        trimLogs(logs, trimRatio(m_sizeLimit, bytes.size()));
        bytes = serializeGzip(logs);
    }
    writeStoredLogs(bytes);
}

void EventDispatcher::sendLogs(const StoredLogs& logs, StoredLogs& failed, int32_t timeoutMs) {
    for (const EventLog& stored : logs.logs()) {
        // A copy, because sendLog may fill in the token; a failed log is kept with that token.
        // Each log is tried on its own, so one failure does not hold back the rest.
        EventLog log = stored;
        try {
            sendLog(log, timeoutMs);
        } catch (const Exception& e) {
            if (isRefused(e.getCode())) continue;
            KESTRA_LOG(TAG, lang::log::INFO, "Events kept for a later pass (%d): %s", e.getCode(), e.what());
            *failed.add_logs() = log;
        }
    }
}

// Relies on m_legacyBackend, which sendLog reads from the configuration beforehand.
ServiceRequest EventDispatcher::createRequest() const {
    if (m_legacyBackend) return ServiceRequest("collector", "1.0", "events");
    const auto parameters = m_identity->getAppParameters();
    return ServiceRequest("hoarder", "1", "events/apps/" + (parameters.size() > 1 ? parameters[1] : std::string()));
}

// Returning normally counts as delivered, so an empty log is simply dropped. Throwing makes
// sendLogs decide between keeping and discarding.
void EventDispatcher::sendLog(EventLog& log, int32_t timeoutMs) {
    if (log.events_size() == 0) return;
    const std::string token = currentToken();
    if (token.empty()) throw Exception("Cannot send analytics events without a valid access token", -1);
    // Events recorded without a token are attributed to the token valid at sending; a log that
    // already has a text keeps it.
    if (log.accesstoken().empty()) log.set_accesstoken(getTokenText(token));
    if (!m_backendRead) {
        // A failure leaves the switch unread, so that the next request reads it again.
        m_legacyBackend = m_configuration->getValue("AnalyticsUseLegacyBackend") != "false";
        m_backendRead = true;
    }
    ServiceRequest request = createRequest();
    request.setTimeout(timeoutMs);
    const ProtoBufBody content(serializeGzip(log));
    request.setBody(CompressGzip(content));
    HttpCloudClient().post(*m_identity, request);
}

} // namespace nbx::analytics
