#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace util {

// The SHA-1 digest as 40 upper-case hexadecimal characters.
std::string sha1(const std::string& text);
std::string sha1(const std::vector<uint8_t>& bytes);

} // namespace util
