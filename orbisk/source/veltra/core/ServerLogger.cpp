/*
 * Listens to the log and uploads records to the server in JSON batches. onLog buffers what passes
 * the level, and flush hands the buffer to the dispatcher, where send posts it; a flush comes from
 * a full buffer or from the timer. configure starts this and disable stops it, as does a failed
 * upload. Buffer, configuration and sending have separate mutexes, so logging does not wait for an
 * upload.
 */
#include "veltra/core/ServerLogger.h"

#include "lang/UTFConverter.h"
#include "lang/event/EventProcessor.h"
#include "veltra/core/Body.h"
#include "veltra/core/Exception.h"
#include "veltra/core/HttpCloudClient.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/core/ServiceRequest.h"
#include "veltra/core/TestDevice.h"

#include <memory>
#include <utility>

namespace nbx {

namespace {

const float FLUSH_INTERVAL_SECONDS = 5.0f;
const size_t FLUSH_RECORD_COUNT = 10;

// Names are matched exactly, capitals included; any other name gives 0.
int levelFromName(const std::string& name) {
    if (name == "DEBUG") return lang::log::DEBUG;
    if (name == "INFO") return lang::log::INFO;
    if (name == "WARN") return lang::log::WARNING;
    if (name == "ERROR") return lang::log::ERROR;
    return 0;
}

const char* levelName(int level) {
    switch (level) {
    case lang::log::ERROR:
        return "ERROR";
    case lang::log::WARNING:
        return "WARN";
    case lang::log::INFO:
        return "INFO";
    case lang::log::DEBUG:
        return "DEBUG";
    default:
        return "OFF";
    }
}

} // namespace

ServerLogger& ServerLogger::getInstance() {
    static ServerLogger instance;
    return instance;
}

ServerLogger::ServerLogger() : m_dispatcher(true, false, 1, 1) {
    lang::log::addListener(this);
}

ServerLogger::~ServerLogger() {
    lang::log::removeListener(this);
}

// The identity is not owned. It must stay valid until disable returns or another configure
// replaces it; both wait for a running upload, because send holds the configuration lock while it
// posts.
void ServerLogger::configure(IdentitySessionBase* identity, const std::string& levelName) {
    std::lock_guard lock(m_configurationMutex);
    m_identity = identity;
    if (identity) {
        // Without an app id there is no endpoint, so nothing is started.
        const auto parameters = identity->getAppParameters();
        m_logPath = parameters.size() > 1 && !parameters[1].empty()
                        ? "apps/" + parameters[1] + "/test_devices/" + TestDevice::getTestDeviceId() + "/logs"
                        : std::string();
    }
    const int level = levelFromName(levelName);
    m_level = level;
    if (!m_enabled && level >= lang::log::ERROR && level <= lang::log::DEBUG && !m_logPath.empty()) {
        m_enabled = true;
        // The exchange keeps a single timer chain: if a flush from an earlier activation is still
        // queued, that one carries on and no second one starts.
        if (!m_flushQueued.exchange(true)) scheduleFlush();
    }
}

void ServerLogger::disable() {
    // Cleared before waiting for the lock, so onLog stops buffering at once even while an upload
    // holds it.
    m_enabled = false;
    std::lock_guard lock(m_configurationMutex);
    m_identity = nullptr;
}

void ServerLogger::onLog(const lang::log::Record& record) {
    // Higher values are more detailed: at "ERROR" a DEBUG record is dropped, at "DEBUG" an ERROR
    // record passes.
    if (!m_enabled || record.level > m_level) return;
    // Built whole, members already in key order: this runs for every record on the logging thread.
    util::JSON::ObjectType members;
    members.reserve(4);
    members.push_back({"level", levelName(record.level)});
    // The body must be valid UTF-8 whatever the caller logged.
    members.push_back({"message", lang::toWellFormedUTF8(record.message)});
    members.push_back({"tag", lang::toWellFormedUTF8(record.tag)});
    members.push_back({"time", record.timeMs});
    util::JSON entry(std::move(members));
    bool full = false;
    {
        std::lock_guard lock(m_bufferMutex);
        m_records.push_back(std::move(entry));
        full = m_records.size() >= FLUSH_RECORD_COUNT;
    }
    // Called after the buffer lock is released, since flush takes it again. False leaves the timer
    // alone: the tenth record triggers an extra flush and starts no further chain.
    if (full) flush(false);
}

void ServerLogger::flush(bool reschedule) {
    util::JSON::ArrayType records;
    {
        std::lock_guard lock(m_bufferMutex);
        // The swap empties the buffer in one short step, so loggers are not held up while the
        // batch is queued.
        records.swap(m_records);
    }
    if (!records.empty()) {
        // Shared, so queueing the job copies no records.
        auto batch = std::make_shared<const util::JSON::ArrayType>(std::move(records));
        m_dispatcher.dispatch([this, batch] { send(*batch); });
    }
    if (!reschedule) return;
    if (m_enabled) {
        scheduleFlush();
        return;
    }
    m_flushQueued = false;
    // A configure between the check and the clearing found a flush still queued.
    if (m_enabled && !m_flushQueued.exchange(true)) scheduleFlush();
}

void ServerLogger::scheduleFlush() {
    // Queues a single delayed run; the flush it triggers queues the next one while logging is
    // enabled.
    lang::event::EventProcessor::getDefault()->enqueue(0, FLUSH_INTERVAL_SECONDS, lang::event::RUN,
                                                       std::function<void()>([this] { flush(true); }));
}

void ServerLogger::send(const util::JSON::ArrayType& records) {
    util::JSON body(util::JSON::Object);
    body["logs"] = util::JSON(records);
    // Lets one upload run at a time. It is taken before the configuration lock, and that order
    // must be kept.
    std::lock_guard sendLock(m_sendMutex);
    bool failed = false;
    {
        std::lock_guard lock(m_configurationMutex);
        // If the identity was withdrawn after the batch was queued, its records are dropped.
        if (!m_identity || m_logPath.empty()) return;
        try {
            ServiceRequest request("session", "1", m_logPath);
            request.setBody(JsonBody(body));
            // Quiet: a trace of the upload would be logged and uploaded in turn.
            failed = HttpCloudClient().post(*m_identity, request, true).status >= 400;
        } catch (const Exception&) {
            failed = true;
        }
    }
    // Runs once the configuration lock is released, because disable takes it too. Uploading then
    // stays off until configure is called again.
    if (failed) disable();
}

} // namespace nbx
