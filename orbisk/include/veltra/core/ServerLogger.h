#pragma once

#include "lang/Log.h"
#include "util/JSON.h"
#include "veltra/core/TaskDispatcher.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace nbx {

class IdentitySessionBase;

// Sends a test device's log to the backend: records at or below the configured level are
// buffered and posted every five seconds, or at once when ten are waiting, on a worker of its own.
class ServerLogger : public lang::log::Listener {
public:
    static ServerLogger& getInstance();

    // The identity is not owned; null stops the uploads. Level names are "DEBUG", "INFO", "WARN"
    // and "ERROR"; any other gives 0, which lets only AUDIT records through.
    void configure(IdentitySessionBase* identity, const std::string& levelName);
    // Waits for a running upload.
    void disable();
    void onLog(const lang::log::Record& record) override;
    // Hands the buffered records to the worker; with reschedule, runs again five seconds later.
    void flush(bool reschedule);
    bool isEnabled() const { return m_enabled; }

    ServerLogger(const ServerLogger&) = delete;
    ServerLogger& operator=(const ServerLogger&) = delete;

private:
    ServerLogger();
    ~ServerLogger() override;

    void send(const util::JSON::ArrayType& records);
    void scheduleFlush();

    std::string m_logPath;
    util::JSON::ArrayType m_records;
    IdentitySessionBase* m_identity = nullptr;
    std::recursive_mutex m_bufferMutex;
    // Held for a whole upload, so uploads never overlap.
    std::recursive_mutex m_sendMutex;
    // Guards the identity and the log path; held around the network post.
    std::recursive_mutex m_configurationMutex;
    // Read on every logging thread.
    std::atomic<bool> m_enabled{false};
    std::atomic<int> m_level{0};
    // A periodic flush is queued: a disable and a new configure within five seconds must not
    // start a second one.
    std::atomic<bool> m_flushQueued{false};
    TaskDispatcher m_dispatcher;
};

} // namespace nbx
