/*
 * Exercises JSON::parse on strings, byte ranges and streams, for values as well as errors. Helpers
 * turn a thrown ParseError into a value, so that its reason, line and excerpt can be compared with
 * tables of ErrorCase. Other tests move the same content to different offsets, nesting depths and
 * text ends, since the result must not depend on where a token falls. The last ones damage a
 * document and run the public conformance files, with the departures from the standard listed by
 * name.
 */
#include "util/JSON.h"

#include "io/ByteArrayInputStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using util::JSON;

namespace {

// One faulty text and the error it must give. Lines count from 1. The excerpt runs from the fault
// to the end of its line, without the line break and for at most 80 characters, or reads EOF when
// the text ran out.
struct ErrorCase {
    std::string text;
    const char* reason;
    uint64_t line;
    std::string input;
};

// A text that parses without an error marks the test as failed, and the empty error returned lets
// the caller's comparisons go on.
JSON::ParseError parseError(const std::string& text) {
    try {
        JSON::parse(text);
    } catch (const JSON::ParseError& e) {
        return e;
    }
    ADD_FAILURE() << "parsed: " << text;
    return JSON::ParseError("", 0, "");
}

// For parses that do not start from one string, such as those from a stream; it yields only the
// reason.
template <class F> std::string parseErrorOf(F&& f) {
    try {
        f();
    } catch (const JSON::ParseError& e) {
        return e.reason;
    }
    return "no error";
}

TEST(JSONParser, ScalarDocuments) {
    EXPECT_TRUE(JSON::parse("true").getBool());
    EXPECT_EQ(JSON::parse(" 42 ").getInt(), 42);
    EXPECT_EQ(JSON::parse("-7.5").getDouble(), -7.5);
    EXPECT_EQ(JSON::parse("\"s\"").getString(), "s");
    EXPECT_EQ(JSON::parse("null").getType(), JSON::Null);
}

TEST(JSONParser, Numbers) {
    // Leading zeros are accepted, as are a point without digits after it and, below, one without
    // digits before it.
    EXPECT_EQ(JSON::parse("007").getInt(), 7);
    EXPECT_EQ(JSON::parse("1e5").getDouble(), 100000.0);
    EXPECT_EQ(JSON::parse("1e5").getInt(), 100000);
    // getInt() on a decimal drops the fraction.
    EXPECT_EQ(JSON::parse("1.5").getInt(), 1);
    EXPECT_EQ(JSON::parse("9223372036854775807").getInt(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(JSON::parse("-9223372036854775808").getInt(), std::numeric_limits<int64_t>::min());
    // One more than int64_t can hold. The double is exactly 2 to the 63rd, while getInt() stops at
    // the maximum instead of wrapping round to a negative number.
    const JSON overflow = JSON::parse("9223372036854775808");
    EXPECT_EQ(overflow.getDouble(), 9223372036854775808.0);
    EXPECT_EQ(overflow.getInt(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(JSON::parse("-123456789012345678").getInt(), -123456789012345678);
    EXPECT_EQ(JSON::parse("1.").getDouble(), 1.0);
    EXPECT_EQ(JSON::parse("-.5").getDouble(), -0.5);
    // Numbers beyond the range of double are no errors: too large gives infinity, too small gives
    // zero.
    EXPECT_TRUE(std::isinf(JSON::parse("1e400").getDouble()));
    EXPECT_EQ(JSON::parse("[1e-400]").at(0).getDouble(), 0.0);
}

TEST(JSONParser, Strings) {
    // The backslash before the closing quote is itself escaped, so that quote does end the string.
    EXPECT_EQ(JSON::parse(R"("a\\")").getString(), "a\\");
    EXPECT_EQ(JSON::parse(R"("\u00e9")").getString(), "\xC3\xA9");
    // The two surrogates join into the single code point U+1F600, four bytes in UTF-8. A lone high
    // surrogate, as in the next check, is no error and comes out as the three bytes ED A0 BD.
    EXPECT_EQ(JSON::parse(R"("\uD83D\uDE00")").getString(), "\xF0\x9F\x98\x80");
    EXPECT_EQ(JSON::parse(R"("\uD83Dx")").getString(), "\xED\xA0\xBD"
                                                       "x");
    EXPECT_EQ(JSON::parse(R"("\"\/\b\f\n\r\t")").getString(), "\"/\b\f\n\r\t");
    // A control character, a byte that is not valid UTF-8 and a zero byte all pass through
    // unchanged.
    const std::string raw = std::string("\"\x01\xFF") + '\0' + "\"";
    EXPECT_EQ(JSON::parse(raw).getString(), std::string("\x01\xFF") + '\0');
    // Strings are scanned a word at a time: escapes and quotes at every place within and across words,
    // in a whole document and in an array.
    const std::string plain = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Offsets 0 to 17 go past two words of eight bytes, and the nine characters after the escape
    // reach into yet another.
    for (size_t at = 0; at <= 17; ++at) {
        const std::string head = plain.substr(0, at);
        for (const auto& [escaped, bytes] :
             std::vector<std::pair<std::string, std::string>>{{"", ""},
                                                              {"\\n", "\n"},
                                                              {"\\u00e9\\\"", "\xC3\xA9\""},
                                                              {"\\uD83D\\uDE00", "\xF0\x9F\x98\x80"}}) {
            const std::string text = "\"" + head + escaped + plain.substr(at, 9) + "\"";
            const std::string want = head + bytes + plain.substr(at, 9);
            EXPECT_EQ(JSON::parse(text).getString(), want) << text;
            // The second element is the one compared: it comes out right only if the end of the
            // first string was found correctly.
            EXPECT_EQ(JSON::parse("[" + text + "," + text + "]").at(size_t(1)).getString(), want) << text;
        }
    }
}

TEST(JSONParser, ObjectsAreSortedAndCounted) {
    const JSON value = JSON::parse(R"( { "b" : 1 , "a" : [ 1 , 2 , 3 ] , "c" : { } } )");
    ASSERT_EQ(value.getObject().size(), 3u);
    // Members are kept in key order, so a comes first although b stands first in the text.
    EXPECT_EQ(value.getObject()[0].key, "a");
    EXPECT_EQ(value.at("a").getArray().size(), 3u);
    EXPECT_EQ(value.at("b").getInt(), 1);
    EXPECT_TRUE(value.at("c").getObject().empty());
}

TEST(JSONParser, ErrorReasonsLinesAndExcerpts) {
    // The x stands at offset 9 with 91 characters after it, so the excerpt must be cut at 80.
    const std::string hundred = "[1,2,3,4,x" + std::string(90, '5') + "]";
    // The excerpt shows where a fault is placed. A repeated key is reported at its value, not at
    // the key; a missing comma or colon at the token found in its place. A number token runs on
    // over characters that cannot belong to it, so 1:2 is one bad number.
    const ErrorCase cases[] = {
        {"", "Unexpected EOF", 1, "EOF"},
        {"    ", "Unexpected EOF", 1, "EOF"},
        {"\n\n    ", "Unexpected EOF", 3, "EOF"},
        {"[1,[2]", "Unexpected EOF", 1, "EOF"},
        {"[1,2,]", "Unexpected closing brace", 1, "]"},
        {"[1 2]", "Expected ','", 1, "2]"},
        {"[,1]", "Unexpected delimiter ','", 1, ",1]"},
        {"[1}", "Mismatched closing brace/bracket", 1, "}"},
        {"{\"a\":}", "Unexpected closing brace", 1, "}"},
        {"{\"a\":1,\"a\":2}", "Duplicate key in JSON object", 1, "2}"},
        {"{\"b\":1,\"a\":2,\"b\":3}", "Duplicate key in JSON object", 1, "3}"},
        {"{1}", "Value missing key", 1, "1}"},
        {"{\"a\" 1}", "Expected ':'", 1, "1}"},
        {"{\"a\"", "Unexpected EOF", 1, "EOF"},
        {"[1] x", "Expecting EOF", 1, "x"},
        {"1 x", "Expected EOF", 1, "x"},
        {"[tru]", "Unknown identifier", 1, "tru]"},
        {"nul", "Unknown identifier", 1, "nul"},
        {"[truefalse]", "Expected ','", 1, "false]"},
        {"x", "Unexpected character", 1, "x"},
        {"\xEF\xBB\xBF[]", "Unexpected character", 1, "\xEF\xBB\xBF[]"},
        {"[\xC2\xA0]", "Unexpected character", 1, "\xC2\xA0]"},
        {"[\"abc]", "Unterminated string", 1, "\"abc]"},
        {"\"abc", "Unterminated string", 1, "\"abc"},
        {"[\"\\u12\"]", "Truncated escape sequence", 1, "\\u12\"]"},
        {"[\"\\x\"]", "Invalid escape sequence", 1, "\\x\"]"},
        {"[\"\\u12G4\"]", "Bad unicode codepoint", 1, "\\u12G4\"]"},
        {"[12abc]", "Bad integer number", 1, "12abc]"},
        {"[1.2.3]", "Bad floating-point number", 1, "1.2.3]"},
        {"{\"a\":1:2}", "Bad integer number", 1, "1:2}"},
        {"[-]", "Bad integer number", 1, "-]"},
        {"[+1]", "Unexpected character", 1, "+1]"},
        {"[1,\n2,\nx]", "Unexpected character", 3, "x]"},
        {"[1,\r\nx\r\n]", "Unexpected character", 2, "x"},
        {"[1,\n  x bad\nmore]", "Unexpected character", 2, "x bad"},
        {hundred, "Unexpected character", 1, hundred.substr(9, 80)},
    };
    for (const auto& c : cases) {
        const JSON::ParseError e = parseError(c.text);
        EXPECT_EQ(e.reason, c.reason) << c.text;
        EXPECT_EQ(e.line, c.line) << c.text;
        EXPECT_EQ(e.input, c.input) << c.text;
        // what() must be made up of the same three fields in exactly this wording.
        EXPECT_EQ(std::string(e.what()), std::string("Parsing JSON failed!\nReason: ") + c.reason +
                                             "\nInput: \"" + c.input + "\" on line " +
                                             std::to_string(c.line));
    }
}

// A repeated key is the fault when it comes first in the text, and only then.
TEST(JSONParser, FirstFaultInReadingOrder) {
    // The end of the text outranks earlier faults: an unclosed object reports Unexpected EOF
    // despite its repeated key, and [1,x,"abc] reports the unterminated string and not the x.
    // Among the rest the earliest wins, so an outer repeated key is reported before one inside its
    // value.
    const ErrorCase cases[] = {
        {"{\"b\":1,\"a\":2,\"b\":3,\"c\":[1 2]}", "Duplicate key in JSON object", 1, "3,\"c\":[1 2]}"},
        {"{\"b\":[1 2],\"a\":2,\"b\":3}", "Expected ','", 1, "2],\"a\":2,\"b\":3}"},
        {"{\"b\":1,\"b\":{\"y\":1,\"x\":2,\"y\":3}}", "Duplicate key in JSON object", 1,
         "{\"y\":1,\"x\":2,\"y\":3}}"},
        {"{\"a\":{\"y\":1,\"x\":2,\"y\":3},\"a\":1}", "Duplicate key in JSON object", 1, "3},\"a\":1}"},
        {"{\"b\":1,\"b\":2", "Unexpected EOF", 1, "EOF"},
        {"[1 2", "Unexpected EOF", 1, "EOF"},
        {"[1,x,\"abc]", "Unterminated string", 1, "\"abc]"},
    };
    for (const auto& c : cases) {
        const JSON::ParseError e = parseError(c.text);
        EXPECT_EQ(e.reason, c.reason) << c.text;
        EXPECT_EQ(e.line, c.line) << c.text;
        EXPECT_EQ(e.input, c.input) << c.text;
    }
}

TEST(JSONParser, MembersOfManyObjectsInMixedOrders) {
    // The same three keys come in changing orders, so an order learnt from one object must not be
    // applied blindly to the next.
    const JSON value =
        JSON::parse(R"([{"y":1,"x":2,"z":3},{"y":4,"x":5,"z":6},{"z":7,"x":8,"y":9},{"x":0,"":1}])");
    for (size_t i = 0; i < 3; ++i) {
        const JSON::ObjectType& members = value.at(i).getObject();
        ASSERT_EQ(members.size(), 3u);
        EXPECT_EQ(members[0].key + members[1].key + members[2].key, "xyz");
    }
    // Looking up y must find 9 here, although y was written last in this object and first in the
    // one before.
    EXPECT_EQ(value.at(size_t(2)).at("y").getInt(), 9);
    // The empty key is allowed and sorts before x.
    EXPECT_EQ(value.at(size_t(3)).getObject()[0].key, "");
}

// Shallow documents and deep ones are read by different means; both give the same values and the
// same errors, and short strings read whole wherever the text ends.
TEST(JSONParser, DocumentsReadAlikeAtEveryDepth) {
    const std::string inner =
        R"({"name":"sprite_1.png","x":-12,"s":0.625,"t":["a","b\n","\u00e9\ud83d\ude00"],)"
        R"("o":{"z":true,"a":null,"m":{}},"e":[],"long":"a text longer than a short string holds"})";
    // The object parsed without any nesting is the yardstick for every depth below.
    const std::string shallow = JSON::parse(inner).toString();
    // Depths crowd around 64. The object adds up to three levels of its own, so with 62 brackets
    // the innermost one is already at level 65.
    for (size_t depth : {1, 30, 62, 63, 64, 65, 66, 100, 300}) {
        const std::string text = std::string(depth, '[') + inner + std::string(depth, ']');
        const JSON value = JSON::parse(text);
        const JSON* at = &value;
        for (size_t i = 0; i < depth; ++i)
            at = &at->at(size_t(0));
        EXPECT_EQ(at->toString(), shallow) << depth;
        EXPECT_EQ(at->at("t").at(size_t(1)).getString(), "b\n") << depth;
        // Dropping only the last bracket leaves everything inside intact, so the sole fault is the
        // missing end.
        EXPECT_EQ(parseError(text.substr(0, text.size() - 1)).reason, "Unexpected EOF") << depth;
        EXPECT_EQ(parseError(std::string(depth, '[') + R"({"a":1,"a":2})" + std::string(depth, ']')).reason,
                  "Duplicate key in JSON object")
            << depth;
    }
    // Read from storage of exactly their size, where reading past the end shows.
    for (const char* tail : {R"("")", R"("a")", R"("abcdefghijklmn")", R"("abcdefghijklmno")", R"("\u00e9")"}) {
        const std::string text = std::string("[") + tail + "]";
        // A std::string keeps a zero byte behind its text, which could hide a read one past the
        // end; this array has nothing there.
        const std::unique_ptr<char[]> exact(new char[text.size()]);
        std::memcpy(exact.get(), text.data(), text.size());
        EXPECT_EQ(JSON::parse(exact.get(), exact.get() + text.size()).at(size_t(0)).toString(),
                  JSON::parse(tail).toString());
    }
}

TEST(JSONParser, EscapedKeys) {
    // Many escaped keys, so their decoded texts outlive each other while objects are open.
    std::string text = "[";
    for (int i = 0; i < 40; ++i)
        text += std::string(i ? "," : "") + R"({"\u0062\n":1,"a\"":{"\u00e9":2,"\t":3},"b":4})";
    text += "]";
    const JSON value = JSON::parse(text);
    ASSERT_EQ(value.getArray().size(), 40u);
    for (const JSON& element : value.getArray()) {
        const JSON::ObjectType& members = element.getObject();
        ASSERT_EQ(members.size(), 3u);
        EXPECT_EQ(members[0].key, "a\"");
        EXPECT_EQ(members[1].key, "b");
        EXPECT_EQ(members[2].key, "b\n");
        // The tab sorts before the bytes C3 A9, so keys compare as unsigned bytes; as signed ones
        // C3 would be negative and come first.
        EXPECT_EQ(members[0].value.getObject()[0].key, "\t");
        EXPECT_EQ(members[0].value.at("\xC3\xA9").getInt(), 2);
        EXPECT_EQ(element.at("b\n").getInt(), 1);
    }
    EXPECT_THROW(JSON::parse(R"({"a":1,"\u0061":2})"), JSON::ParseError);
    EXPECT_THROW(JSON::parse(R"({"\u0061":1,"b":0,"a":2})"), JSON::ParseError);
}

TEST(JSONParser, ShortDecimalsReadLikeLongOnes) {
    const JSON value = JSON::parse("[0.1,-2.5,123456.789,0.30000000000000004,-0.0,00.5,1.]");
    EXPECT_EQ(value.at(size_t(0)).getDouble(), 0.1);
    EXPECT_EQ(value.at(size_t(1)).getDouble(), -2.5);
    // Truncation goes towards zero: -2.5 gives -2, not -3.
    EXPECT_EQ(value.at(size_t(1)).getInt(), -2);
    EXPECT_EQ(value.at(size_t(2)).getDouble(), 123456.789);
    // The 17 digits name the double next to 0.3, so a conversion off in the last bit would fail.
    EXPECT_EQ(value.at(size_t(3)).getDouble(), 0.30000000000000004);
    // -0.0 equals 0.0 in a comparison, so only the sign bit shows that the minus was kept.
    EXPECT_TRUE(std::signbit(value.at(size_t(4)).getDouble()));
    EXPECT_EQ(value.at(size_t(5)).getDouble(), 0.5);
    EXPECT_EQ(value.at(size_t(6)).getDouble(), 1.0);
}

TEST(JSONParser, ParseOverByteRange) {
    const std::string text = "[1,2]trailing";
    // The range ends right after the closing bracket, so the text behind it must not count as
    // trailing input.
    EXPECT_EQ(JSON::parse(text.data(), text.data() + 5).getArray().size(), 2u);
}

TEST(JSONParser, ParseFromStream) {
    const std::string text = "{\"a\":[1]}";
    io::ByteArrayInputStream stream(text.data(), text.size());
    EXPECT_EQ(JSON::parse(stream).at("a").at(0).getInt(), 1);
    // A stream without data fails like an empty string.
    io::ByteArrayInputStream empty;
    EXPECT_EQ(parseErrorOf([&] { JSON::parse(empty); }), "Unexpected EOF");
}

TEST(JSONParser, DeepNestingNeedsNoRecursion) {
    // With one call per level, this many open brackets could exhaust the stack before the end of
    // the text was noticed.
    const std::string open(100000, '[');
    EXPECT_EQ(parseError(open).reason, "Unexpected EOF");
    std::string objects;
    // Each round opens an array and an object under an empty key, which makes 100000 levels of
    // both kinds in turn.
    for (int i = 0; i < 50000; ++i)
        objects += "[{\"\":";
    EXPECT_EQ(parseError(objects).reason, "Unexpected EOF");
    // Unlike the two above, this document is complete, so a value 5000 levels deep is really built
    // and destroyed again.
    const JSON deep = JSON::parse(std::string(5000, '[') + std::string(5000, ']'));
    EXPECT_EQ(deep.getType(), JSON::Array);
}

TEST(JSONParser, TruncatedAndCorruptedDocumentsFailCleanly) {
    const std::string document =
        JSON::parse(R"({"a":[1,2.5,"x\u00e9\n",true,null],"b":{"c":{}}})").toString(true);
    // Each shorter piece, the empty one included, lacks at least the closing brace, so none may
    // parse.
    for (size_t length = 0; length < document.size(); ++length) {
        const std::string cut = document.substr(0, length);
        EXPECT_THROW(JSON::parse(cut), JSON::ParseError) << cut;
    }
    for (size_t at = 0; at < document.size(); ++at) {
        // Some replacements still leave valid JSON, for example an x inside a string, so both
        // outcomes are accepted. Any exception other than ParseError escapes and fails the test.
        for (char junk : {'\0', '"', '\\', '}', ']', ',', ':', 'x'}) {
            std::string bad = document;
            bad[at] = junk;
            try {
                JSON::parse(bad);
            } catch (const JSON::ParseError&) {
            }
        }
    }
}

std::string readFile(const std::filesystem::path& path) {
    // Binary mode hands the bytes over unchanged, line ends included. A file that cannot be opened
    // gives an empty text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The public conformance suite: every valid text parses and every invalid one fails, except where the
// parser is deliberately lenient or strict.
TEST(JSONParser, ConformanceSuite) {
    const std::filesystem::path folder =
        std::filesystem::path(KESTRA_SOURCE_DIR) / "tests/fixtures/json-test-suite/test_parsing";
    // Valid for the suite but refused here, because a repeated key is an error to this parser.
    const std::set<std::string> rejectedValid = {
        "y_object_duplicated_key.json",
        "y_object_duplicated_key_and_value.json",
    };
    // Invalid for the suite but accepted here: leading zeros, a point without digits on one side,
    // and raw control characters inside strings.
    const std::set<std::string> acceptedInvalid = {
        "n_number_-01.json",
        "n_number_-2..json",
        "n_number_neg_int_starting_with_zero.json",
        "n_number_real_without_fractional_part.json",
        "n_number_2.e+3.json",
        "n_number_2.e-3.json",
        "n_number_2.e3.json",
        "n_number_0.e1.json",
        "n_number_neg_real_without_int_part.json",
        "n_number_with_leading_zero.json",
        "n_string_unescaped_ctrl_char.json",
        "n_string_unescaped_newline.json",
        "n_string_unescaped_tab.json",
    };
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const std::string text = readFile(entry.path());
        bool parsed = true;
        try {
            JSON::parse(text);
        } catch (const JSON::ParseError&) {
            parsed = false;
        }
        ++files;
        // The first letter of the file name gives the suite's verdict: y must parse and n must
        // fail, apart from the names listed above. Files with another letter may go either way, as
        // long as nothing but ParseError is thrown.
        if (name[0] == 'y') {
            EXPECT_EQ(parsed, !rejectedValid.count(name)) << name;
        } else if (name[0] == 'n') {
            EXPECT_EQ(parsed, acceptedInvalid.count(name) == 1) << name;
        }
    }
    // An empty or incomplete folder would otherwise pass without having tested anything.
    EXPECT_GT(files, 300u);
}

} // namespace
