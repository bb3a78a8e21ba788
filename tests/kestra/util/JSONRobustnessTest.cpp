#include "util/JSON.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define JSON_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define JSON_TEST_ASAN 1
#endif
#endif
#ifdef JSON_TEST_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

using util::JSON;

namespace {

TEST(JSONRobustness, MoveAssignFromOwnElement) {
    JSON value = JSON::parse(R"([{"a":[1,2,3]},"x"])");
    value = std::move(value.getArray()[0]);
    ASSERT_EQ(value.getType(), JSON::Object);
    EXPECT_EQ(value.at("a").at(size_t(2)).getInt(), 3);
    JSON member = JSON::parse(R"({"k":{"s":"a long string that does not fit in place"}})");
    member = std::move(member["k"]);
    EXPECT_EQ(member.at("s").getString(), "a long string that does not fit in place");
}

// Arrays and objects in turn, nested depth times, with a number at the bottom.
std::string nestedText(size_t depth) {
    std::string text;
    for (size_t i = 0; i < depth; ++i)
        text += i % 2 ? "{\"k\":" : "[";
    text += '7';
    for (size_t i = depth; i-- > 0;)
        text += i % 2 ? '}' : ']';
    return text;
}

// Counts what a walk delivers.
struct WalkCounter : util::detail::JsonVisitor {
    size_t open = 0, deepest = 0, closed = 0, numbers = 0;
    void visitNull(const std::string&) override {}
    void visit(const std::string&, bool) override {}
    void visit(const std::string&, int64_t, double) override { ++numbers; }
    void visit(const std::string&, const std::string&) override {}
    void beginObject(const std::string& key) override { begin(key); }
    void endObject() override { ++closed; }
    void beginArray(const std::string& key) override { begin(key); }
    void endArray() override { ++closed; }
    // Every array but the root is a member "k"; every object an element.
    void begin(const std::string& key) {
        if (key != (open % 2 == 0 && open > 0 ? "k" : "")) ++wrongKeys;
        deepest = std::max(deepest, ++open - closed);
    }
    size_t wrongKeys = 0;
};

// Walking, writing, copying and freeing take no stack per level, so whatever the parser reads is usable.
TEST(JSONRobustness, AnyDepthTheParserReadsIsWalkedWrittenCopiedAndFreed) {
    for (size_t depth : {200000u, 1000000u}) {
        const std::string text = nestedText(depth);
        JSON value = JSON::parse(text);
        EXPECT_EQ(value.toString(false), text) << depth;
        WalkCounter counter;
        value.accept(counter);
        EXPECT_EQ(counter.open, depth);
        EXPECT_EQ(counter.wrongKeys, 0u);
        EXPECT_EQ(counter.closed, depth);
        EXPECT_EQ(counter.deepest, depth);
        EXPECT_EQ(counter.numbers, 1u);
        JSON copy = value;
        value = JSON();
        EXPECT_EQ(copy.toString(false), text) << depth;
        JSON assigned;
        assigned = copy;
        copy = JSON(JSON::Array);
        EXPECT_EQ(assigned.toString(false).size(), text.size());
    }
    // A failed parse frees what it had built.
    EXPECT_THROW(JSON::parse(nestedText(1000000) + ","), JSON::ParseError);
}

// The parser keeps its staging lists per thread: values built on one thread may be freed on another,
// and each thread goes on parsing its own.
TEST(JSONRobustness, ValuesBuiltOnOneThreadAreFreedOnAnother) {
    const std::string text = R"({"a":[1,2,{"b":"a string too long to be held in place"}],"c":{"d":[[],{}]}})";
    std::vector<JSON> built;
    std::thread builder([&] {
        for (int i = 0; i < 2000; ++i)
            built.push_back(JSON::parse(text));
    });
    builder.join();
    std::thread dropper([&] {
        built.clear();
        for (int i = 0; i < 2000; ++i)
            EXPECT_EQ(JSON::parse(text).toString(), text);
    });
    dropper.join();
    for (int i = 0; i < 2000; ++i)
        EXPECT_EQ(JSON(JSON::parse(text)).toString(), text);
}

// Container storage freed into a thread's cache of blocks comes back whole for the next document,
// of any size, and a value freed after its thread's cache has closed goes back to the heap (a block
// kept then would be reported as a leak).
TEST(JSONRobustness, FreedContainerStorageIsReusedWhole) {
    std::string text = "[";
    for (int size = 0; size < 80; ++size) {
        text += size ? ",[" : "[";
        for (int i = 0; i < size; ++i)
            text += (i ? ",\"" : "\"") + std::string(static_cast<size_t>(i % 20), 'x') + "\"";
        text += "],{";
        for (int i = 0; i < size; ++i)
            text += (i ? ",\"k" : "\"k") + std::to_string(1000 + i) + "\":" + std::to_string(i);
        text += "}";
    }
    text += "]";
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(JSON::parse(text).toString(), text);
    std::thread late([&] {
        static thread_local JSON kept;
        kept = JSON::parse(text);
        EXPECT_EQ(JSON::parse(text).toString(), text);
    });
    late.join();
}

#ifdef JSON_TEST_ASAN
// Blocks kept for reuse are poisoned past their first word: a use after free is still reported, and a
// leak check made while many blocks are kept finds them all.
TEST(JSONRobustness, KeptBlocksAreFencedOffAndReachable) {
    JSON value = JSON::parse("[1,2,3]");
    const JSON* storage = value.getArray().data();
    value = JSON();
    EXPECT_TRUE(__asan_address_is_poisoned(storage + 1));
    EXPECT_TRUE(__asan_address_is_poisoned(storage + 2));
    JSON::parse(std::string(20000, '[') + std::string(20000, ']'));
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}
#endif

// The reading of a number token by the plain rules: strtod for floating tokens, 64-bit wrap-around
// accumulation for integer ones.
JSON::NumberValue expectedNumber(const std::string& token) {
    const bool floating = token.find_first_of(".eE", 1) != std::string::npos;
    const bool minus = token[0] == '-';
    const std::string digits = token.substr(minus ? 1 : 0);
    const char* limit = minus ? "9223372036854775808" : "9223372036854775807";
    if (!floating && (digits.size() < 19 || (digits.size() == 19 && digits <= limit))) {
        uint64_t value = 0;
        for (char c : digits)
            value = value * 10 + static_cast<uint64_t>(c - '0');
        return JSON::NumberValue::fromInteger(static_cast<int64_t>(minus ? 0 - value : value));
    }
    return JSON::NumberValue::fromReal(std::strtod(token.c_str(), nullptr));
}

TEST(JSONRobustness, NumbersReadLikeStrtod) {
    std::mt19937 random(4);
    const auto digits = [&random](size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i)
            text += static_cast<char>('0' + random() % 10);
        return text;
    };
    for (int i = 0; i < 4000; ++i) {
        std::string token = random() % 2 ? "-" : "";
        token += digits(1 + random() % 20);
        if (random() % 2) token.append(".").append(digits(1 + random() % 18));
        if (random() % 4 == 0)
            token.append(random() % 2 ? "e" : "E")
                .append(random() % 2 ? "-" : "")
                .append(digits(1 + random() % 3));
        const JSON::NumberValue want = expectedNumber(token);
        // Alone, at the end of the text and with more text after it (short numbers are read a word
        // at a time where the text goes on for one).
        for (const std::string& text : {token, "[" + token + "]", "{\"k\":" + token + "}", "[" + token + ",0,0,0,0]"}) {
            const JSON parsed = JSON::parse(text);
            const JSON& number = parsed.getType() == JSON::Array    ? parsed.at(size_t(0))
                                 : parsed.getType() == JSON::Object ? parsed.at("k")
                                                                    : parsed;
            EXPECT_EQ(number.getInt(), want.integer) << text;
            const double real = number.getDouble();
            EXPECT_EQ(std::memcmp(&real, &want.real, sizeof real), 0)
                << text << " " << real << " " << want.real;
        }
    }
}

TEST(JSONRobustness, WrittenDocumentsReadBack) {
    std::mt19937 random(7);
    const char* const pieces[] = {"a", "\"", "\\", "\n", "\x01", "\xC3\xA9", "\xF0\x9F\x98\x80", "/", ""};
    const auto text = [&] {
        std::string out;
        for (unsigned n = random() % 4; n > 0; --n)
            out += pieces[random() % std::size(pieces)];
        return out;
    };
    std::function<JSON(int)> make = [&](int depth) -> JSON {
        switch (depth > 3 ? random() % 4 : random() % 6) {
        case 0:
            return JSON();
        case 1:
            return JSON(random() % 2 == 0);
        case 2:
            return JSON(static_cast<int64_t>(random()) * (random() % 2 ? -1 : 1) << (random() % 32));
        case 3:
            return JSON(text());
        case 4: {
            JSON array(JSON::Array);
            for (unsigned n = random() % 4; n > 0; --n)
                array.getArray().push_back(make(depth + 1));
            return array;
        }
        default: {
            JSON object(JSON::Object);
            for (unsigned n = random() % 4; n > 0; --n)
                object[text()] = make(depth + 1);
            return object;
        }
        }
    };
    for (int i = 0; i < 300; ++i) {
        const JSON value = make(0);
        for (bool pretty : {false, true}) {
            const std::string written = value.toString(pretty);
            EXPECT_EQ(JSON::parse(written).toString(pretty), written);
        }
    }
}

} // namespace
