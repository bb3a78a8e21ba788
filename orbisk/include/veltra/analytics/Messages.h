#pragma once

#include "lang/Analytics.h"
#include "veltra/analytics/analytics.pb.h"

#include <cstdint>

namespace nbx::analytics {

// The event as it is stored and sent: its time as local time text, moved by the correction in whole
// seconds, and its parameters in ascending byte order of their names. Texts that are not UTF-8 have
// each bad byte written as U+FFFD, since they leave the process.
Event toEvent(const lang::analytics::EventRecord& pending, int64_t correctionSeconds);

} // namespace nbx::analytics
