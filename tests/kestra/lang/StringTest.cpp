/*
 * Checks the string helpers with tables of inputs and direct calls: splitting, trimming, case
 * mapping, number conversion both ways and printf-style formatting. Failures take two forms here:
 * toUnsigned throws a standard exception whose text quotes the input, while stringPrintf returns
 * an empty string.
 */
#include "lang/String.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

struct SplitCase {
    std::string text;
    std::string separator;
    Pieces pieces;
};

TEST(String, Split) {
    const SplitCase cases[] = {
        {"a,b", ",", {"a", "b"}},
        {"a,b,", ",", {"a", "b", ""}},
        {",a", ",", {"", "a"}},
        {"a,,b", ",", {"a", "", "b"}},
        {"", ",", {""}},
        {",", ",", {"", ""}},
        {"ab", "abc", {"ab"}},
        {"abc", ",", {"abc"}},
        {"a::b::c", "::", {"a", "b", "c"}},
        {"a:::b", "::", {"a", ":b"}},
        {"/a/b", "/", {"", "a", "b"}},
        {"a,b", "", {"a,b"}},
        {"", "", {""}},
    };
    // The number of pieces is the number of separators found plus one, so empty text still gives
    // one empty piece. Matches are taken from the left without overlap: 'a:::b' at '::' leaves
    // ':b'. An empty separator does not split.
    for (const SplitCase& c : cases)
        EXPECT_EQ(lang::split(c.text, c.separator), c.pieces)
            << "'" << c.text << "' at '" << c.separator << "'";
}

TEST(String, Trim) {
    const std::pair<std::string, std::string> cases[] = {
        {"  abc  ", "abc"}, {" \t \t", ""},     {"", ""},   {"\r\n a b \n\r", "a b"},
        {"\vabc", "\vabc"}, {"abc\f", "abc\f"}, {"x", "x"}, {"\ta\t", "a"},
    };
    // Space, tab, carriage return and line feed are stripped, and only at the ends; vertical tab
    // and form feed stay.
    for (const auto& [text, trimmed] : cases)
        EXPECT_EQ(lang::trim(text), trimmed) << "'" << text << "'";
}

TEST(String, CaseMappingIsBytewise) {
    EXPECT_EQ(lang::toLower("Hello, WORLD 42"), "hello, world 42");
    EXPECT_EQ(lang::toUpper("Hello, world 42"), "HELLO, WORLD 42");
    // Bytes outside ASCII are left alone by the standard single-byte mapping.
    EXPECT_EQ(lang::toUpper("\xc3\xa9"), "\xc3\xa9");
    EXPECT_EQ(lang::toLower(""), "");
}

TEST(String, NumbersToText) {
    EXPECT_EQ(lang::toString(-42), "-42");
    EXPECT_EQ(lang::toString(INT_MIN), "-2147483648");
    EXPECT_EQ(lang::toString(4000000000u), "4000000000");
    EXPECT_EQ(lang::toString(-9000000000L), "-9000000000");
    EXPECT_EQ(lang::toString(-9000000000000000000LL), "-9000000000000000000");
    EXPECT_EQ(lang::toString(ULONG_MAX), "18446744073709551615");
    EXPECT_EQ(lang::toString(1.5f), "1.500000");
    EXPECT_EQ(lang::toString(-0.1), "-0.100000");
    // A char32_t goes out as its number, 0x41 = 65, not as a character.
    EXPECT_EQ(lang::toString(U'A'), "65");
}

TEST(String, ToUnsigned) {
    EXPECT_EQ(lang::toUnsigned("123"), 123u);
    std::size_t used = 0;
    EXPECT_EQ(lang::toUnsigned("  42xyz", &used), 42u);
    // The count includes the skipped leading blanks: two spaces and two digits make 4, and parsing
    // stops at 'x'.
    EXPECT_EQ(used, 4u);
    EXPECT_EQ(lang::toUnsigned("ff", nullptr, 16), 255u);
    // Base 0 takes the base from the prefix, so 0x means sixteen: 1 * 16 + 15 = 31.
    EXPECT_EQ(lang::toUnsigned("0x1F", nullptr, 0), 31u);
    EXPECT_EQ(lang::toUnsigned("18446744073709551615"), ULONG_MAX);
}

TEST(String, ToUnsignedFailures) {
    const auto message = [](auto call) -> std::string {
        try {
            call();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no exception";
    };
    EXPECT_THROW(lang::toUnsigned(""), std::invalid_argument);
    EXPECT_THROW(lang::toUnsigned("abc"), std::invalid_argument);
    EXPECT_EQ(message([] { lang::toUnsigned("abc"); }), "could not convert 'abc' to number");
    // One more than the largest 64-bit value, which the ULONG_MAX case of the previous test still
    // accepts.
    EXPECT_THROW(lang::toUnsigned("18446744073709551616"), std::out_of_range);
    EXPECT_EQ(message([] { lang::toUnsigned("99999999999999999999"); }),
              "data type cannot represent '99999999999999999999'");
}

TEST(String, StringPrintf) {
    EXPECT_EQ(lang::stringPrintf("%s=%d", "x", 7), "x=7");
    EXPECT_EQ(lang::stringPrintf("%s", ""), "");
    const std::string longText(1000, 'z');
    EXPECT_EQ(lang::stringPrintf("<%s>", longText.c_str()), "<" + longText + ">");
    EXPECT_EQ(lang::stringPrintf("%0300d", 1).size(), 300u);
    // A wide character the C locale cannot print is an encoding failure.
    EXPECT_EQ(lang::stringPrintf("ab%lsc", L"\u00e9"), "");
}

} // namespace
