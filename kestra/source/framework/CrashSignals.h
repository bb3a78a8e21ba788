#pragma once

namespace framework::detail {

// Once per process: fatal signals write the crash description (on a stack of their own, so a
// stack overflow is reported too), then take their default action.
void installCrashSignalHandlers();

} // namespace framework::detail
