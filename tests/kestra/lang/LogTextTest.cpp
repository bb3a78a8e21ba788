/*
 * Checks how printable turns outside text into a bounded line: control bytes, backslashes and
 * bytes above ASCII become four-character \xNN escapes, and the limit counts characters after
 * escaping, the mark included.
 */
#include "lang/LogText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LogText, OutsideTextIsEscapedAndCutWithinItsLimit) {
    const struct {
        std::string text;
        size_t limit;
        std::string shown;
    } cases[] = {
        {"plain/name.bin", 100, "plain/name.bin"},
        {"", 10, ""},
        {"a\nb\\c", 100, "a\\x0ab\\x5cc"},
        {std::string("\x00\x7f\xc3\xa9", 4), 100, "\\x00\\x7f\\xc3\\xa9"},
        // Exactly the limit: whole; one byte over: cut with the mark.
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abc..."},
        // Never inside an escape.
        {"ab\ncdef", 7, "ab..."},
        {"abc\n", 7, "abc\\x0a"},
        {"abcd\n", 7, "abcd..."},
        {"abcdef", 2, "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string shown = lang::log::printable(c.text, c.limit);
        EXPECT_EQ(shown, c.shown);
        EXPECT_LE(shown.size(), c.limit);
    }
    // Each newline becomes four characters, so 24 escapes and the three dots make 96 + 3 = 99; a
    // 25th escape would need 103.
    EXPECT_EQ(lang::log::printable(std::string(300, '\n'), 100).size(), 99u);
}

} // namespace
