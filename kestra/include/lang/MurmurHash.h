#pragma once

#include <cstddef>
#include <cstdint>

namespace lang {

// MurmurHash3, x86 32-bit variant.
uint32_t murmurHash3(const void* key, std::size_t length, uint32_t seed);

} // namespace lang
