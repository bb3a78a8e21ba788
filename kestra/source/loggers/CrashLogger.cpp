#include "loggers/CrashLogger.h"

#include "io/IOException.h"
#include "io/PathName.h"
#include "lang/Format.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the crash handler reads: plain static storage, valid until the process ends, so that a
// crash during exit, after static destruction, still finds the path and the recorder.
char g_reportPath[4096];
std::atomic<CrashLogger*> g_current{nullptr};

// How long the handler waits for a record being written, in 1 ms steps: the writer may be the
// crashing thread itself.
const int LOCK_WAIT_STEPS = 100;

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
    bool locked = false;
    for (int step = 0; !locked && step < LOCK_WAIT_STEPS; ++step) {
        locked = m_lockWord.compare_exchange_strong(expected, -1);
        expected = 0;
        if (!locked) {
            const struct timespec pause = {0, 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
    }
    // Positioned reads leave the writers' offset alone, so copying without the word is safe: at
    // worst a line being written comes out cut.
    struct stat st;
    const off_t end = ::fstat(m_fd, &st) == 0 ? st.st_size : 0;
    char chunk[4096];
    for (off_t at = 0; at < end;) {
        const size_t want = static_cast<size_t>(std::min<off_t>(end - at, sizeof(chunk)));
        const ssize_t n = ::pread(m_fd, chunk, want, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        writeAll(fd, chunk, static_cast<size_t>(n));
        at += n;
    }
    if (locked) m_lockWord.fetch_add(1);
}

void CrashLogger::install(std::string path) {
    if (path.size() < sizeof(g_reportPath)) {
        std::memcpy(g_reportPath, path.c_str(), path.size() + 1);
    } else {
        // No shorter name would be the right one: the description is not written.
        g_reportPath[0] = '\0';
    }
    // The recorder is never freed while installed: the handler may run on any thread, until exit.
    std::unique_ptr<CrashLogger> previous(g_current.exchange(nullptr));
    previous.reset();
    g_current.store(new CrashLogger(PathName(path).getParent().path()));
}

bool CrashLogger::writeCrashReport() {
    if (g_reportPath[0] == '\0') return false;
    const int fd = ::open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    writeText(fd, "Environment:\n");
    writeText(fd, "(empty)");
    writeText(fd, "\nLog:\n");
    if (CrashLogger* current = g_current.load())
        current->copyLog(fd);
    else
        writeText(fd, "(not available)");
    return ::close(fd) == 0;
}
