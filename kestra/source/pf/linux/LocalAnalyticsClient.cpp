/*
 * Records analytics calls in a local file under the app data root, one JSON object per line. Each
 * public method starts its line with call, adds its arguments and hands the line to appendLine.
 * That opens and closes the file every time, so no handle or buffer is shared between calls. A
 * failed write is logged and not reported to the caller.
 */
#include "pf/AnalyticsClient.h"

#include "io/PathName.h"
#include "io/Roots.h"
#include "lang/Log.h"
#include "util/JSON.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pf {

namespace {

// One write of the whole line, so lines of concurrent writers never mix.
void appendLine(util::JSON line) {
    const std::string path = std::string(PathName(io::getAppDataRoot(), AnalyticsClient::FILE_NAME).path());
    const std::string text = line.toString(false) + "\n";
    // O_APPEND moves each write to the current end of the file, which the single write relies on
    // when several writers are at work. O_NOFOLLOW makes the open fail if the name is a symbolic
    // link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    const bool written =
        fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Taken before close, which may set errno itself.
    const int e = errno;
    if (fd >= 0) ::close(fd);
    if (!written)
        KESTRA_LOG("Analytics", lang::log::ERROR, "Cannot append to %s: %s", path.c_str(), std::strerror(e));
}

util::JSON call(const char* name) {
    util::JSON line(util::JSON::Object);
    line["call"] = name;
    return line;
}

} // namespace

const char* const AnalyticsClient::FILE_NAME = "analytics.jsonl";

void AnalyticsClient::setSessionReportsOnPauseEnabled(bool enabled) {
    util::JSON line = call("setSessionReportsOnPauseEnabled");
    line["enabled"] = enabled;
    appendLine(std::move(line));
}

void AnalyticsClient::setCrashReportingEnabled(bool enabled) {
    util::JSON line = call("setCrashReportingEnabled");
    line["enabled"] = enabled;
    appendLine(std::move(line));
}

void AnalyticsClient::startSession(const std::string& apiKey) {
    util::JSON line = call("startSession");
    // Only whether a key was given: the key itself stays out of the file.
    line["withKey"] = !apiKey.empty();
    appendLine(std::move(line));
}

void AnalyticsClient::logEvent(const std::string& name,
                               const std::map<std::string, std::string>& parameters) {
    util::JSON line = call("logEvent");
    line["name"] = name;
    line["parameters"] = util::JSON::fromMap(parameters);
    appendLine(std::move(line));
}

} // namespace pf
