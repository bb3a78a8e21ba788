#pragma once

#include <cstdint>

namespace lang {

// Monotonic clocks since an arbitrary fixed point (boot).
int64_t monotonicTimeMillis();
int64_t monotonicTimeMicros();

} // namespace lang
