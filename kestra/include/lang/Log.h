#pragma once

#include <cstdint>
#include <string>

namespace lang::log {

enum Level { AUDIT = 0, ERROR = 1, WARNING = 2, INFO = 3, DEBUG = 4, VERBOSE = 5 };

// One log call, valid only while the listeners are called.
struct Record {
    int64_t timeMs;
    const char* file;
    const char* function;
    int line;
    int level;
    std::string message;
    std::string tag;
};

class Listener {
public:
    virtual void onLog(const Record& record) = 0;
    virtual ~Listener() = default;
};

void log(const std::string& tag, const char* file, const char* function, int line, int level,
         const char* format, ...) __attribute__((format(printf, 6, 7)));

void addListener(Listener* listener);
void removeListener(Listener* listener);
const char* getLevelName(int level);

namespace detail {
// Milliseconds since the Unix epoch on the monotonic time base shared by logging and analytics.
int64_t timeStamp();
// Size of the shared format buffer, 0 without a registry.
size_t formatBufferSize();
} // namespace detail

} // namespace lang::log

#define KESTRA_LOG(tag, level, ...)                                                                          \
    ::lang::log::log((tag), __FILE__, __func__, __LINE__, (level), __VA_ARGS__)
