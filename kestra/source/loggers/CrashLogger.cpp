#include "loggers/CrashLogger.h"

#include "io/IOException.h"
#include "io/PathName.h"
#include "lang/Format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

struct Installed {
    std::string reportPath;
    std::unique_ptr<CrashLogger> current;
};

Installed& installed() {
    static Installed state;
    return state;
}

// One write call, repeated while interrupted.
void writeAll(int fd, const void* data, size_t size) {
    while (::write(fd, data, size) < 0 && errno == EINTR) {
    }
}

void writeText(int fd, const char* text) {
    writeAll(fd, text, std::strlen(text));
}

const char* sourceName(const char* file) {
    if (!file) return "RAW";
    const char* name = file;
    if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
    if (const char* backslash = std::strrchr(name, '\\')) name = backslash + 1;
    return name;
}

} // namespace

CrashLogger::CrashLogger(const std::string& folder) {
    const std::string pattern = folder + "/crashlog-XXXXXX";
    std::string name = pattern;
    m_fd = ::mkstemp(name.data());
    if (m_fd < 0)
        throw io::IOException(
            lang::Format("Could not open logfile '{0}' for writing ({1})", pattern, std::strerror(errno)));
    // The open descriptor keeps the file; without a name it vanishes with the process.
    ::unlink(name.c_str());
    lang::log::addListener(this);
}

CrashLogger::~CrashLogger() {
    lang::log::removeListener(this);
    if (m_fd >= 0) ::close(m_fd);
}

void CrashLogger::onLog(const lang::log::Record& record) {
    if (record.level > lang::log::ERROR) return;
    const time_t seconds = static_cast<time_t>(record.timeMs / 1000);
    struct tm local;
    char when[32] = {};
    if (localtime_r(&seconds, &local)) std::strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S", &local);
    const char* tag = record.tag.empty() ? sourceName(record.file) : record.tag.c_str();
    const char separator = record.message.find('\n') != std::string::npos ? '\n' : ' ';

    char line[513];
    const int n =
        std::snprintf(line, 512, "%s.%lli: (%s)%c%s", when, static_cast<long long>(record.timeMs % 1000), tag,
                      separator, record.message.c_str());
    if (n <= 0) return;
    const size_t length = n > 511 ? 511 : static_cast<size_t>(n);
    line[length] = '\n';

    int32_t expected = 0;
    while (!m_lockWord.compare_exchange_weak(expected, expected + 1))
        if (expected < 0) expected = 0;
    writeAll(m_fd, line, length + 1);
    m_lockWord.fetch_sub(1);
}

void CrashLogger::copyLog(int fd) {
    int32_t expected = 0;
    while (!m_lockWord.compare_exchange_weak(expected, -1))
        expected = 0;
    ::lseek(m_fd, 0, SEEK_SET);
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        writeAll(fd, chunk, static_cast<size_t>(n));
    }
    ::lseek(m_fd, 0, SEEK_END);
    m_lockWord.fetch_add(1);
}

void CrashLogger::install(std::string path) {
    Installed& state = installed();
    state.reportPath = std::move(path);
    auto recorder = std::make_unique<CrashLogger>(PathName(state.reportPath).getParent().path());
    state.current = std::move(recorder);
}

bool CrashLogger::writeCrashReport() {
    Installed& state = installed();
    const int fd = ::open(state.reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    writeText(fd, "Environment:\n");
    writeText(fd, "(empty)");
    writeText(fd, "\nLog:\n");
    if (state.current)
        state.current->copyLog(fd);
    else
        writeText(fd, "(not available)");
    return ::close(fd) == 0;
}
