#include "lang/Log.h"

#include "lang/Mutex.h"
#include "lang/Time.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace lang::log {

namespace {

// A listener call in progress, kept on the calling thread's stack.
struct Call {
    std::thread::id thread;
    Listener* listener;
};

// Made with the first listener and never freed, so that a log call racing the removal of the last
// listener, or one made during static destruction, never meets a freed registry. Without listeners it
// counts as absent: log calls return at once and the format buffer is back to its first size.
struct Registry {
    static constexpr size_t FIRST_BUFFER_SIZE = 512;

    std::mutex setMutex;
    // Guarded by setMutex.
    std::set<Listener*> listeners;
    std::vector<Call*> calls;
    int removers = 0;
    std::condition_variable callLeft;
    std::atomic<size_t> count{0};

    Mutex formatMutex;
    // Guarded by formatMutex.
    std::vector<char> buffer = std::vector<char>(FIRST_BUFFER_SIZE, 0);
};

Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

// Calls every listener in address order without holding the set's lock across a call, so that a
// listener may log, add or remove listeners, itself included.
void deliver(Registry& r, const Record& record) {
    Call call{std::this_thread::get_id(), nullptr};
    std::unique_lock<std::mutex> lock(r.setMutex);
    r.calls.push_back(&call);
    struct Leave {
        Registry& r;
        Call& call;
        std::unique_lock<std::mutex>& lock;
        ~Leave() {
            if (!lock.owns_lock()) lock.lock();
            r.calls.erase(std::find(r.calls.begin(), r.calls.end(), &call));
            if (r.removers > 0) r.callLeft.notify_all();
        }
    } leave{r, call, lock};
    for (auto it = r.listeners.begin(); it != r.listeners.end(); it = r.listeners.upper_bound(call.listener)) {
        call.listener = *it;
        lock.unlock();
        call.listener->onLog(record);
        lock.lock();
        if (r.removers > 0) r.callLeft.notify_all();
    }
}

bool inCallOnOtherThread(const Registry& r, Listener* listener, std::thread::id self) {
    return std::any_of(r.calls.begin(), r.calls.end(),
                       [&](const Call* c) { return c->listener == listener && c->thread != self; });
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
    if (r.count.load(std::memory_order_acquire) == 0) return 0;
    MutexLock lock(r.formatMutex);
    return r.buffer.size();
}

} // namespace detail

void log(const std::string& tag, const char* file, const char* function, int line, int level,
         const char* format, ...) {
    Registry& r = registry();
    if (r.count.load(std::memory_order_acquire) == 0) return;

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
    deliver(r, record);
}

void addListener(Listener* listener) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.setMutex);
    r.listeners.insert(listener);
    r.count.store(r.listeners.size(), std::memory_order_release);
}

void removeListener(Listener* listener) {
    Registry& r = registry();
    std::unique_lock<std::mutex> lock(r.setMutex);
    const bool removed = r.listeners.erase(listener) > 0;
    r.count.store(r.listeners.size(), std::memory_order_release);
    // Calls already under way on other threads end first, also when another thread removed the
    // listener already; the caller's own call (a listener removing itself) cannot, and need not.
    const std::thread::id self = std::this_thread::get_id();
    ++r.removers;
    r.callLeft.wait(lock, [&] { return !inCallOnOtherThread(r, listener, self); });
    --r.removers;
    if (removed && r.listeners.empty()) {
        MutexLock formatLock(r.formatMutex);
        std::vector<char>(Registry::FIRST_BUFFER_SIZE, 0).swap(r.buffer);
    }
}

const char* getLevelName(int level) {
    static const char* const names[] = {"AUDIT", "ERROR", "WARNING", "INFO", "DEBUG", "VERBOSE"};
    return level >= 0 && level <= VERBOSE ? names[level] : "UNKNOWN";
}

} // namespace lang::log
