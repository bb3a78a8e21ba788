/*
 * Reads the monotonic clock as one nanosecond count, which the public functions cut down to
 * milliseconds or microseconds; a failed read gives 0.
 */
#include "lang/Time.h"

#include <time.h>

namespace lang {

namespace {

int64_t monotonicNanos() {
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

int64_t monotonicTimeMillis() {
    return monotonicNanos() / 1000000;
}
int64_t monotonicTimeMicros() {
    return monotonicNanos() / 1000;
}

} // namespace lang
