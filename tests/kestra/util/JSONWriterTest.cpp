#include "util/JSONWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using util::JSON;

namespace {

TEST(JSONWriter, CompactAndPrettyLayout) {
    JSON value;
    value["b"] = JSON(JSON::ArrayType{JSON(1), JSON(2)});
    value["a"] = 1;
    EXPECT_EQ(value.toString(false), "{\"a\":1,\"b\":[1,2]}");
    EXPECT_EQ(value.toString(true), "{\n\t\"a\": 1,\n\t\"b\": [\n\t\t1,\n\t\t2\n\t]\n}");
    EXPECT_EQ(JSON(JSON::Object).toString(false), "{}");
    EXPECT_EQ(JSON(JSON::Object).toString(true), "{\n\t\n}");
    EXPECT_EQ(JSON::parse("[[]]").toString(true), "[\n\t[\n\t\t\n\t]\n]");
    EXPECT_EQ(JSON().toString(false), "null");
    EXPECT_EQ(JSON(false).toString(false), "false");
}

TEST(JSONWriter, NumberText) {
    const struct {
        JSON value;
        const char* text;
    } cases[] = {
        {JSON(3), "3"},
        {JSON(2.5), "2.5"},
        {JSON(0.1), "0.1"},
        {JSON(1e20), "1e+20"},
        {JSON(1e19), "1e+19"},
        {JSON(-0.5), "-0.5"},
        {JSON(-3.0), "-3"},
        {JSON(1e16), "10000000000000000"},
        {JSON(0.0001), "0.0001"},
        {JSON(0.00001), "1e-05"},
        {JSON(123456789.125), "123456789.125"},
        {JSON(std::nan("")), "0"},
        {JSON(std::numeric_limits<double>::infinity()), "1.797693134862316e+308"},
        {JSON(-std::numeric_limits<double>::infinity()), "-1.797693134862316e+308"},
        {JSON(int64_t(9007199254740993)), "9007199254740993"},
        {JSON(std::numeric_limits<int64_t>::min()), "-9.223372036854776e+18"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.toString(false), c.text);
    // An infinity is written beyond the largest double, so it reads back as infinity.
    EXPECT_TRUE(std::isinf(JSON::parse("1.797693134862316e+308").getDouble()));
}

// Fractional numbers read as printf's "%.<precision>g" writes them, whichever way the writer gets there:
// short binary fractions (exact in a few decimal places), the neighbours of those, decimal fractions
// that binary cannot hold, the edges of plain notation and random bit patterns.
TEST(JSONWriter, FractionsAreWrittenAsPrintfWrites) {
    std::vector<double> values = {0.5,
                                  1.125,
                                  -3.75,
                                  0.0625,
                                  9.3,
                                  0.1,
                                  0.30000000000000004,
                                  1e-4,
                                  1.5e-4,
                                  9.5e-5,
                                  2.5e-5,
                                  0.0001220703125,
                                  1e15 + 0.5,
                                  4503599627370495.5,
                                  0.3,
                                  5e-324,
                                  2.2250738585072014e-308};
    std::mt19937_64 random(11);
    for (int i = 0; i < 20000; ++i) {
        // m / 2^k, exact in k decimal places, and the double next to it.
        const double dyadic =
            std::ldexp(static_cast<double>(random() % 100000000), -static_cast<int>(random() % 30));
        values.push_back(i % 2 ? dyadic : -dyadic);
        values.push_back(std::nextafter(dyadic, 1e300));
        uint64_t bits = random();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        if (std::isfinite(any)) values.push_back(any);
    }
    for (int precision : {16, 6, 3, 17}) {
        util::JSONWriter writer(false);
        writer.setPrecision(precision);
        std::string expected;
        char text[64];
        writer.beginArray("");
        for (double value : values) {
            if (value == std::trunc(value) && std::fabs(value) < 9223372036854775808.0) continue;
            writer.visit("", JSON::NumberValue::fromReal(value).integer, value);
            std::snprintf(text, sizeof text, "%.*g", precision, value);
            expected.append(expected.empty() ? "[" : ",").append(text);
        }
        writer.endArray();
        EXPECT_EQ(writer.getText(), expected + "]") << precision;
    }
}

TEST(JSONWriter, StringEscapes) {
    EXPECT_EQ(JSON("\t\"\xC3\xA9").toString(false), "\"\\t\\\"\\u00E9\"");
    EXPECT_EQ(JSON("\x7F/").toString(false), "\"\\u007F/\"");
    EXPECT_EQ(JSON("\b\f\n\r\\\x01").toString(false), "\"\\b\\f\\n\\r\\\\\\u0001\"");
    EXPECT_EQ(JSON("\xF0\x9F\x98\x80").toString(false), "\"\\uD83D\\uDE00\"");
}

// Every length of plain text and of the text between escapes is written whole; a writer's text read
// before it is done holds what was written, and nothing more.
TEST(JSONWriter, PlainRunsOfEveryLength) {
    util::JSONWriter writer(false);
    writer.beginArray("");
    std::string expected = "[";
    for (size_t length = 0; length < 40; ++length) {
        std::string plain;
        for (size_t i = 0; i < length; ++i)
            plain += static_cast<char>('a' + i % 26);
        writer.visit("", plain + "\n" + plain);
        expected += (length ? ",\"" : "\"") + plain + "\\n" + plain + "\"";
        EXPECT_EQ(writer.getText(), expected);
    }
    writer.endArray();
    EXPECT_EQ(std::move(writer).getText(), expected + "]");
}

// Bytes that are not well-formed UTF-8 have no escape that reads back as them, so they are written
// as they stand; every well-formed character is still escaped as before.
TEST(JSONWriter, BytesOutsideUTF8StandForThemselves) {
    const struct {
        std::string value;
        std::string text;
    } cases[] = {
        {"a\x80"
         "b",
         "\"a\x80"
         "b\""},
        {"\xFF\xC3\xA9", "\"\xFF\\u00E9\""},
        {"\xC3"
         "A",
         "\"\xC3"
         "A\""},
        {"\xED\xA0\x80", "\"\xED\xA0\x80\""},
        {"\xE2\x82\xAC\xE2\x82", "\"\\u20AC\xE2\x82\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JSON(c.value).toString(false), c.text);
}

TEST(JSONWriter, AnyByteStringReadsBackExactly) {
    const std::string strings[] = {
        std::string(),
        std::string("\0", 1),
        std::string("a\0b\0", 4),
        "\x01\x1F\x7F\b\f\n\r\t\"\\/",
        "\xFF",
        "\x80\xBF",
        "\xC0\x80",                             // overlong NUL
        "\xE0\x80\xAF",                         // overlong slash
        "\xED\xA0\x80",                         // lone high surrogate
        "\xED\xB0\x80",                         // lone low surrogate
        "\xED\xA0\xBD\xED\xB8\x80",             // a surrogate pair, each half as UTF-8
        "\xF4\x90\x80\x80",                     // past U+10FFFF
        "\xF0\x9F\x98",                         // truncated
        "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", // well-formed
        "x\xC3\"\xE2\\",
        "\xF8\x88\x80\x80\x80",
    };
    JSON object(JSON::Object);
    JSON array(JSON::Array);
    for (const std::string& s : strings) {
        object[s] = s;
        array.getArray().emplace_back(s);
    }
    ASSERT_EQ(object.getObject().size(), std::size(strings));
    for (bool pretty : {false, true}) {
        for (const JSON* value : {&object, &array}) {
            const std::string text = value->toString(pretty);
            JSON again;
            ASSERT_NO_THROW(again = JSON::parse(text)) << text;
            ASSERT_EQ(again.getType(), value->getType());
            for (size_t i = 0; i < std::size(strings); ++i) {
                const std::string& s = strings[i];
                if (value == &object)
                    EXPECT_EQ(again.at(s).getString(), s) << i;
                else
                    EXPECT_EQ(again.at(i).getString(), s) << i;
            }
        }
    }
    // The fuzzer's document: the second key used to vanish and repeat the first.
    const JSON fuzzed = JSON::parse("{\"\":\"\",\"\xFF\":\"\"}");
    EXPECT_EQ(JSON::parse(fuzzed.toString(false)).toString(false), fuzzed.toString(false));
}

TEST(JSONWriter, KeysAreEscapedLikeValues) {
    JSON value;
    value["say \"hi\"\n"] = 1;
    const std::string text = value.toString(false);
    EXPECT_EQ(text, "{\"say \\\"hi\\\"\\n\":1}");
    EXPECT_TRUE(JSON::parse(text).hasKey("say \"hi\"\n"));
}

TEST(JSONWriter, RoundTripOfNestedDocument) {
    const std::string text =
        R"({"arr":[1,-2.5,"x",true,false,null,{"deep":[[],{}]}],"big":9223372036854775807,)"
        R"("neg":-9223372036854775808,"s":"\u00e9\ud83d\ude00\\"})";
    const JSON value = JSON::parse(text);
    for (bool pretty : {false, true}) {
        const JSON again = JSON::parse(value.toString(pretty));
        EXPECT_EQ(again.toString(false), value.toString(false));
    }
    EXPECT_EQ(value.at("big").getInt(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(JSON::parse(value.toString(false)).at("neg").getInt(), std::numeric_limits<int64_t>::min());
}

// A thread's writers share one kept buffer, one writer at a time: a short text written after a long
// one, writers open at once and writers on a thread that ends each write exactly their own text.
TEST(JSONWriter, WritersOneAfterAnotherAndAtOnceWriteTheirOwnTexts) {
    const auto text = [](size_t length) {
        util::JSONWriter writer(false);
        writer.visit("", std::string(length, 'x'));
        return std::move(writer).getText();
    };
    const auto quoted = [](size_t length) { return std::string("\"").append(length, 'x').append("\""); };
    for (size_t length : {100000, 3, 0, 5000000, 7})
        EXPECT_EQ(text(length), quoted(length)) << length;
    util::JSONWriter outer(false);
    outer.beginArray("");
    outer.visit("", std::string("outer"));
    EXPECT_EQ(text(20), quoted(20));
    outer.endArray();
    EXPECT_EQ(std::move(outer).getText(), "[\"outer\"]");
    std::string fromThread;
    std::thread([&] { fromThread = text(300); }).join();
    EXPECT_EQ(fromThread, quoted(300));
}

TEST(JSONWriter, DrivenByHand) {
    util::JSONWriter writer(false);
    writer.beginArray("");
    writer.visit("", int64_t(1), 1.0);
    writer.visit("named", true);
    writer.endArray();
    EXPECT_EQ(writer.getText(), "[1,\"named\":true]");
}

} // namespace
