/*
 * Checks the converter between byte sequences and code points, one character at a time, and the
 * whole-string helpers. decode and encode take a begin and an end pointer and report through an
 * out parameter how many bytes they read or wrote, which lets a caller step through a buffer. The
 * lenient helpers drop what cannot be converted, whereas toWellFormedUTF8 replaces it byte by byte
 * with U+FFFD. The decode and encode tables give kind, input and expected result, and their loops
 * name a failing case by its index.
 */
#include "lang/UTFConverter.h"
#include "lang/Exception.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using K = lang::UTFConverter;

// A kind without a byte order is resolved to the order of the machine, so getKind names an
// explicit one. The numbers 0 and 9, on either side of the accepted ones, throw.
TEST(UTFConverter, PlatformOrderKindsAreStoredAsExplicitOrder) {
    const bool little = std::endian::native == std::endian::little;
    EXPECT_EQ(K(K::UTF16).getKind(), little ? K::UTF16_LE : K::UTF16_BE);
    EXPECT_EQ(K(K::UTF32).getKind(), little ? K::UTF32_LE : K::UTF32_BE);
    for (int32_t kind : {1, 2, 4, 5, 7, 8})
        EXPECT_EQ(K(kind).getKind(), kind);
    EXPECT_THROW(K(0), lang::Exception);
    EXPECT_THROW(K(9), lang::Exception);
}

struct DecodeCase {
    int32_t kind;
    Bytes input;
    bool ok;
    // Bytes to step over, filled on failure too: 1 for a bad or cut UTF-8 sequence, 2 for a high
    // surrogate without its partner, 0 when there is not even one whole unit.
    std::size_t used;
    uint32_t codePoint; // checked only when ok
};

// Worked values: C3 41 gives (3 << 6) | 1 = 0xC1, since only the low six bits of the second byte
// count. F7 BF BF BF fills all 21 bits of the four-byte form, 0x1FFFFF, which lies beyond the last
// Unicode code point.
TEST(UTFConverter, Decode) {
    const DecodeCase cases[] = {
        {K::EIGHT_BIT, {0xE9, 0x41}, true, 1, 0xE9},
        {K::EIGHT_BIT, {}, false, 0, 0},
        {K::UTF8, {0x41, 0x42}, true, 1, 0x41},
        {K::UTF8, {0xC3, 0xA9}, true, 2, 0xE9},
        {K::UTF8, {0xE2, 0x82, 0xAC}, true, 3, 0x20AC},
        {K::UTF8, {0xF0, 0x9F, 0x98, 0x80}, true, 4, 0x1F600},
        {K::UTF8, {0xF7, 0xBF, 0xBF, 0xBF}, true, 4, 0x1FFFFF},
        {K::UTF8, {0xC0, 0x80}, true, 2, 0},    // overlong forms are accepted
        {K::UTF8, {0xC3, 0x41}, true, 2, 0xC1}, // continuation prefix is not checked
        {K::UTF8, {}, false, 0, 0},
        {K::UTF8, {0x80, 0x41}, false, 1, 0},                   // continuation byte first
        {K::UTF8, {0xF8, 0x80, 0x80, 0x80, 0x80}, false, 1, 0}, // more than 3 continuations
        {K::UTF8, {0xFF}, false, 1, 0},
        {K::UTF8, {0xE2, 0x82}, false, 1, 0}, // cut short
        {K::UTF16_LE, {0x41, 0x00}, true, 2, 0x41},
        {K::UTF16_BE, {0x00, 0x41}, true, 2, 0x41},
        {K::UTF16_LE, {0x3D, 0xD8, 0x00, 0xDE}, true, 4, 0x1F600},
        {K::UTF16_BE, {0xD8, 0x3D, 0xDE, 0x00}, true, 4, 0x1F600},
        {K::UTF16_BE, {0xDB, 0xFF, 0xDF, 0xFF}, true, 4, 0x10FFFF},
        {K::UTF16_BE, {0xDC, 0x00}, true, 2, 0xDC00}, // a lone low surrogate is a unit like any other
        {K::UTF16_LE, {0x3D, 0xD8}, false, 2, 0},
        {K::UTF16_LE, {0x3D, 0xD8, 0x00}, false, 2, 0},
        {K::UTF16_LE, {0x41}, false, 0, 0},
        {K::UTF16_BE, {}, false, 0, 0},
        {K::UTF32_LE, {0x00, 0xF6, 0x01, 0x00}, true, 4, 0x1F600},
        {K::UTF32_BE, {0x00, 0x01, 0xF6, 0x00, 0x99}, true, 4, 0x1F600},
        {K::UTF32_BE, {0x00, 0x01, 0xF6}, false, 0, 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const DecodeCase& c = cases[i];
        // Neither starting value is an expected one, so an output left unset shows up.
        std::size_t used = 99;
        uint32_t codePoint = 0xDEADBEEF;
        const K converter(c.kind);
        // The call goes through the base class, as code that knows only lang::Converter would make
        // it.
        const lang::Converter& base = converter;
        EXPECT_EQ(base.decode(c.input.data(), c.input.data() + c.input.size(), used, codePoint), c.ok)
            << "case " << i;
        EXPECT_EQ(used, c.used) << "case " << i;
        if (c.ok) {
            EXPECT_EQ(codePoint, c.codePoint) << "case " << i;
        }
    }
}

struct EncodeCase {
    int32_t kind;
    uint32_t codePoint;
    // Size of the output buffer; several cases have one byte less than the form needs and must
    // fail.
    std::size_t room;
    Bytes output; // empty: the encode fails
};

// The UTF-8 cases sit on both sides of each length change: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF
// and 0x10000, then 0x1FFFFF and 0x200000, the last of which no longer fits. EIGHT_BIT encodes
// 0x7F but refuses 0x80, though it decodes 0xE9.
TEST(UTFConverter, Encode) {
    const EncodeCase cases[] = {
        {K::EIGHT_BIT, 0x41, 4, {0x41}},
        {K::EIGHT_BIT, 0x7F, 1, {0x7F}},
        {K::EIGHT_BIT, 0x80, 4, {}},
        {K::EIGHT_BIT, 0x41, 0, {}},
        {K::UTF8, 0x00, 1, {0x00}},
        {K::UTF8, 0x7F, 1, {0x7F}},
        {K::UTF8, 0x80, 2, {0xC2, 0x80}},
        {K::UTF8, 0x7FF, 2, {0xDF, 0xBF}},
        {K::UTF8, 0x800, 3, {0xE0, 0xA0, 0x80}},
        {K::UTF8, 0xFFFF, 3, {0xEF, 0xBF, 0xBF}},
        {K::UTF8, 0x10000, 4, {0xF0, 0x90, 0x80, 0x80}},
        {K::UTF8, 0x1F600, 4, {0xF0, 0x9F, 0x98, 0x80}},
        {K::UTF8, 0x1FFFFF, 4, {0xF7, 0xBF, 0xBF, 0xBF}},
        {K::UTF8, 0x200000, 4, {}},
        {K::UTF8, 0x20AC, 2, {}},
        {K::UTF8, 0x41, 0, {}},
        {K::UTF16_LE, 0x41, 2, {0x41, 0x00}},
        {K::UTF16_BE, 0xFFFF, 2, {0xFF, 0xFF}},
        {K::UTF16_LE, 0x1F600, 4, {0x3D, 0xD8, 0x00, 0xDE}},
        {K::UTF16_BE, 0x1F600, 4, {0xD8, 0x3D, 0xDE, 0x00}},
        {K::UTF16_BE, 0x10000, 4, {0xD8, 0x00, 0xDC, 0x00}},
        {K::UTF16_LE, 0x1F600, 3, {}},
        {K::UTF16_LE, 0x41, 1, {}},
        {K::UTF32_LE, 0x1F600, 4, {0x00, 0xF6, 0x01, 0x00}},
        {K::UTF32_BE, 0x1F600, 4, {0x00, 0x01, 0xF6, 0x00}},
        {K::UTF32_BE, 0x41, 3, {}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const EncodeCase& c = cases[i];
        Bytes buffer(c.room, 0xAA);
        std::size_t written = 99;
        const bool ok = K(c.kind).encode(buffer.data(), buffer.data() + buffer.size(), written, c.codePoint);
        EXPECT_EQ(ok, !c.output.empty()) << "case " << i;
        EXPECT_EQ(written, c.output.size()) << "case " << i;
        // A failed encode must report 0 bytes, so the buffer shrinks to empty and equals the empty
        // output of its case.
        buffer.resize(written);
        EXPECT_EQ(buffer, c.output) << "case " << i;
    }
}

TEST(UTFConverter, SurrogatePairDecodesToTheSupplementaryCodePoint) {
    const uint8_t pair[] = {0x3D, 0xD8, 0x02, 0xDE}; // U+1F602 in UTF-16LE
    std::size_t used = 0;
    uint32_t codePoint = 0;
    ASSERT_TRUE(K(K::UTF16_LE).decode(pair, pair + 4, used, codePoint));
    // The units 0xD83D and 0xDE02 give 0x10000 + (0x3D << 10) + 0x202 = 0x1F602.
    EXPECT_EQ(codePoint, 0x1F602u);
    uint8_t utf8[4];
    std::size_t written = 0;
    ASSERT_TRUE(K(K::UTF8).encode(utf8, utf8 + 4, written, codePoint));
    EXPECT_EQ(Bytes(utf8, utf8 + written), (Bytes{0xF0, 0x9F, 0x98, 0x82}));
}

TEST(UTFConverter, ToUTF32) {
    EXPECT_EQ(lang::toUTF32(""), U"");
    EXPECT_EQ(lang::toUTF32("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), U"a\u00E9\u20AC\U0001F600");
    // The bytes of a cut-short last sequence are dropped one by one.
    EXPECT_EQ(lang::toUTF32("ab\xE2\x82"), U"ab");
    EXPECT_EQ(lang::toUTF32("ab\xF0\x9F\x98"), U"ab");
    EXPECT_EQ(lang::toUTF32("x\x80y\xFFz"), U"xyz");
    // A lead byte without room for its sequence is dropped alone; with room, the following bytes are
    // taken as its continuations whatever they are.
    EXPECT_EQ(lang::toUTF32("\xE2\x41"), U"A");
    // The low bits of E2, 41 and 42 give (2 << 12) | (1 << 6) | 2 = 0x2042.
    EXPECT_EQ(lang::toUTF32("\xE2\x41\x42"), U"\u2042");
}

TEST(UTFConverter, ToUTF16) {
    EXPECT_EQ(lang::toUTF16(""), u"");
    EXPECT_EQ(lang::toUTF16("a\xC3\xA9\xF0\x9F\x98\x80"), u"a\u00E9\xD83D\xDE00");
    // The literal is in two parts because a hex escape takes every hex digit after it, and b is
    // one.
    EXPECT_EQ(lang::toUTF16("a\x80"
                            "b"),
              u"ab");
}

TEST(UTFConverter, ToUTF8) {
    EXPECT_EQ(lang::toUTF8(std::u16string(u"a\u00E9\xD83D\xDE00")), "a\xC3\xA9\xF0\x9F\x98\x80");
    // A high surrogate without its partner at the end is skipped as one unit.
    EXPECT_EQ(lang::toUTF8(std::u16string(u"a\xD83D")), "a");
    EXPECT_EQ(lang::toUTF8(std::u32string(U"a\u20AC\U0001F600")), "a\xE2\x82\xAC\xF0\x9F\x98\x80");
    // Values beyond what UTF-8 forms can hold are dropped.
    EXPECT_EQ(lang::toUTF8(std::u32string{U'x', char32_t(0x200000), U'y'}), "xy");
    EXPECT_EQ(lang::toUTF8(std::u32string()), "");
}

TEST(UTFConverter, WellFormedUTF8ReplacesEachStrayByte) {
    // U+FFFD, the replacement character, in UTF-8. One stands for each stray byte, so E0 80 AF
    // gives three.
    const std::string bad = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xFF\xFE", bad + bad},
        // Cut at the end, a lone continuation, overlong forms.
        {"a\xE2\x82", "a" + bad + bad},
        {"\x80x", bad + "x"},
        {"\xC0\xAF\xE0\x80\xAF", bad + bad + bad + bad + bad},
        // A surrogate and a value past U+10FFFF.
        {"\xED\xA0\x80", bad + bad + bad},
        {"\xF4\x90\x80\x80", bad + bad + bad + bad},
        // A lead byte followed by one that is not a continuation keeps the second.
        {"\xC3" "A", bad + "A"},
        {std::string("z\0z", 3), std::string("z\0z", 3)},
    };
    for (const auto& [input, want] : cases)
        EXPECT_EQ(lang::toWellFormedUTF8(input), want);
}

TEST(UTFConverter, RoundTrips) {
    const std::string text = "Kestra \xE2\x80\x94 \xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xAE \xE4\xB8\xAD";
    // The text holds forms of one to four bytes, and its four-byte character needs a surrogate
    // pair in UTF-16.
    EXPECT_EQ(lang::toUTF8(lang::toUTF32(text)), text);
    EXPECT_EQ(lang::toUTF8(lang::toUTF16(text)), text);
}

} // namespace
