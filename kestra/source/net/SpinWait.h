#pragma once

#include <chrono>

namespace net {

// Looks for ready() to hold, spinning for at most budget; true once it does. Handing work to a
// sleeping thread costs a wake-up, which on a virtual machine takes tens of microseconds, about
// as long as a whole small exchange over loopback; a thread that expects work within that time
// looks for it before it sleeps. A thread that loses its CPU meanwhile stops at once: on a busy
// machine a wake-up is cheap and the spinning takes time from the others.
template <class F> bool spinUntil(F ready, std::chrono::microseconds budget) {
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::microseconds DESCHEDULED{20};
    const Clock::time_point begin = Clock::now();
    Clock::time_point last = begin;
    for (unsigned turn = 1;; ++turn) {
        if (ready()) return true;
        if (turn % 32 == 0) {
            const Clock::time_point now = Clock::now();
            if (now - begin >= budget || now - last >= DESCHEDULED) return false;
            last = now;
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
}

} // namespace net
