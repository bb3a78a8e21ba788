#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace util {

// 64 hexadecimal digits (either case) as a 32-byte key; any other text throws lang::Exception
// "<what> must be 64 hexadecimal digits".
std::vector<uint8_t> keyFromHex(const std::string& digits, const std::string& what);

} // namespace util
