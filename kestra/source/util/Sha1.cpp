/*
 * Computes SHA-1 digests, piecewise through a context or in one call that returns the digest as
 * Base16 text. The context carries five state words, up to 63 bytes of an unfinished block and the
 * message length in bits. Full blocks go through processBlock as they arrive, and finalize pads by
 * calling update once more. A context that was finalized needs a reset before it hashes another
 * message.
 */
#include "util/Sha1.h"

#include "util/BaseN.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace util {

namespace {

// Built byte by byte, so neither the host's byte order nor the alignment of p matters: 01 02 03 04
// gives 0x01020304.
uint32_t loadBigEndian(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void processBlock(uint32_t state[5], const uint8_t* block) {
    // The message schedule in a ring of sixteen words, extended as the rounds go.
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = loadBigEndian(block + 4 * i);
    // From round 16 on, a call overwrites the slot of the word sixteen rounds back, so each i must
    // be asked for once and in rising order. Round 16 mixes slots 13, 8, 2 and 0 and stores into
    // slot 0.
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
    Sha1Context context;
    context.update(data, size);
    uint8_t raw[20];
    context.finalize(raw);
    return Base16::encode(std::string(reinterpret_cast<const char*>(raw), sizeof raw));
}

} // namespace

void Sha1Context::reset() {
    static constexpr uint32_t initial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::memcpy(m_state, initial, sizeof m_state);
    m_bitCount = 0;
}

void Sha1Context::update(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Derived from the bit count, so it must be read before the count grows: after 70 bytes, 6 are
    // waiting in m_block.
    size_t filled = (m_bitCount / 8) % 64;
    // The bit length in 64 bits, so long inputs hash correctly.
    m_bitCount += static_cast<uint64_t>(size) * 8;
    if (filled) {
        const size_t take = std::min(size, 64 - filled);
        std::memcpy(m_block + filled, bytes, take);
        bytes += take;
        size -= take;
        filled += take;
        if (filled < 64) return;
        processBlock(m_state, m_block);
    }
    for (; size >= 64; bytes += 64, size -= 64)
        processBlock(m_state, bytes);
    if (size) std::memcpy(m_block, bytes, size);
}

void Sha1Context::finalize(uint8_t out[20]) {
    // Saved first, because the update below counts the padding as well.
    const uint64_t bits = m_bitCount;
    const size_t filled = (bits / 8) % 64;
    uint8_t tail[72] = {0x80};
    // Padding ends 8 bytes short of a block, leaving room for the length. With 3 bytes waiting it
    // takes 53; with 56 it spills into another block and takes 64, which fills all 72 bytes of
    // tail.
    const size_t padding = (filled < 56 ? 56 : 120) - filled;
    for (int i = 0; i < 8; ++i)
        tail[padding + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    update(tail, padding + 8);
    for (int i = 0; i < 20; ++i)
        out[i] = static_cast<uint8_t>(m_state[i / 4] >> (24 - 8 * (i % 4)));
}

std::string sha1(const std::string& text) {
    return digest(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string sha1(const std::vector<uint8_t>& bytes) {
    return digest(bytes.data(), bytes.size());
}

} // namespace util
