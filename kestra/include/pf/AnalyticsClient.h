#pragma once

#include <map>
#include <string>

namespace pf {

// The analytics-service client. Here a local one: every call becomes one JSON line appended to
// "analytics.jsonl" under the app data root (mode 0600). The API key is never written. Failures
// are logged; callers get no result.
class AnalyticsClient {
public:
    static void setSessionReportsOnPauseEnabled(bool enabled);
    static void setCrashReportingEnabled(bool enabled);
    static void startSession(const std::string& apiKey);
    static void logEvent(const std::string& name, const std::map<std::string, std::string>& parameters);

    static const char* const FILE_NAME;
};

} // namespace pf
