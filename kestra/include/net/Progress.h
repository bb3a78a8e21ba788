#pragma once

#include <chrono>
#include <cstdint>

namespace net {

// Body bytes of a running task; total never falls below received.
struct Progress {
    using Clock = std::chrono::steady_clock;

    Progress() : startTime(Clock::now()), lastUpdate(startTime) {}

    void add(uint64_t n) {
        if (n != 0) lastUpdate = Clock::now();
        received += n;
        if (total < received) total = received;
    }
    void setTotal(uint64_t n) { total = n > received ? n : received; }

    Clock::time_point startTime;
    Clock::time_point lastUpdate;
    uint64_t received = 0;
    uint64_t total = 0;
};

} // namespace net
