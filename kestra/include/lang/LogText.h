#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lang::log {

// Text from outside as a log line may quote it: every byte outside printable ASCII, and the
// backslash, written as "\xNN", so it can neither break nor forge a line; cut to at most maxBytes
// (never inside an escape), ending in "..." when cut.
std::string printable(std::string_view text, size_t maxBytes);

} // namespace lang::log
