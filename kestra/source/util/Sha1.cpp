#include "util/Sha1.h"

#include "util/BaseN.h"

#include <bit>
#include <cstring>

namespace util {

namespace {

uint32_t loadBigEndian(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void processBlock(uint32_t state[5], const uint8_t* block) {
    // The message schedule in a ring of sixteen words, extended as the rounds go.
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = loadBigEndian(block + 4 * i);
    const auto word = [&w](int i) {
        if (i >= 16)
            w[i & 15] = std::rotl(w[(i - 3) & 15] ^ w[(i - 8) & 15] ^ w[(i - 14) & 15] ^ w[i & 15], 1);
        return w[i & 15];
    };
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    const auto step = [&](uint32_t f, uint32_t k, uint32_t word) {
        const uint32_t t = std::rotl(a, 5) + f + e + k + word;
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = t;
    };
    // Four loops of twenty, one per round function, so that none of them branches.
    for (int i = 0; i < 20; ++i)
        step((b & c) | (~b & d), 0x5A827999, word(i));
    for (int i = 20; i < 40; ++i)
        step(b ^ c ^ d, 0x6ED9EBA1, word(i));
    for (int i = 40; i < 60; ++i)
        step((b & c) | (b & d) | (c & d), 0x8F1BBCDC, word(i));
    for (int i = 60; i < 80; ++i)
        step(b ^ c ^ d, 0xCA62C1D6, word(i));
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

std::string digest(const uint8_t* data, size_t size) {
    uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    size_t at = 0;
    for (; size - at >= 64; at += 64)
        processBlock(state, data + at);
    uint8_t tail[128] = {};
    const size_t rest = size - at;
    if (rest) std::memcpy(tail, data + at, rest);
    tail[rest] = 0x80;
    const size_t tailSize = rest + 1 + 8 <= 64 ? 64 : 128;
    // The bit length in 64 bits, so long inputs hash correctly.
    const uint64_t bits = static_cast<uint64_t>(size) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    for (size_t block = 0; block < tailSize; block += 64)
        processBlock(state, tail + block);
    std::string raw(20, '\0');
    for (int i = 0; i < 20; ++i)
        raw[i] = static_cast<char>(state[i / 4] >> (24 - 8 * (i % 4)));
    return Base16::encode(raw);
}

} // namespace

std::string sha1(const std::string& text) {
    return digest(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string sha1(const std::vector<uint8_t>& bytes) {
    return digest(bytes.data(), bytes.size());
}

} // namespace util
