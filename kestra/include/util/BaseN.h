#pragma once

#include <string>

namespace util {

inline constexpr char BASE16_ALPHABET[] = "0123456789ABCDEF";
// The URL- and file-name-safe alphabet.
inline constexpr char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// The standard alphabet, for texts that other programs decode.
inline constexpr char BASE64_STANDARD_ALPHABET[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encodes bytes as text of BITS bits per character; groups are filled up with "=".
template <int BITS, const char* ALPHABET> class BaseN {
public:
    static constexpr int BYTES_PER_GROUP = BITS == 4 ? 1 : 3;
    static constexpr int CHARS_PER_GROUP = BYTES_PER_GROUP * 8 / BITS;

    static std::string encode(const std::string& bytes);
    // Skips blanks and line breaks; throws lang::Exception on a character outside the alphabet.
    static std::string decode(const std::string& text);
};

using Base16 = BaseN<4, BASE16_ALPHABET>;
using Base64 = BaseN<6, BASE64_ALPHABET>;
using Base64Standard = BaseN<6, BASE64_STANDARD_ALPHABET>;

} // namespace util
