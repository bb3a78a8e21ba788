/*
 * Gives the ads code its time in milliseconds, from the system's monotonic clock or from a
 * replacement shared by the whole process.
 */
#include "veltra/ads/Clock.h"

#include "lang/Time.h"

#include <mutex>

namespace nbx::ads {

namespace {

struct SharedClock {
    std::mutex mutex;
    std::function<int64_t()> clock;
};

SharedClock& sharedClock() {
    static SharedClock shared;
    return shared;
}

} // namespace

int64_t monotonicMillis() {
    // The clock is copied under the lock and called after it, so a replacement may itself call
    // setMonotonicClock(). An empty function brings the system clock back.
    std::function<int64_t()> clock;
    {
        auto& shared = sharedClock();
        std::lock_guard lock(shared.mutex);
        clock = shared.clock;
    }
    return clock ? clock() : lang::monotonicTimeMillis();
}

void setMonotonicClock(std::function<int64_t()> clock) {
    auto& shared = sharedClock();
    std::lock_guard lock(shared.mutex);
    shared.clock = std::move(clock);
}

} // namespace nbx::ads
