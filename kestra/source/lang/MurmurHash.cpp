#include "lang/MurmurHash.h"

#include <cstring>

namespace lang {

namespace {

uint32_t rotl32(uint32_t x, int r) {
    return (x << r) | (x >> (32 - r));
}

} // namespace

uint32_t murmurHash3(const void* key, std::size_t length, uint32_t seed) {
    const auto* data = static_cast<const unsigned char*>(key);
    const std::size_t blocks = length / 4;
    const uint32_t c1 = 0xcc9e2d51;
    const uint32_t c2 = 0x1b873593;
    uint32_t h = seed;

    for (std::size_t i = 0; i < blocks; ++i) {
        uint32_t k;
        std::memcpy(&k, data + i * 4, 4);
        k = rotl32(k * c1, 15) * c2;
        h ^= k;
        h = rotl32(h, 13) * 5 + 0xe6546b64;
    }

    const unsigned char* tail = data + blocks * 4;
    uint32_t k = 0;
    switch (length & 3) {
    case 3:
        k ^= uint32_t(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k ^= uint32_t(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        k ^= tail[0];
        h ^= rotl32(k * c1, 15) * c2;
    }

    h ^= uint32_t(length);
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

} // namespace lang
