/*
 * Checks the JSON value type through its public calls: construction, number conversion, moves,
 * object and array access, error messages, lookups that do not throw, parsing, copying and the
 * visitor walk. Each test builds its own values, so no state passes between them and their order
 * does not matter. Two helpers turn behaviour into text that can be compared whole: one returns
 * the message of an expected exception, the other logs the callbacks of a walk.
 */
#include "util/JSON.h"
#include "util/JSONWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using util::JSON;

namespace {

// E is named by the caller and F is deduced. An exception of another type is not caught here and
// reaches the test framework, which fails the test; if nothing is thrown, the failure is recorded
// and the empty result lets the test run on.
template <class E, class F> std::string messageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    ADD_FAILURE() << "no exception";
    return {};
}

TEST(JSON, ConstructionAndTypes) {
    EXPECT_EQ(JSON().getType(), JSON::Null);
    // 9 matches no type, so the constructor has to fall back to Null instead of storing it.
    EXPECT_EQ(JSON(static_cast<JSON::Type>(9)).getType(), JSON::Null);
    EXPECT_EQ(JSON(JSON::Number).getInt(), 0);
    EXPECT_EQ(JSON(JSON::Object).getObject().size(), 0u);
    EXPECT_TRUE(JSON(true).getBool());
    EXPECT_EQ(JSON("text").getString(), "text");
    EXPECT_EQ(JSON(42).getInt(), 42);
    EXPECT_EQ(JSON(uint8_t(7)).getDouble(), 7.0);

    std::string source = "moved";
    JSON fromRvalue(std::move(source));
    EXPECT_EQ(fromRvalue.getString(), "moved");

    JSON map = JSON::fromMap({{"b", "2"}, {"a", "1"}});
    EXPECT_EQ(map.toString(false), "{\"a\":\"1\",\"b\":\"2\"}");
}

TEST(JSON, NumbersHoldIntegerAndDouble) {
    // The integer side drops the fraction towards zero (2.7 gives 2, -2.7 gives -2), clamps to the
    // int64_t limits and reads NaN as 0. A bare cast of 1e30 or NaN would be undefined behaviour.
    EXPECT_EQ(JSON(2.7).getInt(), 2);
    EXPECT_DOUBLE_EQ(JSON(2.7).getDouble(), 2.7);
    EXPECT_EQ(JSON(-2.7).getInt(), -2);
    EXPECT_EQ(JSON(1e30).getInt(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(JSON(-1e30).getInt(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(JSON(std::nan("")).getInt(), 0);
    EXPECT_EQ(JSON(2.5f).getDouble(), 2.5);
}

TEST(JSON, MoveLeavesEmptySourceOfSameType) {
    JSON text("abc");
    JSON taken(std::move(text));
    // Reading a moved-from value is deliberate: a string or array source must keep its type and
    // become empty, while a number keeps its value.
    EXPECT_EQ(text.getType(), JSON::String);
    EXPECT_EQ(text.getString(), "");
    EXPECT_EQ(taken.getString(), "abc");

    JSON array(JSON::ArrayType{JSON(1), JSON(2)});
    JSON takenArray(std::move(array));
    EXPECT_EQ(array.getType(), JSON::Array);
    EXPECT_TRUE(array.getArray().empty());

    JSON number(5);
    JSON takenNumber(std::move(number));
    EXPECT_EQ(number.getInt(), 5);

    JSON a("x"), b(JSON::ArrayType{JSON(1)});
    a.swap(b);
    EXPECT_EQ(a.getType(), JSON::Array);
    EXPECT_EQ(b.getString(), "x");
}

TEST(JSON, ObjectAccess) {
    JSON value;
    // Indexing a Null value by key turns it into an Object and inserts the key with a Null member,
    // even though nothing is assigned.
    value["k"];
    ASSERT_EQ(value.getType(), JSON::Object);
    EXPECT_EQ(value.at("k").getType(), JSON::Null);

    JSON sorted;
    for (const char* key : {"b", "B", "a", "ab"})
        sorted[key] = 1;
    std::vector<std::string> keys;
    for (const auto& member : sorted.getObject())
        keys.push_back(member.key);
    // Order is by byte, not alphabet: 'B' (0x42) precedes 'a' (0x61), and a prefix precedes the
    // longer key.
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "ab", "b"}));

    JSON highBytes;
    highBytes["\xC3\xA9"] = 1;
    highBytes["z"] = 2;
    // Bytes must compare as unsigned: 0xC3 is 195, above 'z' at 122. As a signed char it would be
    // negative and sort first.
    EXPECT_EQ(highBytes.getObject().front().key, "z");

    EXPECT_TRUE(sorted.erase("ab"));
    EXPECT_FALSE(sorted.erase("ab"));
    EXPECT_EQ(sorted.getObject().size(), 3u);
    EXPECT_EQ(sorted.getObject()[1].key, "a");

    EXPECT_EQ(messageOf<JSON::KeyNotFound>([&] { sorted.at("nope"); }), "Key \"nope\" not found");
    EXPECT_FALSE(sorted.find("nope"));
    EXPECT_EQ(sorted.find("a")->getInt(), 1);
}

TEST(JSON, WrongTypeAccessThrowsBadTypeAndLeavesValue) {
    JSON flag(true);
    // Unlike Null, a Bool is not converted by indexing; the throw must leave it intact, as the
    // next check confirms.
    EXPECT_EQ(messageOf<JSON::BadType>([&] { flag["key"]; }), "Expected type: Object, got: Bool");
    EXPECT_TRUE(flag.getBool());
    EXPECT_EQ(messageOf<JSON::BadType>([&] { JSON(JSON::Array).erase("a"); }),
              "Expected type: Object, got: Array");
    EXPECT_EQ(messageOf<JSON::BadType>([&] { JSON("s").getInt(); }), "Expected type: Number, got: String");
    EXPECT_EQ(messageOf<JSON::BadType>([&] { (void)JSON(JSON::Object)[0]; }), "Expected type: Array, got: Object");
    EXPECT_STREQ(JSON::typeName(6), "(invalid)");
    EXPECT_THROW(JSON(1).at("a"), JSON::BadType);
}

TEST(JSON, FindsNeverThrow) {
    JSON value = JSON::parse(R"({"s":"text","b":true,"n":2.5,"a":[1],"o":{"x":1}})");
    EXPECT_EQ(*value.findString("s"), "text");
    EXPECT_TRUE(*value.findBool("b"));
    EXPECT_EQ(*value.findNumber("n"), 2.5);
    EXPECT_EQ(value.findArray("a")->getArray().size(), 1u);
    EXPECT_TRUE(value.findObject("o")->hasKey("x"));

    // A member of another type, a missing key and a value that is not an object all give the same
    // false result.
    EXPECT_FALSE(value.findString("n"));
    EXPECT_FALSE(value.findBool("s"));
    EXPECT_FALSE(value.findNumber("b"));
    EXPECT_FALSE(value.findArray("o"));
    EXPECT_FALSE(value.findObject("a"));
    EXPECT_FALSE(value.findString("missing"));

    JSON array(JSON::Array);
    EXPECT_FALSE(array.hasKey("a"));
    EXPECT_FALSE(array.find("a"));
    EXPECT_FALSE(array.findNumber("a"));
}

TEST(JSON, ArrayAccess) {
    JSON value;
    // Writing index 4 of a Null value makes an array of five, with Null in slots 0 to 3.
    value[4] = "last";
    EXPECT_EQ(value.getArray().size(), 5u);
    EXPECT_EQ(value.at(0).getType(), JSON::Null);
    EXPECT_TRUE(value.hasIndex(4));
    EXPECT_FALSE(value.hasIndex(5));
    EXPECT_FALSE(JSON(1).hasIndex(0));

    JSON three = JSON::parse("[1,2,3]");
    EXPECT_EQ(messageOf<JSON::IndexOutOfBounds>([&] { three.at(5); }), "Index 5 out of bounds, size: 3");
}

TEST(JSON, ParseFromEmptyIsNull) {
    JSON value(5);
    value.parseFrom("");
    EXPECT_EQ(value.getType(), JSON::Null);
    value.parseFrom("[true]");
    EXPECT_TRUE(value.at(0).getBool());
}

TEST(JSON, CopiesAreDeep) {
    JSON original = JSON::parse(R"({"a":[1,{"b":"c"}]})");
    JSON copy = original;
    // The write lands two containers down, so a copy sharing any level on that path would change
    // the original too.
    copy["a"][1]["b"] = "changed";
    EXPECT_EQ(original.at("a").at(1).at("b").getString(), "c");
    EXPECT_EQ(copy.at("a").at(1).at("b").getString(), "changed");
}

// Records the walk order.
class Recorder : public util::detail::JsonVisitor {
public:
    std::string log;
    void visitNull(const std::string& key) override { log += key + "=null "; }
    void visit(const std::string& key, bool) override { log += key + "=bool "; }
    void visit(const std::string& key, int64_t integer, double) override {
        log += key + "=" + std::to_string(integer) + " ";
    }
    void visit(const std::string& key, const std::string& value) override {
        log += key + "='" + value + "' ";
    }
    void beginObject(const std::string& key) override { log += key + "{ "; }
    void endObject() override { log += "} "; }
    void beginArray(const std::string& key) override { log += key + "[ "; }
    void endArray() override { log += "] "; }
};

TEST(JSON, AcceptWalksDepthFirstInKeyOrder) {
    Recorder recorder;
    JSON::parse(R"({"z":null,"a":[1,"s"],"m":{"t":true}})").accept(recorder);
    // The root and array elements have empty keys, hence the bare "{" and "=1"; members come in
    // key order, not in the order of the text.
    EXPECT_EQ(recorder.log, "{ a[ =1 ='s' ] m{ t=bool } z=null } ");
}

} // namespace
