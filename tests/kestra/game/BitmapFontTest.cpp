/*
 * Checks BitmapFont's loading from JSON and from chunked binary files, its measuring and its
 * drawing. The fixture writes font and image files into a test bundle, and a recording context
 * notes loaded images and blits instead of drawing, so results are compared as plain numbers. Most
 * drawing and measuring cases share one small three-glyph font whose metrics can be worked out by
 * hand. Binary fonts are put together by fontChunk() and container(), and the former is itself
 * checked against hand-written bytes. Faulty input has two expected outcomes: an exception with an
 * exact message, or an empty font with a logged warning.
 */
#include "game/BitmapFont.h"
#include "GameTestSupport.h"
#include "io/MemoryAliasInputStream.h"

namespace game {
namespace {

using gr::test::RecordingContext;
using test::BlitRect;
using test::container;
using test::rectOf;
using test::Writer;

// 'a' 8 x 10 with its baseline at 7, 'b' 6 x 12 at 10, 'g' 7 x 11 at 6: ascent 10, descent 5.
const char* const FONT = R"({"meta": {"type": "font"}, "image": "glyphs.png", "leading": 30, "tracking": 2,
    "chars": [
        {"codePoint": 97, "x": 0, "y": 0, "width": 8, "height": 10, "baseline": 7},
        {"codePoint": 98, "x": 8, "y": 0, "width": 6, "height": 12, "baseline": 10},
        {"codePoint": 103, "x": 14, "y": 0, "width": 7, "height": 11, "baseline": 6}]})";

// One glyph record, with its fields in the order in which fontChunk() writes them.
struct Glyph {
    int32_t codePoint;
    int x, y, width, height, baseline;
};

// A "FONT" body; version 1 stores 16-bit code points.
std::string fontChunk(int version, const std::string& image, int leading, int tracking,
                      const std::vector<Glyph>& glyphs) {
    // The image name is written as a 16-bit length and its bytes, followed by leading, tracking
    // and the glyph count. Numbers are big-endian.
    Writer w;
    w.i16(version).str(image).i16(leading).i16(tracking).i16(int(glyphs.size()));
    for (const Glyph& g : glyphs) {
        // Versions other than 1 get 32-bit code points, including the 3 that tests use as a
        // version the font must skip.
        if (version == 1)
            w.i16(g.codePoint);
        else
            w.i32(g.codePoint);
        w.i16(g.x).i16(g.y).i16(g.width).i16(g.height).i16(g.baseline);
    }
    return w.bytes;
}

class BitmapFontTest : public ::testing::Test {
protected:
    // The images a font names must exist in the bundle. Their content is a dummy, because the
    // recording context just notes that they were loaded.
    BitmapFontTest() {
        for (const char* image :
             {"fonts/glyphs.png", "fonts/f1.png", "fonts/f2.png", "fonts/s1.png", "fonts/s2.png"})
            bundle.write(image, "png");
    }
    // Writes the document and loads it at once. A second call with the same path overwrites the
    // first document. Image names are resolved against the folder of the path, so "glyphs.png"
    // becomes "fonts/glyphs.png".
    lang::Ptr<BitmapFont> fromJSON(const std::string& document,
                                   const std::string& path = "fonts/title.font.json") {
        bundle.write(path, document);
        return new BitmapFont(context.ptr(), path);
    }
    std::vector<BlitRect> drawn(BitmapFont& font, const std::string& text, Anchor anchor, float x, float y,
                                float scale = 1, int first = 0, int count = IFont::WHOLE_TEXT) {
        // Earlier blits are dropped, so the result holds this call's glyphs alone, in drawing
        // order.
        context->blits.clear();
        font.draw(context.ptr(), text, first, count, anchor, x, y, scale, scale);
        std::vector<BlitRect> rects;
        for (const auto& b : context->blits)
            rects.push_back(rectOf(b));
        return rects;
    }

    test::Bundle bundle;
    lang::Ptr<RecordingContext> context{new RecordingContext};
};

TEST_F(BitmapFontTest, MetricsOfAJSONFont) {
    lang::Ptr<BitmapFont> font = fromJSON(FONT);
    EXPECT_EQ(context->loadedImages, std::vector<std::string>{"fonts/glyphs.png"});
    EXPECT_EQ((std::vector<int>{font->getMaxAscending(), font->getMaxDescending(), font->getHeight(),
                                font->getLeading(), font->getTracking()}),
              (std::vector<int>{10, 5, 15, 30, 2}));
    const Sprite* a = font->getGlyph('a');
    ASSERT_NE(a, nullptr);
    // A glyph's sprite is named after its code point in decimal, and its vertical pivot is the
    // baseline.
    EXPECT_EQ(a->getName(), "97");
    EXPECT_EQ(a->getPivotY(), 7);
    EXPECT_TRUE(font->hasGlyph('g'));
    EXPECT_FALSE(font->hasGlyph(' '));
    // The snowman, three bytes in UTF-8, and the space have no glyph and are left out whole.
    EXPECT_EQ(font->getDrawableText("a\xE2\x98\x83 b"), "ab");

    // A missing glyph counts leading / 3; ranges are clamped to the text.
    EXPECT_EQ(font->getStringWidth("a b", 0, IFont::WHOLE_TEXT), 8 + 10 + 6 + 2 * 2);
    // Starting at 2 leaves one character, so the count of 5 shrinks to 1 and just the 6 of 'b' is
    // measured.
    EXPECT_EQ(font->getStringWidth("a b", 2, 5), 6);
    EXPECT_EQ(font->getStringWidth("a b", 3, 1), 0);
    // A negative start is moved to 0 while the count stays 1, which gives the 8 of 'a'.
    EXPECT_EQ(font->getStringWidth("a b", -4, 1), 8);
    EXPECT_EQ(font->getStringWidth("", 0, 1), 0);
    EXPECT_EQ(font->getStringHeight("ab g", 0, IFont::WHOLE_TEXT), 15);
    // Height is the largest ascent plus the largest descent among the glyphs of the string: 10
    // from 'b' and 10 - 7 = 3 from 'a'. With 'g' in the line above, the descent is 5.
    EXPECT_EQ(font->getStringHeight("ab", 0, IFont::WHOLE_TEXT), 13);
    EXPECT_EQ(font->getStringHeight(" \n\r \xE2\x80\x8A", 0, IFont::WHOLE_TEXT), 0);

    // The width is 8 + 2 + 6 = 16. TOP puts the baseline at the font's ascent, 10, so the string
    // reaches from 0 to 10 + 3 = 13.
    EXPECT_EQ(font->getStringBounds("ab", Anchor{Anchor::TOP, Anchor::LEFT}, 0, 9), gr::Rect(0, 0, 16, 13));
    // BOTTOM leaves room for the whole font's descent of 5, not the string's 3. The baseline is at
    // -5, the top at -5 - 10 = -15 and the lower edge at -5 + 3 = -2.
    EXPECT_EQ(font->getStringBounds("ab", Anchor{Anchor::BOTTOM, Anchor::RIGHT}, 0, 9),
              gr::Rect(-16, -15, 0, -2));
    // The baseline lands at 3, so the string spans 3 - 10 = -7 to 3 + 3 = 6; sideways it is half
    // of 16 to either side.
    EXPECT_EQ(font->getStringBounds("ab", Anchor{Anchor::VCENTER, Anchor::HCENTER}, 0, 9),
              gr::Rect(-8, -7, 8, 6));
    EXPECT_EQ(font->getStringBounds("ab", Anchor{Anchor::BASELINE, Anchor::HPIVOT}, 0, 9),
              gr::Rect(0, -10, 16, 3));

    // Without leading every missing code point counts 10.
    lang::Ptr<BitmapFont> plain = fromJSON(R"({"meta": {"type": "font"}, "image": "glyphs.png", "leading": 0,
        "tracking": 0, "chars": []})");
    EXPECT_EQ(plain->getStringWidth("xyz", 0, IFont::WHOLE_TEXT), 30);
}

// Each glyph is drawn on its pivot at the pen; a missing glyph neither draws nor moves the pen.
TEST_F(BitmapFontTest, DrawPlacesGlyphsOnTheBaseline) {
    lang::Ptr<BitmapFont> font = fromJSON(FONT);
    const Anchor baseline{Anchor::BASELINE, Anchor::LEFT};
    // 'b' starts at 8 + 2 = 10, as if the space were not there. Measuring differs: getStringWidth
    // adds a third of the leading for the same space.
    EXPECT_EQ(drawn(*font, "a b", baseline, 0, 0), (std::vector<BlitRect>{{0, -7, 8, 10}, {10, -10, 6, 12}}));
    // TOP puts the baseline at maxAscent * scale below y, BOTTOM maxDescent above it.
    EXPECT_EQ(drawn(*font, "a", Anchor{Anchor::TOP, Anchor::LEFT}, 0, 0, 2),
              (std::vector<BlitRect>{{0, 6, 16, 20}}));
    // The baseline is at 100 - 5 = 95, and 'a' starts 7 above it, at 88. In the TOP case before,
    // scale 2 puts the baseline at 20 and the glyph at 20 - 14 = 6.
    EXPECT_EQ(drawn(*font, "a", Anchor{Anchor::BOTTOM, Anchor::LEFT}, 0, 100),
              (std::vector<BlitRect>{{0, 88, 8, 10}}));
    // The baseline lands at 3, as in the measured bounds, and 3 - 7 = -4.
    EXPECT_EQ(drawn(*font, "a", Anchor{Anchor::VCENTER, Anchor::LEFT}, 0, 0),
              (std::vector<BlitRect>{{0, -4, 8, 10}}));
    // RIGHT and HCENTER start the pen at the width (or its half) to the left.
    EXPECT_EQ(drawn(*font, "ab", Anchor{Anchor::BASELINE, Anchor::RIGHT}, 100, 0),
              (std::vector<BlitRect>{{84, -7, 8, 10}, {94, -10, 6, 12}}));
    // At scale 2 the width is 32, so the pen starts at 100 - 16 = 84. 'b' follows after (8 + 2) *
    // 2 = 20, at 104.
    EXPECT_EQ(drawn(*font, "ab", Anchor{Anchor::BASELINE, Anchor::HCENTER}, 100, 0, 2),
              (std::vector<BlitRect>{{84, -14, 16, 20}, {104, -20, 12, 24}}));
    // Ranges.
    EXPECT_EQ(drawn(*font, "ab", baseline, 0, 0, 1, 1, 1), (std::vector<BlitRect>{{0, -10, 6, 12}}));
    // A start beyond the end draws nothing instead of failing.
    EXPECT_TRUE(drawn(*font, "ab", baseline, 0, 0, 1, 5, 1).empty());
    EXPECT_TRUE(drawn(*font, "", baseline, 0, 0).empty());
}

// The rotation centre is set per glyph so that the string turns about the requested point, and is put
// back afterwards.
TEST_F(BitmapFontTest, DrawTurnsAboutTheRequestedPoint) {
    lang::Ptr<BitmapFont> font = fromJSON(FONT);
    gr::DrawState& state = context->getDrawState();
    // Values other than zero show that the caller's own rotation centre is kept and added to, not
    // replaced.
    state.pivot[0] = 1;
    state.pivot[1] = 2;
    font->draw(context.ptr(), "ab", Anchor{Anchor::BASELINE, Anchor::LEFT}, 50, 40, 1, 1);
    ASSERT_EQ(context->blits.size(), 2u);
    // The centre counts from each glyph's top left corner. 'a' lies 7 above the baseline, so 2
    // becomes 9. For 'b' the pen has moved by 10, so 1 becomes -9, and its baseline of 10 turns 2
    // into 12.
    EXPECT_EQ(context->blits[0].state.pivot[0], 1);
    EXPECT_EQ(context->blits[0].state.pivot[1], 9);
    EXPECT_EQ(context->blits[1].state.pivot[0], -9);
    EXPECT_EQ(context->blits[1].state.pivot[1], 12);
    EXPECT_EQ(state.pivot[0], 1);
    EXPECT_EQ(state.pivot[1], 2);

    std::vector<std::pair<std::string, float>> calls;
    // The callback takes the place of the blit and gets the pen position. Adding x and y checks
    // both with one number: 50 + 40 = 90 for 'a' and 60 + 40 = 100 for 'b'. It throws at the
    // second glyph, in the middle of the string.
    font->setDrawCallback([&](gr::Context* c, Sprite* s, float x, float y) {
        EXPECT_EQ(c, context.ptr());
        calls.emplace_back(s->getName(), x + y);
        if (s->getName() == "98") throw std::runtime_error("callback failed");
    });
    context->blits.clear();
    EXPECT_THROW(font->draw(context.ptr(), "ab", Anchor{Anchor::BASELINE, Anchor::LEFT}, 50, 40, 1, 1),
                 std::runtime_error);
    // Empty although the callback for 'a' returned normally, so a glyph handed to the callback is
    // not drawn as well.
    EXPECT_TRUE(context->blits.empty());
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, float>>{{"97", 90}, {"98", 100}}));
    // The centre has to be put back even when draw() is left by an exception.
    EXPECT_EQ(state.pivot[1], 2);
    // An empty callback brings normal drawing back.
    font->setDrawCallback({});
    font->draw(context.ptr(), "a", Anchor(), 0, 0, 1, 1);
    EXPECT_EQ(context->blits.size(), 1u);
}

TEST_F(BitmapFontTest, JSONSheetsAndFaults) {
    lang::Ptr<BitmapFont> two = fromJSON(R"({"meta": {"type": "font"}, "sheets": ["s1.png", 4, "s2.png"],
        "leading": 1.9, "tracking": -1, "chars": [
            {"codePoint": 65, "x": 0, "y": 0, "width": 4, "height": 4, "baseline": 4, "sheetIndex": 2},
            {"codePoint": 66, "x": 0, "y": 0, "width": 4, "height": 4, "baseline": 4, "sheetIndex": "x"},
            {"codePoint": 66, "x": 4, "y": 0, "width": 5, "height": 4, "baseline": 4}]})");
    // The 4 in the list is not a string and is passed over, which leaves two sheets.
    ASSERT_EQ(two->getSheets().size(), 2u);
    // 1.9 is cut to 1, not rounded.
    EXPECT_EQ(two->getLeading(), 1);
    EXPECT_EQ(two->getTracking(), -1);
    // sheetIndex counts from 1, so 2 is the second entry of the list that remains after skipping.
    // An index that is missing or not a number means the first sheet.
    EXPECT_EQ(two->getGlyph('A')->getSheet(), two->getSheets()[1].ptr());
    // A repeated code point replaces the glyph and its sprite.
    EXPECT_EQ(two->getGlyph('B')->getWidth(), 5);
    EXPECT_EQ(two->getSheets()[0]->getSprite("66"), two->getGlyph('B'));

    test::LogCapture log;
    lang::Ptr<BitmapFont> empty =
        fromJSON(R"({"meta": {"type": "bitmap"}, "chars": []})", "fonts/bad.font.json");
    // A wrong meta.type is no exception: the font stays empty, a warning names the file, and
    // drawing with it does nothing.
    EXPECT_EQ(log.messages,
              std::vector<std::string>{"Invalid font file, meta.type is missing \"fonts/bad.font.json\""});
    EXPECT_EQ(empty->getHeight(), 0);
    context->blits.clear();
    empty->draw(context.ptr(), "abc", Anchor(), 0, 0, 1, 1);
    EXPECT_TRUE(context->blits.empty());

    // A document that must be refused, with the exact text of the exception.
    struct Case {
        std::string document;
        std::string message;
    };
    // The shared start of the documents ends after a comma, so each case adds its remaining keys
    // and the closing brace.
    const std::string head = R"({"meta": {"type": "font"}, "image": "s1.png", )";
    // The last case climbs two folders from "fonts/", one more than there is, so the path leaves
    // the bundle. A font without images has 0 sheets, so even the default index 1 is out of range.
    const Case cases[] = {
        {head + R"("tracking": 0, "chars": []})", "Key \"leading\" not found"},
        {head + R"("leading": 0, "tracking": 0})", "Key \"chars\" not found"},
        {head + R"("leading": 0, "tracking": 0, "chars": [{"codePoint": 1}]})", "Key \"x\" not found"},
        {head + R"("leading": "0", "tracking": 0, "chars": []})", "Expected type: Number, got: String"},
        {head + R"("leading": 0, "tracking": 0, "chars": [{"codePoint": 65, "x": 0, "y": 0, "width": 1,
            "height": 1, "baseline": 1, "sheetIndex": 2}]})",
         "Glyph 65 of fonts/f.font.json names sheet 2, the font has 1"},
        {R"({"meta": {"type": "font"}, "leading": 0, "tracking": 0, "chars": [{"codePoint": 65, "x": 0, "y": 0,
            "width": 1, "height": 1, "baseline": 1}]})",
         "Glyph 65 of fonts/f.font.json names sheet 1, the font has 0"},
        {R"({"meta": {"type": "font"}, "image": "../../up.png", "leading": 0, "tracking": 0, "chars": []})",
         "Path ../up.png leads outside of " + bundle.root() + "/"},
    };
    for (const Case& c : cases) {
        // Prints the document if the check fails, since all cases share one line.
        SCOPED_TRACE(c.document);
        EXPECT_EQ(test::thrown([&] { fromJSON(c.document, "fonts/f.font.json"); }), c.message);
    }
    EXPECT_GT(test::feedDamaged(FONT, [&](const std::string& d) { fromJSON(d, "fonts/f.font.json"); }), 0);

    // Metrics at the ends of the int range are measured without overflowing.
    lang::Ptr<BitmapFont> extreme = fromJSON(R"({"meta": {"type": "font"}, "image": "s1.png", "leading": 0,
        "tracking": 2147483647, "chars": [
            {"codePoint": 65, "x": 0, "y": 0, "width": 4, "height": -2147483648, "baseline": 2147483647},
            {"codePoint": 66, "x": 0, "y": 0, "width": 4, "height": 2147483647, "baseline": -2147483648}]})");
    EXPECT_EQ(extreme->getMaxAscending(), 2147483647);
    // 'B' has a descent of 2147483647 + 2147483648, which does not fit an int and is held at the
    // largest one.
    EXPECT_EQ(extreme->getMaxDescending(), 2147483647);
    EXPECT_EQ(extreme->getHeight(), 2147483647);
    // Three gaps of 2147483647 alone exceed the range, so the width stops at its end too.
    EXPECT_EQ(extreme->getStringWidth("ABAB", 0, 4), 2147483647);
    // This call and the two after it have no expected result; they run the anchor arithmetic at
    // the extremes.
    extreme->getStringBounds("ABAB", Anchor{Anchor::VCENTER, Anchor::RIGHT}, 0, 4);
    extreme->getStringBounds("ABAB", Anchor{Anchor::BOTTOM, Anchor::HCENTER}, 0, 4);
    extreme->draw(context.ptr(), "AB", Anchor{Anchor::VCENTER, Anchor::HCENTER}, 0, 0, 1, 1);
}

TEST_F(BitmapFontTest, WriterMatchesAHandMadeChunk) {
    // Guards the helper that the chunk tests build on. The literal is split after \x05 because the
    // 'f' would otherwise be read as another hex digit. The length is given because the data holds
    // zero bytes: 27 is 2 + 7 + 2 + 2 + 2 for the header and 2 + 10 for the glyph.
    EXPECT_EQ(fontChunk(1, "f.png", 9, -1, {{0xFFFF, 1, 2, 3, 4, 5}}),
              std::string("\0\x01\0\x05"
                          "f.png\0\x09\xFF\xFF\0\x01\xFF\xFF\0\x01\0\x02\0\x03\0\x04\0\x05",
                          27));
    // The 32-bit code point makes the glyph 14 bytes long, after a header of 10 with an empty
    // name.
    EXPECT_EQ(fontChunk(2, "", 0, 0, {{0x1F600, 0, 0, 0, 0, 0}}),
              std::string("\0\x02\0\0\0\0\0\0\0\x01\0\x01\xF6\0\0\0\0\0\0\0\0\0\0\0", 24));
}

// Several FONT chunks: each chunk's glyphs lie on that chunk's own image; the last chunk's metrics win.
TEST_F(BitmapFontTest, ChunkedFonts) {
    const std::string file =
        container(Writer()
                      .chunk("FONT", fontChunk(1, "f1.png", 9, 1, {{0xFFFF, 0, 0, 4, 6, 5}}))
                      .chunk("FONT", fontChunk(3, "never.png", 0, 0, {{1, 0, 0, 1, 1, 1}}))
                      .chunk("FONT", fontChunk(2, "f2.png", 12, 3, {{0x1F600, 4, 0, 8, 8, 6}}))
                      .bytes);
    bundle.write("fonts/title.dat", file);
    lang::Ptr<BitmapFont> font(new BitmapFont(context.ptr(), "fonts/title.dat"));
    // The version 3 chunk in the middle is skipped whole: its image is not loaded, and its metrics
    // and glyph do not count.
    EXPECT_EQ(context->loadedImages, (std::vector<std::string>{"fonts/f1.png", "fonts/f2.png"}));
    ASSERT_EQ(font->getSheets().size(), 2u);
    // A 16-bit code point is read as unsigned, so 0xFFFF is 65535 and not -1.
    ASSERT_NE(font->getGlyph(65535), nullptr);
    EXPECT_EQ(font->getGlyph(-1), nullptr);
    EXPECT_EQ(font->getGlyph(65535)->getSheet(), font->getSheets()[0].ptr());
    EXPECT_EQ(font->getGlyph(0x1F600)->getSheet(), font->getSheets()[1].ptr());
    EXPECT_EQ(font->getLeading(), 12);
    EXPECT_EQ(font->getTracking(), 3);
    // The second glyph sets both values: its baseline is 6, and 8 - 6 = 2 lies below.
    EXPECT_EQ(font->getMaxAscending(), 6);
    EXPECT_EQ(font->getMaxDescending(), 2);
    // The text is one four-byte and one three-byte character, so there is a single gap of 3; the
    // count of 9 is cut to the text.
    EXPECT_EQ(font->getStringWidth("\xF0\x9F\x98\x80\xEF\xBF\xBF", 0, 9), 8 + 4 + 3);

    // From streams every glyph lies on the one image given.
    io::MemoryAliasInputStream fontStream(file.data(), file.size(), "title.dat"),
        image("png", 3, "given.png");
    lang::Ptr<BitmapFont> streamed(new BitmapFont(context.ptr(), &fontStream, &image));
    // The image names inside the chunks are ignored here, so two FONT chunks still give one sheet.
    ASSERT_EQ(streamed->getSheets().size(), 1u);
    EXPECT_EQ(context->loadedImages.back(), "given.png");
    EXPECT_EQ(streamed->getGlyph(0x1F600)->getSheet(), streamed->getSheets()[0].ptr());

    // The JSON test is whether ".font.json" occurs anywhere in the path.
    bundle.write("fonts/x.font.json/title.dat", FONT);
    // The folder name contains ".font.json", so title.dat is read as JSON, and its image is looked
    // up beside it.
    bundle.write("fonts/x.font.json/glyphs.png", "png");
    EXPECT_TRUE(
        lang::Ptr<BitmapFont>(new BitmapFont(context.ptr(), "fonts/x.font.json/title.dat"))->hasGlyph('a'));
}

TEST_F(BitmapFontTest, DamagedChunkedFonts) {
    const std::string good =
        container(Writer()
                      .chunk("FONT", fontChunk(2, "f1.png", 9, 1, {{65, 0, 0, 4, 6, 5}, {66, 4, 0, 4, 6, 5}}))
                      .bytes);
    struct Case {
        std::string bytes;
        std::string message;
    };
    // "no exception" marks input that loads as an empty font. The last case gives the image name a
    // length of -3, which is reported as bad UTF-8.
    const Case cases[] = {
        {"no magic here", "no exception"},
        {"", "no exception"},
        {container("", "VO3Z", 1), "Malformed VO3Z file: font.dat"},
        {container(Writer().chunk("FONT", fontChunk(2, "f1.png", 9, 1, {{65, 0, 0, 4, 6, 5}})).bytes, "VO3Z",
                   -30)
             .substr(0, 40),
         "Unexpected end of file in font.dat."},
        {container(Writer().chunk("FONT", Writer().i16(1).i16(-3).bytes).bytes),
         "Invalid UTF-8 data in font.dat."},
    };
    // Reads the bytes as a font named "font.dat", the name the messages carry. The streams point
    // into the given bytes, which stay alive through the call; the font is dropped at its end.
    auto read = [&](const std::string& bytes) {
        io::MemoryAliasInputStream in(bytes.data(), bytes.size(), "font.dat"), image("", 0, "i.png");
        lang::Ptr<BitmapFont> font(new BitmapFont(context.ptr(), &in, &image));
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::thrown([&] { read(c.bytes); }), c.message);
    EXPECT_GT(test::feedDamaged(good, read), 0);

    // Files that load as an empty font say so, naming the file.
    struct Empty {
        std::string bytes;
        std::string warning;
    };
    // The first two lack the right tag: one has no container at all, the other carries a different
    // tag. The third is a proper container, but its one FONT chunk has the skipped version 3 and
    // so counts as none.
    const Empty empties[] = {
        {"no magic here", "Invalid font file, the VO3Z tag is missing \"font.dat\""},
        {container(Writer().chunk("FONT", "x").bytes, "VLTR"),
         "Invalid font file, the VO3Z tag is missing \"font.dat\""},
        {container(Writer().chunk("SPRT", "abcd").chunk("FONT", fontChunk(3, "f.png", 0, 0, {})).bytes),
         "Invalid font file, it holds no FONT chunk \"font.dat\""},
    };
    for (const Empty& e : empties) {
        // A fresh capture for each case keeps the warnings of earlier ones out of the comparison.
        test::LogCapture log;
        read(e.bytes);
        EXPECT_EQ(log.messages, std::vector<std::string>{e.warning});
    }
    // The counterpart: a font with glyphs must load without a word in the log.
    test::LogCapture quiet;
    read(good);
    EXPECT_TRUE(quiet.messages.empty());
}

} // namespace
} // namespace game
