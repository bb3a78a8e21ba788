/*
 * Checks the conversion between Lua tables and JSON text in both directions, partly by calling the
 * game's tablesJson object directly and partly through the gamelua script functions. Direct tests
 * call make() and build their tables with table(); script tests call makeGame(), then run()
 * statements and read results back with eval(). A refused conversion shows as an empty string or
 * false plus log lines, so loops over bad inputs empty the log before each one. The last test
 * covers replaceAll, the in-place text substitution, without a game.
 */
#include "LevelsFixture.h"

#include "gamelua/TablesJson.h"
#include "lang/Log.h"
#include "util/BaseN.h"

#include <string>

namespace {

using gamelua_test::LevelsTest;
using TablesJsonTest = LevelsTest;

TEST_F(TablesJsonTest, exportsTablesAsCompactSortedJSON) {
    make();
    const struct {
        const char* table;
        const char* json;
    } cases[] = {
        {"{1, 2, 3}", "[1,2,3]"},
        {"{a = 1, b = 'x'}", R"({"a":1,"b":"x"})"},
        {"{}", "{}"},
        {"{a = {}, b = {{}}}", R"({"a":{},"b":[{}]})"},
        // Numbers read back as the same double.
        {"{0.1, 300, 1234567.5, 123.4567, 0.1 + 0.2, -2.5e-7, 2^70}",
         "[0.1,300,1234567.5,123.4567,0.30000000000000004,-2.5e-07,1180591620717411303424]"},
        {"{[1] = 'a', [3] = 'c'}", R"(["a","c"])"},
        {"{b = 1, B = 2, a = 3, ['\\195\\169'] = 4}", "{\"B\":2,\"a\":3,\"b\":1,\"\\u00E9\":4}"},
        {"{a = {1, {b = true}}, z = false}", R"({"a":[1,{"b":true}],"z":false})"},
        {"{[-1] = 'm', [-2.5] = 'n'}", R"({"-1":"m","-2.5":"n"})"},
        {"{[true] = 'x'}", R"(["x"])"},
        // _G, functions and other values that have no JSON form are left out.
        {"{_G = 1, f = print, c = coroutine.create(print), n = 1}", R"({"n":1})"},
        {"{s = 'q\"\\\\/\\n\\t\\1\\195\\169'}", R"({"s":"q\"\\/\n\t\u0001\u00E9"})"},
        {"{n = 0/0, i = 1/0}", R"({"i":1.797693134862316e+308,"n":0})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(game->tablesJson->exportLuaTableAsJSON(table(c.table)), c.json) << c.table;
}

// Refused are tables that mix array and named entries, two keys that turn into the same text (-1
// and '-1'), a table that contains itself and a very long chain of tables. The empty string marks
// the refusal and differs from the {} that an empty table gives.
TEST_F(TablesJsonTest, tablesWithoutAJSONFormExportAsNothing) {
    make();
    for (const char* text : {"{1, a = 2}", "{a = 2, {x = 1}}", "{[-1] = 1, ['-1'] = 2}",
                             "(function() local t = {} t.t = {t} return t end)()",
                             "(function() local t = {} for i = 1, 20000 do t = {t} end return t end)()"}) {
        log.lines.clear();
        EXPECT_EQ(game->tablesJson->exportLuaTableAsJSON(table(text)), "") << text;
        EXPECT_TRUE(log.has(lang::log::ERROR, "AN EXCEPTION WAS THROWN")) << text;
    }
    // Tables beyond the depth that walks take are refused, naming it.
    for (int depth : {200000, 1000000}) {
        log.lines.clear();
        // The loop starts at 2 because the innermost empty table is already one level: a depth of
        // 3 wraps it twice.
        const std::string chain = "(function() local t = {} for i = 2, " + std::to_string(depth) +
                                  " do t = {t} end return t end)()";
        EXPECT_EQ(game->tablesJson->exportLuaTableAsJSON(table(chain)), "") << depth;
        // Other refusals return the same empty string, so this line is what shows that the depth
        // limit was the cause.
        EXPECT_TRUE(log.has(lang::log::DEBUG, "Lua table nested deeper than 1000 levels for JSON")) << depth;
    }
    // A table seen twice but not inside itself is written twice.
    EXPECT_EQ(game->tablesJson->exportLuaTableAsJSON(
                  table("(function() local s = {1} return {a = s, b = s} end)()")),
              R"({"a":[1],"b":[1]})");
}

TEST_F(TablesJsonTest, plainScriptTextSwapsQuotesAndKeepsApostrophes) {
    makeGame();
    run("gamelua.text = gamelua.exportLuaTableAsJSON({s = 'say \"hi\"', a = \"it's\", n = 2}, false)");
    EXPECT_EQ(eval("gamelua.text"), R"({'a':'it\u0027s','n':2,'s':'say \'hi\''})");
    run("gamelua.back = {keep = 1} gamelua.ok = gamelua.importJSONToLuaTable(gamelua.text, gamelua.back, "
        "false)");
    EXPECT_EQ(eval("gamelua.ok"), "true");
    EXPECT_EQ(eval("gamelua.back.s"), "say \"hi\"");
    EXPECT_EQ(eval("gamelua.back.a"), "it's");
    EXPECT_EQ(eval("gamelua.back.keep"), "1");
}

TEST_F(TablesJsonTest, encryptedScriptTextIsBase64OfTheCipherText) {
    makeGame();
    run("gamelua.text = gamelua.exportLuaTableAsJSON({list = {1, 2}, name = 'x+y/z'}, true)");
    const std::string text = eval("gamelua.text");
    // The export is undone by hand, base64 first and AES second, so a mistake shared by export and
    // import can't cancel itself out.
    const std::string cipherText = util::Base64Standard::decode(text);
    util::AesCipher cipher(common_test::testKey(), util::AesCipher::KEY_LENGTH_FROM_KEY,
                           util::AesCipher::PAD_MODE_PKCS7);
    common_test::Bytes plain;
    ASSERT_TRUE(cipher.decrypt(common_test::bytesOf(cipherText), plain));
    EXPECT_EQ(common_test::textOf(plain), R"({"list":[1,2],"name":"x+y/z"})");
    // Base64 writes four characters for three bytes, so a multiple of four shows that the padding
    // was kept.
    EXPECT_EQ(text.size() % 4, 0u);

    run("gamelua.back = {} gamelua.ok = gamelua.importJSONToLuaTable(gamelua.text, gamelua.back, true)");
    // In Lua, .. binds tighter than and, so a failed import yields "false" here instead of the
    // joined text.
    EXPECT_EQ(eval("gamelua.ok and gamelua.back.name .. gamelua.back.list[2]"), "x+y/z2");

    // The asterisk is outside the base64 alphabet. Bad text makes the function return false and
    // log; it does not raise a script error.
    run("gamelua.ok = gamelua.importJSONToLuaTable('not*base64', gamelua.back, true)");
    EXPECT_EQ(eval("gamelua.ok"), "false");
    EXPECT_TRUE(log.has(lang::log::WARNING, "FAILED to decode json to lua table: Bad Character input!"));
    EXPECT_TRUE(log.has(lang::log::ERROR, "JSON import to lua table failed!"));
}

TEST_F(TablesJsonTest, importFillsTheTableAndKeepsWhatTheTextDoesNotName) {
    make();
    lua::LuaTable target = table("{keep = 'k', a = 'old'}");
    EXPECT_TRUE(game->tablesJson->importJSONToLuaTable(R"({"a":{"b":[true,"s"]},"n":1.5})", target));
    state->getGlobals()->set("t", target);
    EXPECT_EQ(eval("t.keep .. t.a.b[2] .. tostring(t.a.b[1]) .. t.n"), "kstrue1.5");

    lua::LuaTable array = table("{}");
    // A null leaves its slot nil but still takes up an index, so 30 lands at 3 and not at 2.
    EXPECT_TRUE(game->tablesJson->importJSONToLuaTable("[10, null, 30]", array));
    state->getGlobals()->set("t", array);
    EXPECT_EQ(eval("tostring(t[1]) .. tostring(t[2]) .. tostring(t[3])"), "10nil30");

    // A scalar on top changes nothing.
    EXPECT_TRUE(game->tablesJson->importJSONToLuaTable("5", target));
}

TEST_F(TablesJsonTest, badTextIsLoggedAndLeavesTheTableUntouched) {
    make();
    const std::string document = R"({"a":[1,{"b":"c\u00e9"}],"d":true,"e":null,"f":-1.5e3})";
    lua::LuaTable target = table("{}");
    // Every cut of the document, a few damaged copies, deep nesting and bytes that are no JSON.
    std::vector<std::string> inputs;
    // The cuts run from the empty string to the document without its closing brace; the whole
    // document is left out because it is valid.
    for (size_t n = 0; n < document.size(); ++n)
        inputs.push_back(document.substr(0, n));
    for (size_t at : {0u, 5u, 12u, 20u, 30u}) {
        std::string damaged = document;
        damaged[at] = '\x01';
        inputs.push_back(damaged);
    }
    // One closing bracket is missing, so this text is incomplete as well as deep.
    inputs.push_back(std::string(10000, '[') + std::string(9999, ']'));
    inputs.push_back(R"({"a":1,"a":2})");
    // The explicit length keeps the zero byte and what follows it; without it the string would end
    // after two bytes.
    inputs.push_back(std::string("\xff\xfe\x00\x01", 4));
    for (const std::string& input : inputs) {
        log.lines.clear();
        EXPECT_FALSE(game->tablesJson->importJSONToLuaTable(input, target)) << input;
        EXPECT_TRUE(log.has(lang::log::ERROR, "JSON import to lua table failed!")) << input;
    }
    EXPECT_EQ(target.getSize(), 0);

    // Whole documents import as deep as a table may be; deeper ones are refused before the table changes.
    const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // 1001 is the first depth refused; 1000, tried below, is the last one accepted.
    for (size_t depth : {1001u, 200000u, 1000000u}) {
        log.lines.clear();
        EXPECT_FALSE(game->tablesJson->importJSONToLuaTable(nested(depth), target)) << depth;
        EXPECT_TRUE(log.has(lang::log::DEBUG, "JSON nested deeper than 1000 levels for a Lua table"))
            << depth;
        EXPECT_EQ(target.getSize(), 0);
    }
    EXPECT_TRUE(game->tablesJson->importJSONToLuaTable(nested(1000), target));
    EXPECT_EQ(target.getSize(), 1);
}

TEST_F(TablesJsonTest, readsJSONDataFilesIntoNamedTables) {
    makeGame();
    script("data/prices.json", R"({"gold":[100,250],"name":"shop"})");
    run("gamelua.prices = {old = 1} gamelua.readJSONToLuaTable('data/prices.json', 'prices')");
    EXPECT_EQ(eval("gamelua.prices.name .. gamelua.prices.gold[2] .. gamelua.prices.old"), "shop2501");

    // The named global holds a number, so there is no table to fill: the failure is logged and the
    // number stays.
    run("gamelua.notTable = 3 gamelua.readJSONToLuaTable('data/prices.json', 'notTable')");
    EXPECT_TRUE(log.has(lang::log::ERROR, "JSON import to lua table failed!"));
    EXPECT_EQ(eval("gamelua.notTable"), "3");

    script("data/broken.json", "{\"gold\":");
    // The failure just above logged the same message, so without clearing the next check would
    // pass by itself.
    log.lines.clear();
    run("gamelua.readJSONToLuaTable('data/broken.json', 'prices')");
    EXPECT_TRUE(log.has(lang::log::ERROR, "JSON import to lua table failed!"));

    // A file that can't be read is a script error, unlike bad JSON in a readable file, which is
    // only logged.
    EXPECT_NE(scriptError("gamelua.readJSONToLuaTable('data/missing.json', 'prices')"), "");
    data->write("data/plain.json", "{}");
    EXPECT_NE(scriptError("gamelua.readJSONToLuaTable('data/plain.json', 'prices')"), "");
}

// The search resumes behind the inserted text, otherwise replacing "a" by "aa" would find its own
// output for ever. "abab" becomes "bab", then the second "ab" is found from offset 1, giving "bb".
// An empty pattern changes nothing.
TEST(TablesJsonReplaceTest, replacesLeftToRightAfterEachReplacement) {
    const struct {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* result;
    } cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, {"abab", "ab", "b", "bb"},   {"x", "", "y", "x"},
        {"", "a", "b", ""},           {"'q'", "'", "\"", "\"q\""},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        gamelua::replaceAll(text, c.pattern, c.replacement);
        EXPECT_EQ(text, c.result) << c.text;
    }
}

} // namespace
