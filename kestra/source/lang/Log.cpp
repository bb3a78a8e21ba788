#include "lang/Log.h"

#include "lang/ListenerSet.h"
#include "lang/Mutex.h"
#include "lang/Time.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace lang::log {

namespace {

// Made with the first listener and never freed, so that a log call racing the removal of the last
// listener, or one made during static destruction, never meets a freed registry. Without listeners it
// counts as absent: log calls return at once and the format buffer is back to its first size.
struct Registry {
    static constexpr size_t FIRST_BUFFER_SIZE = 512;
    ListenerSet<Listener> listeners;
    Mutex formatMutex;
    // Guarded by formatMutex.
    std::vector<char> buffer = std::vector<char>(FIRST_BUFFER_SIZE, 0);
};

Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

} // namespace

namespace detail {

int64_t timeStamp() {
    static std::once_flag once;
    static int64_t offset = 0;
    std::call_once(once,
                   [] { offset = static_cast<int64_t>(std::time(nullptr)) * 1000 - monotonicTimeMillis(); });
    return monotonicTimeMillis() + offset;
}

size_t formatBufferSize() {
    Registry& r = registry();
    if (r.listeners.size() == 0) return 0;
    MutexLock lock(r.formatMutex);
    return r.buffer.size();
}

} // namespace detail

void log(const std::string& tag, const char* file, const char* function, int line, int level,
         const char* format, ...) {
    Registry& r = registry();
    if (r.listeners.size() == 0) return;

    Record record{detail::timeStamp(), file, function, line, level, {}, tag};
    {
        MutexLock lock(r.formatMutex);
        std::vector<char>& buffer = r.buffer;
        for (int pass = 0; pass < 2; ++pass) {
            va_list args;
            va_start(args, format);
            const int n = std::vsnprintf(buffer.data(), buffer.size(), format, args);
            va_end(args);
            if (n < 0) {
                record.message = "encoding error";
                break;
            }
            if (static_cast<size_t>(n) + 1 <= buffer.size()) {
                record.message.assign(buffer.data(), static_cast<size_t>(n));
                break;
            }
            buffer.resize(static_cast<size_t>(n) + 1);
        }
    }
    r.listeners.forEach([&](Listener& listener) { listener.onLog(record); });
}

void addListener(Listener* listener) {
    registry().listeners.add(listener);
}

void removeListener(Listener* listener) {
    Registry& r = registry();
    if (r.listeners.remove(listener)) {
        MutexLock formatLock(r.formatMutex);
        std::vector<char>(Registry::FIRST_BUFFER_SIZE, 0).swap(r.buffer);
    }
}

const char* getLevelName(int level) {
    static const char* const names[] = {"AUDIT", "ERROR", "WARNING", "INFO", "DEBUG", "VERBOSE"};
    return level >= 0 && level <= VERBOSE ? names[level] : "UNKNOWN";
}

} // namespace lang::log
