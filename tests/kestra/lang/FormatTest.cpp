/*
 * Tests Format, which fills numbered placeholders in a pattern, and the exceptions built on it.
 * Table-driven cases cover the placeholder syntax, escapes and error messages, and a last test
 * compares number output with snprintf across awkward values. The exception tests show that the
 * text is made in the constructor, so a bad pattern fails there and what() merely returns a stored
 * buffer.
 */
#include "lang/Format.h"
#include "lang/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

using lang::Format;

namespace {

struct Case {
    const char* pattern;
    Format::Arg arg;
    const char* expected;
};

TEST(Format, FormatsArgumentsAndNumberPictures) {
    // The comma before the picture is optional. The integer forms cut towards zero (-3.9 gives
    // -3), and a picture is ignored for text. In "000.0" the 3 is a minimum width for the whole
    // number, sign included, so "-2.2" gets no padding. A backslash makes the next character
    // literal and vanishes at the end of the pattern; an unclosed brace at the very end stays as
    // text.
    const Case cases[] = {
        {"{0}", 2.5, "2.5"},
        {"{0,00}", 7, "07"},
        {"{0,0.00}", 3.14159, "3.14"},
        {"{0,#.##}", 3.14159, "3.14"},
        {"{0,x}", 255, "ff"},
        {"{0X}", 255, "FF"},
        {"{0,d}", -3.9, "-3"},
        {"{0i}", 42.7, "42"},
        {"{0,000.0}", -2.25, "-2.2"},
        {"{0,x}", "text", "text"},
        {"size {0} bytes", 1024u, "size 1024 bytes"},
        {"a\\{0}", 1, "a{0}"},
        {"a\\\\{0}", 1, "a\\1"},
        {"end {", 1, "end {"},
        {"end \\", 1, "end "},
        {"lone } brace {0}", "x", "lone } brace x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.pattern, c.arg).format(), c.expected) << c.pattern;
}

TEST(Format, SeveralArgumentsInAnyOrder) {
    // Read from the last argument to the first, the pieces are "d", "2.5", "1" and "a".
    EXPECT_EQ(Format("{3}{2}{1}{0}", "a", 1, 2.5, std::string("d")).format(), "d2.51a");
    // Subtracting 0 promotes the char to int, so the number 65 is formatted and not a letter.
    EXPECT_EQ(Format("{0}-{0}", 'A' - 0).format(), "65-65");
    EXPECT_EQ(Format("no args").format(), "no args");
    EXPECT_EQ(Format("{12}", 5, 6).format(), "6"); // one digit: argument 1 with the format "2"
}

TEST(Format, MalformedPatternsThrowWithPosition) {
    const std::pair<const char*, const char*> cases[] = {
        {"{0}", "Failed to format \"{0}\", invalid argument index at 1"},
        {"x{0", "Failed to format \"x{0\", '}' not found after 2"},
        {"{}", "Failed to format \"{}\", argument index not found at 1"},
        {"{a}", "Failed to format \"{a}\", digit expected at 1"},
    };
    // No arguments are passed, so even index 0 is invalid. Positions count from zero and name the
    // character after the opening brace: in "x{0" the brace is at 1, so the message says 2.
    for (const auto& [pattern, message] : cases) {
        try {
            Format(pattern).format();
            ADD_FAILURE() << pattern << " did not throw";
        } catch (const lang::FormatException& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

TEST(Format, LongTextComesBackWhole) {
    const std::string long_text(2000, 'z');
    EXPECT_EQ(Format("<{0}>", long_text).format(), "<" + long_text + ">");
}

TEST(Exception, FormatsOnceAtConstruction) {
    const lang::Exception e(Format("Failed to open {0} with errno {1}", "a.txt", 2));
    EXPECT_STREQ(e.what(), "Failed to open a.txt with errno 2");
    // The exception keeps the pattern and arguments beside the finished text, so a handler can
    // still read them one by one.
    EXPECT_EQ(e.getFormat().pattern(), "Failed to open {0} with errno {1}");
    EXPECT_EQ(e.getFormat().count(), 2);
    // The int 2 is read back as a double.
    EXPECT_EQ(e.getFormat().arg(1).number(), 2.0);
    EXPECT_EQ(e.what(), e.what()); // a plain accessor: the same buffer every time
}

TEST(Exception, PlainTextIsKeptVerbatim) {
    // A plain string is not treated as a pattern; otherwise the open brace and the backslash would
    // be interpreted.
    const lang::Exception e("unbalanced { and \\ survive");
    EXPECT_STREQ(e.what(), "unbalanced { and \\ survive");
    EXPECT_STREQ(lang::Exception().what(), "");
}

TEST(Exception, MalformedPatternThrowsFromTheConstructor) {
    EXPECT_THROW(lang::Exception(Format("{1}", 1)), lang::FormatException);
}

TEST(Exception, NestedKeepsTheExceptionBeingHandled) {
    try {
        try {
            throw lang::Exception("inner");
        } catch (...) {
            // Has to be called inside the handler, while "inner" is still the current exception
            // and can be captured.
            lang::throwNested(lang::FormatException("outer"));
        }
    } catch (const lang::FormatException& e) {
        EXPECT_STREQ(e.what(), "outer");
        // The thrown object is both a FormatException and a nested_exception, so the cast from one
        // base to the other succeeds.
        const auto* nested = dynamic_cast<const lang::nested_exception*>(&e);
        ASSERT_NE(nested, nullptr);
        try {
            nested->rethrow_nested();
        } catch (const lang::Exception& inner) {
            EXPECT_STREQ(inner.what(), "inner");
        }
    }
}

} // namespace

namespace {

// The number pictures print as the printf conversions they stand for, whatever path formats them.
TEST(Format, NumberTextsMatchPrintf) {
    // Includes negative zero, a value that rounds to it (-0.004), infinities, NaN and the smallest
    // positive double.
    const double values[] = {0.0,      -0.0,        1,        -1,        2.5, 3.14159, -2.25,
                             1e-7,     123456789.0, 1e300,    -1e300,    0.1, 1.0 / 3, -0.004,
                             999999.5, 1e15,        INFINITY, -INFINITY, NAN, 5e-324};
    const std::pair<const char*, const char*> pictures[] = {
        {"{0}", "%g"},        {"{0,.00}", "%.2f"},    {"{0,#.###}", "%.3f"},
        {"{0,00}", "%0*.*f"}, {"{0,0.00}", "%0*.*f"}, {"{0,00000000.000000000}", "%0*.*f"},
    };
    for (double value : values) {
        for (const auto& [pattern, conversion] : pictures) {
            // The longest text comes from -1e300, with 301 digits before the point, and fits
            // easily.
            char expected[1024];
            if (std::string(conversion) == "%0*.*f") {
                // Skips the leading "{0," and drops the closing brace, four characters in all:
                // "{0,0.00}" leaves "0.00".
                const std::string picture(pattern + 3, std::strlen(pattern) - 4);
                const size_t point = picture.find('.');
                // The width counts only the characters before the point, yet printf applies it to
                // the whole text. "0.00" gives width 1 and 2 decimals; "00" has no point and gives
                // width 2 and none.
                const int width = static_cast<int>(point == std::string::npos ? picture.size() : point);
                const int decimals =
                    point == std::string::npos ? 0 : static_cast<int>(picture.size() - point - 1);
                std::snprintf(expected, sizeof expected, conversion, width, decimals, value);
            } else {
                std::snprintf(expected, sizeof expected, conversion, value);
            }
            // Comparing text rather than numbers lets NaN match and tells -0 from 0.
            EXPECT_EQ(Format(pattern, value).format(), expected) << pattern << " with " << value;
        }
    }
}

} // namespace
