#pragma once

#include "lang/Converter.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lang {

// Code points in 8-bit, UTF-8, UTF-16 or UTF-32 text.
class UTFConverter : public Converter {
public:
    enum Kind : int32_t {
        // Decoding takes a byte as a code point 0 to 255; encoding takes only code points below 128.
        EIGHT_BIT = 1,
        UTF8 = 2,
        // The platform's byte order; made into UTF16_LE or UTF16_BE at construction.
        UTF16 = 3,
        UTF16_BE = 4,
        UTF16_LE = 5,
        // The platform's byte order; made into UTF32_LE or UTF32_BE at construction.
        UTF32 = 6,
        UTF32_BE = 7,
        UTF32_LE = 8,
    };

    // Throws lang::Exception for a kind outside 1 to 8.
    explicit UTFConverter(int32_t kind);

    int32_t getKind() const { return m_kind; }

    bool decode(const uint8_t* first, const uint8_t* last, std::size_t& used,
                uint32_t& codePoint) const override;
    bool encode(uint8_t* first, uint8_t* last, std::size_t& written, uint32_t codePoint) const override;

private:
    int32_t m_kind;
};

// Whole-text conversions: input that does not decode is skipped one unit at a time, and code points
// that the target cannot hold are dropped.
std::string toUTF8(const std::u16string& text);
std::string toUTF8(const std::u32string& text);
std::u16string toUTF16(const std::string& text);
std::u32string toUTF32(const std::string& text);

// Strict UTF-8, for text that leaves the process: the length of the well-formed sequence at first
// (no overlong forms, surrogates or values past U+10FFFF) with its code point, or 0.
std::size_t readWellFormedUTF8(const char* first, std::size_t available, char32_t& codePoint);
// The text with each byte that is not part of a well-formed sequence written as U+FFFD.
std::string toWellFormedUTF8(const std::string& text);
bool isWellFormedUTF8(const std::string& text);
// The text with its %XX escapes decoded; none for a broken escape or a result that is not UTF-8.
std::optional<std::string> percentDecodeUTF8(const std::string& text);

} // namespace lang
