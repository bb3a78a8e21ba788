/*
 * Converts between Lua tables and JSON text and checks both directions. For export, a script puts
 * a table in a global, a JSONExporter visits it and its text is compared; for import, text is
 * parsed first and the parsed document then visits a JSONImporter bound to a target table. The
 * tests fix the written form, the handling of null, odd keys and broken text, and the depth beyond
 * which walks give up. Several end by checking that the Lua stack is empty again.
 */
#include "util/JSON.h"
#include "LuaFixture.h"
#include "io/ByteArrayOutputStream.h"
#include "lua/JSONExporter.h"
#include "lua/JSONImporter.h"

#include <gmock/gmock.h>

#include <string>

namespace {

class JSONTest : public LuaFixture {
protected:
    std::string exported(const std::string& expression) {
        run("value = " + expression);
        lua::JSONExporter exporter;
        state.getGlobals()->getTable("value").accept(exporter);
        return exporter.getText();
    }
    // before is Lua source for the starting content, so a test can see what an import removes or
    // leaves alone. The returned handle stays on its table when a later call assigns a new one to
    // target.
    lua::LuaTable imported(const std::string& json, const std::string& before = "{}") {
        run("target = " + before);
        lua::LuaTable target = state.getGlobals()->getTable("target");
        lua::JSONImporter importer(target);
        util::JSON::parse(json).accept(importer);
        return target;
    }
};

TEST_F(JSONTest, ExportsTables) {
    // An empty table becomes an object, as nothing marks it as an array. Keys 1 and 5 close up to
    // two elements, the function and _G entries are dropped, and infinity turns into null.
    const struct {
        const char* table;
        const char* json;
    } cases[] = {
        {"{}", "{}"},
        {"{1, 2, 3}", "[1,2,3]"},
        {"{a = true}", "{\"a\":true}"},
        {"{b = {}}", "{\"b\":{}}"},
        {"{0.1, 3, 1e20}", "[0.1,3,1e+20]"},
        {"{'a/b', '\\1', '\\195\\169'}", "[\"a\\/b\",\"\\u0001\",\"\xc3\xa9\"]"},
        {"{_G = _G, f = print, x = 1}", "{\"x\":1}"},
        {"{[1] = 'a', [5] = 'b'}", "[\"a\",\"b\"]"},
        {"{{1}, {}}", "[[1],{}]"},
        {"{1/0}", "[null]"},
        {"{'\\8\\9\\10\\12\\13\"\\\\'}", "[\"\\b\\t\\n\\f\\r\\\"\\\\\"]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exported(c.table), c.json) << c.table;
    }
    // Lua gives no fixed order for the keys a and n, so the export is not compared as text: both
    // sides are parsed and printed again first.
    EXPECT_EQ(util::JSON::parse(exported("{a = {1, 2, {b = 'x'}}, n = -2.5}")).toString(),
              util::JSON::parse("{\"a\":[1,2,{\"b\":\"x\"}],\"n\":-2.5}").toString());
}

TEST_F(JSONTest, KeysAreExportedWhole) {
    EXPECT_EQ(exported("{['a\\0b'] = true}"), "{\"a\\u0000b\":true}");
    EXPECT_EQ(exported("{['\\0'] = {}}"), "{\"\\u0000\":{}}");
    // Cut at the NUL, the two keys would be one, which the parser refuses.
    util::JSON back = util::JSON::parse(exported("{['a\\0b'] = 1, a = 2, ['a\\0c'] = {3}}"));
    // The length 3 is needed: from the pointer alone the string would end at the NUL and look up
    // "a" instead.
    EXPECT_EQ(back.at(std::string("a\0b", 3)).toString(), "1");
    EXPECT_EQ(back.at("a").toString(), "2");
    EXPECT_EQ(back.at(std::string("a\0c", 3)).toString(), "[3]");
}

TEST_F(JSONTest, ExportOfSelfContainingTableFails) {
    run("c = {} c.c = c");
    lua::JSONExporter exporter;
    EXPECT_THROW(state.getGlobals()->getTable("c").accept(exporter), lua::LuaException);
}

TEST_F(JSONTest, ImportsIntoTable) {
    lua::LuaTable array = imported("[10, null, 30, {\"k\": \"v\"}, [true]]");
    state.getGlobals()->set("a", array);
    run("assert(a[1] == 10 and a[2] == nil and a[3] == 30 and a[4].k == 'v' and a[5][1] == true)");
    // The null removes the x that was there, y is not named and stays, and the key "1" remains a
    // string, so o[1] is nil.
    lua::LuaTable object = imported("{\"x\": null, \"1\": \"one\", \"s\": \"a\\u0000b\"}", "{x = 5, y = 6}");
    state.getGlobals()->set("o", object);
    run("assert(o.x == nil and o.y == 6 and o['1'] == 'one' and o[1] == nil and o.s == 'a\\0b')");
    // A bare number has no key to be stored under, so the import passes and leaves the table
    // empty.
    EXPECT_EQ(imported("5").getSize(), 0);
    EXPECT_EQ(state.getTop(), 0);
}

TEST_F(JSONTest, BrokenDocumentsImportNothing) {
    const char* const cases[] = {
        "",      "{",          "[1, 2",  "{\"a\": ",    "{\"a\" 1}",
        "[1,]",  "{\"a\":1,}", "\"open", "[\"\\u12\"]", "{\"a\":1}}",
        "[1] x", "nul",        "tru",    "{a: 1}",      "{\"a\":1,\"a\":2}",
        "\xff",  "[1e]",
    };
    for (const char* json : cases) {
        run("target = {kept = 1}");
        lua::LuaTable target = state.getGlobals()->getTable("target");
        lua::JSONImporter importer(target);
        // parse throws before there is a document to visit the importer, which is why the table
        // keeps its one entry.
        EXPECT_THROW(util::JSON::parse(json).accept(importer), util::JSON::ParseError) << json;
        EXPECT_EQ(target.getSize(), 1) << json;
        EXPECT_EQ(target.get<int>("kept"), 1) << json;
    }
    EXPECT_EQ(state.getTop(), 0);
}

// A chain of depth tables under the key t.
std::string chainScript(int depth) {
    // The loop starts at 2 because value itself is the first level: depth 3 gives value, value.t
    // and value.t.t.
    return "value = {} local t = value for i = 2, " + std::to_string(depth) + " do t.t = {} t = t.t end";
}

std::string nestedArrays(size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Only LuaException becomes text; another type passes through and fails the test.
template <class Walk> std::string errorOf(Walk walk) {
    try {
        walk();
    } catch (const lua::LuaException& e) {
        return e.what();
    }
    return "no error";
}

// Tables are as deep as the walks over them may go, LuaTable::MAX_DEPTH: no import makes a deeper one
// and no export or serialization takes one.
TEST_F(JSONTest, NestingBeyondTheTableDepthIsRefusedByEveryWalk) {
    const int limit = lua::LuaTable::MAX_DEPTH;
    ASSERT_EQ(limit, 1000);
    // Exactly 1000 levels must still pass every walk, so the first refused depth is 1001.
    lua::LuaTable deepest = imported(nestedArrays(limit));
    io::ByteArrayOutputStream out;
    lua::JSONExporter exporter;
    deepest.accept(exporter);
    // The innermost table is empty, which exports as an object.
    EXPECT_TRUE(exporter.getText() == std::string(limit - 1, '[') + "{}" + std::string(limit - 1, ']'));
    run(chainScript(limit));
    state.getGlobals()->getTable("value").serialize(out, 0, false);

    // The two large depths check that a walk stops before its recursion could use up the native
    // stack. Parsing has to accept them, since the limit belongs to the tables.
    for (size_t depth : {size_t(limit) + 1, size_t(200000), size_t(1000000)}) {
        const util::JSON document = util::JSON::parse(nestedArrays(depth));
        run("target = {kept = 1}");
        lua::LuaTable target = state.getGlobals()->getTable("target");
        EXPECT_EQ(errorOf([&] { lua::JSONImporter::checkDepth(document); }),
                  "JSON nested deeper than 1000 levels for a Lua table");
        EXPECT_EQ(target.getSize(), 1);
        lua::JSONImporter importer(target);
        EXPECT_EQ(errorOf([&] { document.accept(importer); }),
                  "JSON nested deeper than 1000 levels for a Lua table")
            << depth;

        run(chainScript(int(depth)));
        lua::LuaTable chain = state.getGlobals()->getTable("value");
        EXPECT_EQ(errorOf([&] {
                      lua::JSONExporter deepExporter;
                      chain.accept(deepExporter);
                  }),
                  "Lua table nested deeper than 1000 levels");
        EXPECT_EQ(errorOf([&] { chain.serialize(out, 0, false); }),
                  "Lua table nested deeper than 1000 levels to serialize");
    }
    EXPECT_EQ(state.getTop(), 0);
}

} // namespace
