/*
 * Compares the exact text the JSON writer produces, covering layout, number formatting and string
 * escaping. A test builds a util::JSON value and hands it to write, which makes a new writer, lets
 * the value visit it and returns the collected string, so nothing carries over between checks.
 */
#include "native/JSONWriterOverload.h"

#include "util/JSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

std::string write(const util::JSON& value, bool pretty = false, int precision = 16) {
    game::JSONWriterOverload writer(pretty);
    writer.setPrecision(precision);
    value.accept(writer);
    return writer.getString();
}

TEST(JSONWriterOverloadTest, CompactAndPrettyLayouts) {
    util::JSON value;
    value["a"] = 1;
    value["b"][0] = true;
    EXPECT_EQ(write(value), "{\"a\":1,\"b\":[true]}");
    EXPECT_EQ(write(value, true), "{\n\t\"a\": 1,\n\t\"b\": [\n\t\ttrue\n\t]\n}");
    // An empty pretty object still gets the indented line for a first member, so a lone tab stands
    // between the braces.
    EXPECT_EQ(write(util::JSON(util::JSON::Object), true), "{\n\t\n}");
}

TEST(JSONWriterOverloadTest, NumberRules) {
    const double inf = std::numeric_limits<double>::infinity();
    // JSON has no NaN or infinity: NaN comes out as 0, and an infinity as the largest double of
    // its sign with 16 digits, although the case asks for 6.
    const struct {
        double value;
        int precision;
        const char* text;
    } cases[] = {
        {2.5, 16, "2.5"},
        {1.0 / 3, 16, "0.3333333333333333"},
        {1.0 / 3, 6, "0.333333"},
        {1e20, 16, "1e+20"},
        {-42, 3, "-42"},
        {std::nan(""), 16, "0"},
        {inf, 6, "1.797693134862316e+308"},
        {-inf, 6, "-1.797693134862316e+308"},
        // Negative precision is printf's default; precision past what a double holds shows it exactly.
        {1.0 / 3, -1, "0.333333"},
        {0.5, 100000, "0.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(write(util::JSON(c.value), false, c.precision), c.text) << c.value << " at " << c.precision;
}

TEST(JSONWriterOverloadTest, StringsAndKeysAreEscaped) {
    EXPECT_EQ(write(util::JSON("\t\"\xC3\xA9/")), "\"\\t\\\"\\u00E9/\"");
    EXPECT_EQ(write(util::JSON("\xF0\x9F\x98\x80")), "\"\\uD83D\\uDE00\"");
    util::JSON value;
    value[""] = 1;
    value["q\"\n"] = 2;
    EXPECT_EQ(write(value), "{\"\":1,\"q\\\"\\n\":2}");
    util::JSON array;
    array[0] = "x";
    EXPECT_EQ(write(array), "[\"x\"]");
}

} // namespace
