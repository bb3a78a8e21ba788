/*
 * Converts bytes to text with BITS bits per character and back, one group at a time in a 32-bit
 * integer. Encoding completes a short last group with zero bits and '=', while decoding skips
 * spaces and line breaks and drops trailing bits that make no whole byte.
 */
#include "util/BaseN.h"

#include "lang/Exception.h"

#include <array>
#include <cstdint>

namespace util {

namespace {

template <const char* ALPHABET> constexpr std::array<int8_t, 256> reverseTable() {
    std::array<int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; ALPHABET[i]; ++i)
        table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<int8_t>(i);
    return table;
}

} // namespace

template <int BITS, const char* ALPHABET>
std::string BaseN<BITS, ALPHABET>::encode(const std::string& bytes) {
    constexpr uint32_t mask = (1u << BITS) - 1;
    std::string text;
    text.reserve((bytes.size() + BYTES_PER_GROUP - 1) / BYTES_PER_GROUP * CHARS_PER_GROUP);
    for (size_t at = 0; at < bytes.size(); at += BYTES_PER_GROUP) {
        const size_t count = std::min<size_t>(BYTES_PER_GROUP, bytes.size() - at);
        uint32_t group = 0;
        for (size_t i = 0; i < count; ++i)
            group = (group << 8) | static_cast<unsigned char>(bytes[at + i]);
        const int bits = static_cast<int>(count) * 8;
        // Zero bits complete the last character: a single byte has 8 bits, so with BITS = 6 the
        // shift is 4 and two characters follow. The outer modulo keeps the shift at 0 when the
        // bits divide evenly.
        const int shift = (BITS - bits % BITS) % BITS;
        group <<= shift;
        const int chars = (bits + shift) / BITS;
        for (int i = chars - 1; i >= 0; --i)
            text += ALPHABET[(group >> (i * BITS)) & mask];
        text.append(static_cast<size_t>(CHARS_PER_GROUP - chars), '=');
    }
    return text;
}

template <int BITS, const char* ALPHABET> std::string BaseN<BITS, ALPHABET>::decode(const std::string& text) {
    static constexpr std::array<int8_t, 256> reverse = reverseTable<ALPHABET>();
    std::string bytes;
    bytes.reserve(text.size() * BITS / 8);
    size_t at = 0;
    while (at < text.size()) {
        uint32_t group = 0;
        int bits = 0;
        int chars = 0;
        while (chars < CHARS_PER_GROUP && at < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[at++]);
            if (c == ' ' || c == '\r' || c == '\n') continue;
            // This ends the group early, and a further '=' makes an empty group that adds no byte,
            // so padding is accepted but not required.
            if (c == '=') break;
            const int value = reverse[c];
            if (value < 0)
                throw lang::Exception(
                    lang::Format("BaseN::decode: Bad character in input: {0}", static_cast<int>(c)));
            group = (group << BITS) | static_cast<uint32_t>(value);
            bits += BITS;
            ++chars;
        }
        for (int left = bits; left >= 8; left -= 8)
            bytes += static_cast<char>((group >> (left - 8)) & 0xFF);
    }
    return bytes;
}

// The member bodies live in this file, so each alphabet in use needs its instantiation here.
template class BaseN<4, BASE16_ALPHABET>;
template class BaseN<6, BASE64_ALPHABET>;
template class BaseN<6, BASE64_STANDARD_ALPHABET>;

} // namespace util
