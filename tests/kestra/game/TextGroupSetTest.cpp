/*
 * Checks how TextGroupSet reads translated texts from its two binary layouts, a chunked container
 * and an older flat one. The helpers build both from the same lists of languages, keys and texts;
 * the fixture writes the bytes into a bundle and opens a set with its language list loaded. The
 * tests then load, fetch and release groups by language name and compare exception messages word
 * for word. Texts and keys pair up by position, so the order of each list matters.
 */
#include "game/TextGroupSet.h"
#include "GameTestSupport.h"
#include "lang/Exception.h"

namespace game {
namespace {

using test::container;
using test::Writer;
using Strings = std::vector<std::string>;

// Each string is stored as a two-byte big-endian length and its bytes. A counted list has a
// two-byte count in front, so {"en"} becomes 00 01 00 02 'e' 'n', six bytes. Texts go without the
// count because there is one for each key.
std::string strings(const Strings& list, bool counted = true) {
    Writer w;
    if (counted) w.i16(int(list.size()));
    for (const std::string& s : list)
        w.str(s);
    return w.bytes;
}

// Sub-chunks: the languages, the keys, then one text group per language in order.
std::string subChunks(const Strings& languages, const Strings& keys, const std::vector<Strings>& texts) {
    Writer w;
    w.chunk("LDAT", strings(languages)).chunk("LIDS", strings(keys));
    for (const Strings& t : texts)
        w.chunk("TXGP", strings(t, false));
    return w.bytes;
}

// A TEXT chunk header of a version; what follows it is read up to the end of the file.
std::string textHeader(int version, size_t following) {
    // The declared size covers the two version bytes as well as the sub-chunks: for 38 bytes of
    // sub-chunks it is 40, the 0x28 in the hand-made file below.
    return Writer().raw("TEXT").i32(int32_t(2 + following)).i16(version).bytes;
}

std::string chunkedFile(const Strings& languages, const Strings& keys, const std::vector<Strings>& texts) {
    const std::string sub = subChunks(languages, keys, texts);
    return container(textHeader(1, sub.size()) + sub);
}

// The older flat layout: a byte, the language block with its length, the keys, an offset per language
// (counted from the end of its own entry) and the texts.
std::string flatFile(const Strings& languages, const Strings& keys, const std::vector<Strings>& texts) {
    Writer block;
    block.i8(int(languages.size()));
    for (const std::string& l : languages)
        block.str(l);
    Writer w;
    w.i8(0).i32(int32_t(block.bytes.size())).raw(block.bytes).raw(strings(keys));
    // Entry k ends (k + 1) * 4 bytes into the offset table, and start is where text block k
    // begins, counted from the head of that table. With two languages and a first block of 12
    // bytes the entries are 8 - 4 = 4 and 20 - 8 = 12.
    size_t start = languages.size() * 4;
    for (size_t k = 0; k < texts.size(); ++k) {
        w.i32(int32_t(start - (k + 1) * 4));
        start += strings(texts[k], false).size();
    }
    for (const Strings& t : texts)
        w.raw(strings(t, false));
    return w.bytes;
}

class TextGroupSetTest : public ::testing::Test {
protected:
    // Every file goes to the same path, so a call replaces the file of the call before. Only the
    // language list is loaded on return; groups have to be asked for with loadLanguage().
    lang::Ptr<TextGroupSet> open(const std::string& bytes) {
        bundle.write("texts/ui.dat", bytes);
        lang::Ptr<TextGroupSet> set(new TextGroupSet("texts/ui.dat"));
        set->loadLanguageList();
        return set;
    }

    test::Bundle bundle;
};

// Pins the helpers to bytes written out by hand, so that a mistake in them cannot hide behind the
// same mistake in the reader. The explicit lengths 56 and 22 are needed because the literals
// contain zero bytes, at which a std::string built from a bare literal would end.
TEST_F(TextGroupSetTest, WritersMatchHandMadeFiles) {
    EXPECT_EQ(chunkedFile({"en"}, {"k"}, {{"v"}}), std::string("VO3Z\0\0\0\x30TEXT\0\0\0\x28\0\x01"
                                                               "LDAT\0\0\0\x06\0\x01\0\x02"
                                                               "en"
                                                               "LIDS\0\0\0\x05\0\x01\0\x01"
                                                               "k"
                                                               "TXGP\0\0\0\x03\0\x01v",
                                                               56));
    EXPECT_EQ(flatFile({"en"}, {"k"}, {{"v"}}), std::string("\0\0\0\0\x05\x01\0\x02"
                                                            "en\0\x01\0\x01k\0\0\0\0\0\x01v",
                                                            22));
}

// Both layouts hold the same texts.
TEST_F(TextGroupSetTest, LoadsLanguagesOfBothLayouts) {
    const Strings languages{"en_EN", "fi_FI"};
    const Strings keys{"hello", "bye"};
    const std::vector<Strings> texts{{"Hello", "Bye"}, {"Hei", "Hei hei"}};
    for (const std::string& file : {chunkedFile(languages, keys, texts), flatFile(languages, keys, texts)}) {
        lang::Ptr<TextGroupSet> set = open(file);
        EXPECT_EQ(set->getLanguages(), languages);
        TextGroup* fi = set->loadLanguage("fi_FI");
        ASSERT_NE(fi, nullptr);
        EXPECT_EQ(fi->get("bye"), "Hei hei");
        EXPECT_EQ(set->getTextGroup("fi_FI"), fi);
        // "ALL" loads each listed language and returns the group of the first one, en_EN. It also
        // replaces the fi_FI group loaded above, so from here on fi serves only as an address to
        // compare.
        TextGroup* first = set->loadLanguage("ALL");
        EXPECT_EQ(first, set->getTextGroup("en_EN"));
        EXPECT_EQ(set->getTextGroup("en_EN")->get("hello"), "Hello");
        EXPECT_NE(set->getTextGroup("fi_FI"), fi); // read again
        set->releaseLanguage("ALL");
        EXPECT_EQ(test::thrown([&] { set->getTextGroup("en_EN"); }),
                  "Trying to get TextGroup for language which is not loaded. Language: \"en_EN\"");
    }
}

TEST_F(TextGroupSetTest, GroupsAndTheirLifetime) {
    lang::Ptr<TextGroupSet> set =
        open(chunkedFile({"en", "fi", "sv"}, {"a", "b"}, {{"A", "B"}, {"AA", "BB"}}));
    TextGroup* en = set->loadLanguage("en");
    // A missing key shows the key, and stays.
    EXPECT_EQ(en->get("missing"), "missing");
    EXPECT_EQ(en->getTexts().count("missing"), 1u);
    // Loading again replaces the group with one freshly read.
    en = set->loadLanguage("en");
    EXPECT_EQ(en->getTexts().count("missing"), 0u);
    // The file has no texts for the third language.
    EXPECT_EQ(set->loadLanguage("sv"), nullptr);
    // The language is listed but its load gave no group, so it counts as not loaded rather than as
    // unknown, which has a message of its own.
    EXPECT_EQ(test::thrown([&] { set->getTextGroup("sv"); }),
              "Trying to get TextGroup for language which is not loaded. Language: \"sv\"");
    set->releaseLanguage("fi"); // listed, not loaded: nothing
    set->releaseLanguage("en");
    EXPECT_THROW(set->getTextGroup("en"), lang::Exception);
    set->releaseLanguage("ALL");

    struct Case {
        std::function<void()> call;
        std::string message;
    };
    // "ALL" has a special meaning to loadLanguage() and releaseLanguage(), but getTextGroup()
    // takes it for a language name and does not find it in the list.
    const Case cases[] = {
        {[&] { set->loadLanguage("de"); },
         "Trying to load TextGroup for language not present in data file. Language: \"de\""},
        {[&] { set->releaseLanguage("de"); },
         "Trying to release TextGroup for language not present in data file. Language: \"de\""},
        {[&] { set->getTextGroup("de"); },
         "Trying to get TextGroup for language not present in data file. Language: \"de\""},
        {[&] { set->getTextGroup("ALL"); },
         "Trying to get TextGroup for language not present in data file. Language: \"ALL\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::thrown(c.call), c.message);

    // An empty list: "ALL" loads nothing.
    EXPECT_EQ(open(chunkedFile({}, {"a"}, {}))->loadLanguage("ALL"), nullptr);
}

// Which chunks count: the last LDAT wins, a TEXT chunk of another version gives up only its version, and
// unknown chunks are skipped by their size.
TEST_F(TextGroupSetTest, ChunkRules) {
    // JUNK holds three bytes with no padding after them, so the reader must step over exactly
    // those to land on the second LDAT.
    const std::string twoLists = Writer().chunk("LDAT", strings({"xx"})).chunk("JUNK", "zzz").bytes +
                                 subChunks({"en", "fi"}, {"k"}, {{"en text"}, {"fi text"}});
    EXPECT_EQ(open(container(textHeader(1, twoLists.size()) + twoLists))->getLanguages(),
              (Strings{"en", "fi"}));

    const std::string top = Writer().chunk("LDAT", strings({"top"})).bytes;
    const std::string sub = subChunks({"en"}, {"k"}, {{"v"}});
    // The version 2 chunk declares a size of 2, just its version, so the LDAT with "top" stands
    // beside the TEXT chunks and not inside one.
    lang::Ptr<TextGroupSet> set = open(container(textHeader(2, 0) + top + textHeader(1, sub.size()) + sub));
    EXPECT_EQ(set->getLanguages(), Strings{"en"});
    EXPECT_EQ(set->loadLanguage("en")->get("k"), "v");

    // No languages outside a TEXT chunk.
    EXPECT_TRUE(open(container(top))->getLanguages().empty());
}

TEST_F(TextGroupSetTest, BadFiles) {
    const std::string noKeys =
        Writer().chunk("LDAT", strings({"en"})).chunk("TXGP", strings({"v"}, false)).bytes;
    // A LIDS chunk with a count of zero gives the same error as no LIDS chunk at all, once a TXGP
    // follows.
    const std::string emptyKeys =
        Writer().chunk("LDAT", strings({"en"})).chunk("LIDS", strings({})).chunk("TXGP", "").bytes;
    struct Case {
        std::string file;
        std::string message;
    };
    // The two cut files break in different ways: the chunked one is a byte shorter than its header
    // declares, while the flat one keeps 20 of 22 bytes and so ends after the first byte of the
    // text's length.
    const std::string file = chunkedFile({"en"}, {"k"}, {{"v"}});
    const Case cases[] = {
        {container(textHeader(1, noKeys.size()) + noKeys),
         "Missing LIDS chunk before TXGP chunk in file texts/ui.dat"},
        {container(textHeader(1, emptyKeys.size()) + emptyKeys),
         "Missing LIDS chunk before TXGP chunk in file texts/ui.dat"},
        {file.substr(0, file.size() - 1), "Malformed VO3Z file: texts/ui.dat"},
        {flatFile({"en"}, {"k"}, {{"v"}}).substr(0, 20), "Unexpected end of file in texts/ui.dat."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(test::thrown([&] { open(c.file)->loadLanguage("en"); }), c.message);
    }
    lang::Ptr<TextGroupSet> missing(new TextGroupSet("texts/none.dat"));
    EXPECT_NE(test::thrown([&] { missing->loadLanguageList(); }), "no exception");

    for (const std::string& good : {chunkedFile({"en", "fi"}, {"a", "b"}, {{"A", "B"}, {"C", "D"}}),
                                    flatFile({"en", "fi"}, {"a", "b"}, {{"A", "B"}, {"C", "D"}})})
        EXPECT_GT(
            test::feedDamaged(good, [&](const std::string& bytes) { open(bytes)->loadLanguage("ALL"); }), 0);
}

} // namespace
} // namespace game
