#pragma once

#include "veltra/core/Tokens.h"

#include <atomic>
#include <cstdint>

namespace nbx::test {

// The tokens' wall clock, moved by the test alone while it lives.
class TestWallClock {
public:
    explicit TestWallClock(int64_t start = 1700000000) {
        s_now = start;
        setWallClock(&read);
    }
    ~TestWallClock() { setWallClock(nullptr); }
    TestWallClock(const TestWallClock&) = delete;
    TestWallClock& operator=(const TestWallClock&) = delete;

    void set(int64_t seconds) { s_now = seconds; }
    void advance(int64_t seconds) { s_now += seconds; }
    static int64_t read() { return s_now.load(); }

private:
    static inline std::atomic<int64_t> s_now{0};
};

} // namespace nbx::test
