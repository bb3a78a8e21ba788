#pragma once

#include <cstdint>
#include <functional>

namespace nbx::ads {

// The monotonic milliseconds every time of the ad service is read from (load times, suspensions,
// the last hidden ad, session starts). Safe from any thread.
int64_t monotonicMillis();
// Tests set a clock of their own; an empty function puts the system's back.
void setMonotonicClock(std::function<int64_t()> clock);

} // namespace nbx::ads
