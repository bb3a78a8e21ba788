#include "veltra/analytics/Messages.h"

#include "lang/UTFConverter.h"

#include <cstdio>
#include <ctime>
#include <map>

namespace nbx::analytics {

namespace {

const size_t TIMESTAMP_BUFFER = 50;

// Empty when the time cannot be shown (out of the calendar's range, or too long for the buffer).
std::string localTimestamp(int64_t timeMs, int64_t correctionSeconds) {
    int64_t correctionMs = 0;
    int64_t ms = 0;
    if (__builtin_mul_overflow(correctionSeconds, int64_t(1000), &correctionMs) ||
        __builtin_add_overflow(timeMs, correctionMs, &ms))
        return {};
    const int64_t seconds = ms / 1000;
    char pattern[TIMESTAMP_BUFFER];
    std::snprintf(pattern, sizeof pattern, "%%Y-%%m-%%dT%%H:%%M:%%S.%3.3lld%%z",
                  static_cast<long long>(ms - seconds * 1000));
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&time, &local)) return {};
    char text[TIMESTAMP_BUFFER];
    const size_t length = std::strftime(text, sizeof text, pattern, &local);
    return std::string(text, length);
}

bool isWellFormed(const std::string& text, std::string& fixed) {
    fixed = lang::toWellFormedUTF8(text);
    return fixed == text;
}

} // namespace

Event toEvent(const lang::analytics::EventRecord& pending, int64_t correctionSeconds) {
    Event event;
    event.set_name(lang::toWellFormedUTF8(pending.name));
    event.set_timestamp(localTimestamp(pending.timeMs, correctionSeconds));
    // The map is in byte order already; only mended names can change the order or meet each other.
    std::map<std::string, std::string> mended;
    std::string key, value;
    for (const auto& [name, text] : pending.params) {
        const bool goodName = isWellFormed(name, key);
        isWellFormed(text, value);
        if (!goodName || !mended.empty()) {
            mended.emplace(std::move(key), std::move(value));
            continue;
        }
        Parameter* parameter = event.add_parameters();
        parameter->set_key(std::move(key));
        parameter->set_value(std::move(value));
    }
    if (mended.empty()) return event;
    // From the first mended name on, the rest go through the map, merged with what was added.
    for (const auto& parameter : event.parameters())
        mended.emplace(parameter.key(), parameter.value());
    event.clear_parameters();
    for (auto& [name, text] : mended) {
        Parameter* parameter = event.add_parameters();
        parameter->set_key(name);
        parameter->set_value(text);
    }
    return event;
}

} // namespace nbx::analytics
