#include "analytics/AnalyticsSession.h"

#include "pf/AnalyticsClient.h"

namespace analytics {

// Starts the session: reports when the application pauses, no crash reports of the client's own
// (crashes go through the crash reporter).
struct AnalyticsSession::Impl {
    explicit Impl(const std::string& apiKey) {
        pf::AnalyticsClient::setSessionReportsOnPauseEnabled(true);
        pf::AnalyticsClient::setCrashReportingEnabled(false);
        pf::AnalyticsClient::startSession(apiKey);
    }
};

AnalyticsSession::AnalyticsSession(const std::string& apiKey)
    : m_impl(std::make_unique<Impl>(apiKey)), m_apiKey(apiKey) {}

AnalyticsSession::~AnalyticsSession() = default;

void AnalyticsSession::logEvent(const std::string& name,
                                const std::map<std::string, std::string>& parameters) {
    pf::AnalyticsClient::logEvent(name, parameters);
}

} // namespace analytics
