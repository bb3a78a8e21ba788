/*
 * Tests TextResources, which loads encoded JSON files into named groups and looks texts up by
 * group and key. A file holds a "locales" object, and getString answers from its default locale
 * or, if the text is not there, with "group//key". The same store is offered to scripts as
 * NativeLocalization, so a change made on either side shows on the other. Tests write their files
 * through roots first, then load them and compare the lookups and the logged errors.
 */
#include "native/TextResources.h"

#include "data/DataFixture.h"
#include "lang/Exception.h"
#include "lua/LuaState.h"
#include "util/JSON.h"

#include <gtest/gtest.h>

namespace {

using common_test::DataRoots;
using common_test::LogRecorder;

class TextResourcesTest : public ::testing::Test {
protected:
    DataRoots roots;
    // Must be declared before texts, which is built on it and has to be destroyed first.
    lua::LuaState state;
    TextResources texts{&state};
    LogRecorder log;
};

TEST_F(TextResourcesTest, DefaultLocaleTextsAndTheFallback) {
    roots.writeEncoded("menu.json",
                       R"({"locales":{"default":{"play":"Play","quit":"Quit"},"fi":{"play":"Pelaa"}}})");
    roots.writeEncoded("fi-only.json", R"({"locales":{"fi":{"play":"Pelaa"}}})");
    texts.loadTextGroup("menu.json", "menu");
    texts.loadTextGroup("fi-only.json", "other");
    // The Finnish text under the same key must not win, and a file with only Finnish texts leads
    // to the fallback.
    EXPECT_EQ(texts.getString("menu", "play"), "Play");
    EXPECT_EQ(texts.getString("menu", "missing"), "menu//missing");
    EXPECT_EQ(texts.getString("other", "play"), "other//play");
    EXPECT_EQ(texts.getString("nothing", "play"), "nothing//play");

    // Scripts see the same store.
    const std::string script = R"(a = NativeLocalization.getString("menu", "quit")
NativeLocalization.releaseTextGroup("menu")
b = NativeLocalization.getString("menu", "quit"))";
    state.doBuffer(script.data(), script.size(), "texts", nullptr);
    EXPECT_EQ(state.getGlobals()->get<std::string>("a"), "Quit");
    EXPECT_EQ(state.getGlobals()->get<std::string>("b"), "menu//quit");
}

TEST_F(TextResourcesTest, NonStringTextsAreLoggedAndSkipped) {
    roots.writeEncoded("g.json", R"({"locales":{"default":{"a":"A","n":3,"z":"Z"}}})");
    texts.loadTextGroup("g.json", "g");
    // One bad entry does not end the load: z, which follows n, is still stored.
    EXPECT_TRUE(log.has(lang::log::ERROR, "Locale default contained key n that is not string!"));
    EXPECT_EQ(texts.getString("g", "a"), "A");
    EXPECT_EQ(texts.getString("g", "n"), "g//n");
    EXPECT_EQ(texts.getString("g", "z"), "Z");
}

TEST_F(TextResourcesTest, ReloadReplacesTheGroupAndReleaseLeavesOthers) {
    roots.writeEncoded("a.json", R"({"locales":{"default":{"k":"1","gone":"2"}}})");
    roots.writeEncoded("b.json", R"({"locales":{"default":{"k":"3"}}})");
    texts.loadTextGroup("a.json", "g");
    // One file loaded under two names gives two separate groups, so neither replacing nor
    // releasing g touches h.
    texts.loadTextGroup("a.json", "h");
    // Loading replaces the group and does not merge into it, so gone disappears along with the old
    // value of k.
    texts.loadTextGroup("b.json", "g");
    EXPECT_EQ(texts.getString("g", "k"), "3");
    EXPECT_EQ(texts.getString("g", "gone"), "g//gone");
    texts.releaseTextGroup("g");
    EXPECT_EQ(texts.getString("g", "k"), "g//k");
    EXPECT_EQ(texts.getString("h", "gone"), "2");
}

TEST_F(TextResourcesTest, FilesWithoutLocalesAreLoggedOrIgnored) {
    // A root object whose locales field is absent or not an object is logged. A root that is
    // itself an array or a string is passed over without a log line.
    const struct {
        const char* content;
        bool logged;
    } cases[] = {
        {R"({"texts":{}})", true},
        {R"({"locales":[{"default":{"k":"v"}}]})", true},
        {R"({"locales":"default"})", true},
        {R"([{"locales":{"default":{"k":"v"}}}])", false},
        {R"("locales")", false},
    };
    for (const auto& c : cases) {
        // Drops the lines of the previous case, which would otherwise satisfy the check for this
        // one.
        log.lines.clear();
        roots.writeEncoded("odd.json", c.content);
        texts.loadTextGroup("odd.json", "odd");
        EXPECT_EQ(texts.getString("odd", "k"), "odd//k") << c.content;
        EXPECT_EQ(log.has(lang::log::ERROR, "Loading file odd.json that did not contain 'locale' field"),
                  c.logged)
            << c.content;
    }
}

TEST_F(TextResourcesTest, BrokenFilesThrowAndKeepWhatLoaded) {
    const std::string good = R"({"locales":{"a":{"k":"v"},"default":{"k":"v"}}})";
    const common_test::Bytes encoded = common_test::encode(good);
    // The plain text case holds valid JSON with a usable default locale, so its exception can only
    // come from the missing encoding. The broken JSON case is the reverse: it decodes well and
    // fails in the parser.
    const struct {
        const char* what;
        common_test::Bytes bytes;
    } cases[] = {
        {"plain text", common_test::bytesOf(good)},
        {"truncated", common_test::Bytes(encoded.begin(), encoded.begin() + long(encoded.size() / 2))},
        {"empty", {}},
        {"broken JSON", common_test::encode(R"({"locales":{"default":{"k":"v")")},
    };
    for (const auto& c : cases) {
        roots.write("bad.json", c.bytes);
        EXPECT_THROW(texts.loadTextGroup("bad.json", "bad"), lang::Exception) << c.what;
        // After a failed load a lookup still works and gives the fallback.
        EXPECT_EQ(texts.getString("bad", "k"), "bad//k") << c.what;
    }
    EXPECT_THROW(texts.loadTextGroup("absent.json", "bad"), lang::Exception);

    // A locale that is not an object stops the load; the locales before it stay.
    roots.writeEncoded("mixed.json", R"({"locales":{"default":{"k":"v"},"fi":"x"}})");
    try {
        texts.loadTextGroup("mixed.json", "mixed");
        ADD_FAILURE() << "no exception";
    } catch (const util::JSON::BadType& e) {
        // The type error reaches the caller as it is, with the expected and the found type in its
        // text.
        EXPECT_STREQ(e.what(), "Expected type: Object, got: String");
    }
    EXPECT_EQ(texts.getString("mixed", "k"), "v");

    // Through the script, a failure is a script error.
    const std::string script = R"(NativeLocalization.loadTextGroup("absent.json", "g"))";
    EXPECT_THROW(state.doBuffer(script.data(), script.size(), "texts", nullptr), lang::Exception);
}

} // namespace
