#include "lang/Log.h"

#include "lang/Mutex.h"
#include "lang/Time.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <vector>

namespace lang::log {

namespace {

struct Registry {
    std::set<Listener*> listeners;
    std::vector<char> buffer = std::vector<char>(512, 0);
    Mutex mutex;
};

std::atomic<Registry*> g_registry{nullptr};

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
    Registry* registry = g_registry.load(std::memory_order_acquire);
    return registry ? registry->buffer.size() : 0;
}

} // namespace detail

void log(const std::string& tag, const char* file, const char* function, int line, int level,
         const char* format, ...) {
    Registry* registry = g_registry.load(std::memory_order_acquire);
    if (!registry) return;

    Record record{detail::timeStamp(), file, function, line, level, {}, tag};
    {
        MutexLock lock(registry->mutex);
        std::vector<char>& buffer = registry->buffer;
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
    for (Listener* listener : registry->listeners)
        listener->onLog(record);
}

void addListener(Listener* listener) {
    Registry* registry = g_registry.load(std::memory_order_acquire);
    if (!registry) {
        registry = new Registry;
        g_registry.store(registry, std::memory_order_release);
    }
    registry->listeners.insert(listener);
}

void removeListener(Listener* listener) {
    Registry* registry = g_registry.load(std::memory_order_acquire);
    if (!registry) return;
    registry->listeners.erase(listener);
    if (registry->listeners.empty()) {
        g_registry.store(nullptr, std::memory_order_release);
        delete registry;
    }
}

const char* getLevelName(int level) {
    static const char* const names[] = {"AUDIT", "ERROR", "WARNING", "INFO", "DEBUG", "VERBOSE"};
    return level >= 0 && level <= VERBOSE ? names[level] : "UNKNOWN";
}

} // namespace lang::log
