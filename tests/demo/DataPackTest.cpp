/*
 * Checks that data files packed under a key read back byte for byte through readDataFile, which
 * takes its key from setDataDecryptionKey instead of an argument. The hex form of keys and the
 * conversion of a JSON font document into the chunks BitmapFont loads are tested as well. A test
 * that reads packed files sets the key first, and the fixture clears it afterwards. Failures are
 * told apart by the text of the lang::Exception thrown.
 */
#include "DataPack.h"

#include "RecordingContext.h"
#include "data/DataFiles.h"
#include "data/DataFixture.h"
#include "game/BitmapFont.h"
#include "io/MemoryAliasInputStream.h"
#include "kestra/io/TempRoots.h"
#include "lang/Exception.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<uint8_t>;

// Gives a repeatable 32-byte key, each byte 7 above the last modulo 256: seed 3 gives 3, 10, 17
// and so on up to 220.
Bytes keyOf(uint8_t seed) {
    Bytes key(32);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(seed + i * 7);
    return key;
}

class DataPackTest : public TempRoots {
protected:
    void TearDown() override {
        // The key is set through a free function and outlives the fixture, so without this a
        // test's key would still be set in the next one.
        setDataDecryptionKey({});
        TempRoots::TearDown();
    }
    // The game's data files resolve through the application object.
    common_test::PlainApp app;

    void write(const std::string& name, const Bytes& bytes) {
        writeFile(bundle + name, std::string(bytes.begin(), bytes.end()));
    }
};

TEST_F(DataPackTest, aPackedFileReadsBackUnderItsKeyOnly) {
    std::string text = "world = { box = { x = 1 } }\n";
    for (int i = 0; i < 2000; ++i)
        text += char('a' + i % 26);
    // Lengths 0, 1, 16 and 2028 leave different remainders against 16 bytes (0, 1, 0 and 12), so
    // the padding is tried on empty, partial and exactly filled blocks.
    for (const std::string& content : {std::string(), std::string("x"), std::string(16, 'p'), text}) {
        SCOPED_TRACE(content.size());
        write("levels/one.lua",
              datapack::packDataFile(Bytes(content.begin(), content.end()), "one.lua", keyOf(3)));
        setDataDecryptionKey(keyOf(3));
        EXPECT_EQ(readDataFile("levels/one.lua"), Bytes(content.begin(), content.end()));
        // A key under which these files fail the padding check, as most other keys do.
        setDataDecryptionKey(keyOf(94));
        EXPECT_EQ(thrownText<lang::Exception>([] { readDataFile("levels/one.lua"); }),
                  "Failed to decrypt input data");
    }
}

TEST_F(DataPackTest, keysAreSixtyFourHexDigits) {
    // Each pair of digits makes one byte, and a line end after the 64th digit is accepted.
    EXPECT_EQ(datapack::keyFromHex(std::string(64, 'a') + "\n", "k"), Bytes(32, 0xaa));
    EXPECT_EQ(
        datapack::keyFromHex("000102030405060708090a0b0c0d0e0f101112131415161718191A1B1C1D1E1F", "k")[31],
        0x1f);
    // The last two have the right length, so only the check of the digits themselves can refuse
    // them.
    for (const std::string& bad : {std::string(), std::string(63, 'a'), std::string(65, 'a'),
                                   std::string(62, 'a') + "zz", std::string(64, ' ')})
        EXPECT_EQ(thrownText<lang::Exception>([&] { datapack::keyFromHex(bad, "The key in k.key"); }),
                  "The key in k.key must be 64 hexadecimal digits")
            << bad;
}

const char* const FONT = R"({"meta": {"type": "font"}, "image": "glyphs.png", "leading": 24, "tracking": -1,
    "chars": [{"codePoint": 65, "x": 0, "y": 0, "width": 10, "height": 14, "baseline": 12},
              {"codePoint": 8364, "x": 10, "y": 2, "width": 9, "height": 14, "baseline": 11}]})";

TEST_F(DataPackTest, aConvertedFontLoadsWithItsGlyphsAndMetrics) {
    const Bytes chunks = datapack::fontChunks(FONT, "glyphs.font.json");
    write("fonts/FONT_BASIC.fnt", chunks);
    writeFile(bundle + "fonts/glyphs.png", "png");
    lang::Ptr<gr::test::RecordingContext> context(new gr::test::RecordingContext);
    game::BitmapFont font(context.ptr(), "fonts/FONT_BASIC.fnt");
    // The document names only glyphs.png; the path loaded is relative to the folder of the .fnt
    // file.
    EXPECT_EQ(context->loadedImages, std::vector<std::string>{"fonts/glyphs.png"});
    EXPECT_EQ(font.getLeading(), 24);
    EXPECT_EQ(font.getTracking(), -1);
    ASSERT_NE(font.getGlyph(65), nullptr);
    // Must stop the test on null, since this glyph is dereferenced next.
    ASSERT_NE(font.getGlyph(8364), nullptr);
    EXPECT_EQ(font.getGlyph(8364)->getX(), 10);
    EXPECT_EQ(font.getMaxAscending(), 12);
    // Height less baseline: 14 - 12 = 2 for the first glyph and 14 - 11 = 3 for the second, while
    // the largest baseline, 12, is the first's.
    EXPECT_EQ(font.getMaxDescending(), 3);
}

TEST_F(DataPackTest, aFontDocumentItCannotConvertIsNamed) {
    const std::string font = FONT;
    // Besides missing or mistyped fields, 40000 and -70000 are valid JSON numbers outside the
    // signed 16-bit range.
    const std::string cases[] = {
        "",
        font.substr(0, font.size() / 2),
        R"({"meta": {"type": "sheet"}, "image": "a.png", "leading": 1, "tracking": 0, "chars": []})",
        R"({"meta": {"type": "font"}, "leading": 1, "tracking": 0, "chars": []})",
        R"({"meta": {"type": "font"}, "image": "a.png", "tracking": 0, "chars": []})",
        R"({"meta": {"type": "font"}, "image": "a.png", "leading": 1, "tracking": 0, "chars": {}})",
        R"({"meta": {"type": "font"}, "image": "a.png", "leading": 1, "tracking": 0, "chars": [{"x": 1}]})",
        R"({"meta": {"type": "font"}, "image": "a.png", "leading": 40000, "tracking": 0, "chars": []})",
        R"({"meta": {"type": "font"}, "image": "a.png", "leading": 1, "tracking": 0,
            "chars": [{"codePoint": 65, "x": -70000, "y": 0, "width": 1, "height": 1, "baseline": 1}]})",
        "[1, 2]",
    };
    // Only the prefix with the document's name is compared, so the rest of the message may differ
    // by cause.
    for (const std::string& text : cases)
        EXPECT_THAT(thrownText<lang::Exception>([&] { datapack::fontChunks(text, "bad.font.json"); }),
                    HasSubstr("Font bad.font.json: "))
            << text;
}

} // namespace
