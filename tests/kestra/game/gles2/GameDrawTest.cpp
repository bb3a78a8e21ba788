#include "game/BitmapFont.h"
#include "game/CompoSprite.h"
#include "game/SheetLoaderDAT.h"
#include "game/SpriteSheet.h"
#include "gles2/ContextFixture.h"
#include "img/ImageWriter.h"
#include "io/ByteArrayOutputStream.h"
#include "kestra/game/ChunkWriter.h"

#include <functional>
#include <vector>

namespace game {
namespace {

using Pixel = std::array<int, 4>;
const Pixel BLACK{0, 0, 0, 255};
const Pixel RED{255, 0, 0, 255};
const Pixel GREEN{0, 255, 0, 255};
const Pixel BLUE{0, 0, 255, 255};
const Pixel WHITE{255, 255, 255, 255};

using test::container;
using test::Writer;

// Sheets, composites and text drawn on the headless GL context and read back.
class GameDrawTest : public gr::gles2::test::ContextFixture {
protected:
    void expectPixels(std::initializer_list<std::tuple<int, int, Pixel>> probes) {
        for (const auto& [x, y, want] : probes)
            EXPECT_TRUE(near(pixel(x, y), want)) << "at " << x << "," << y;
    }

    // Keeps the frame as a picture to look at.
    void keep(const std::string& name) { context->capture(::testing::TempDir() + name); }
};

// A 32 x 32 sheet of four 16 x 16 quadrants (red, green / blue, white) read from a chunked file: plain,
// mirrored and turned sprites, a scaled one on its pivot and a composite of two parts.
TEST_F(GameDrawTest, SheetSpritesAndComposite) {
    writePNG("art/quads.png", 32, 32,
             [](int x, int y) { return y < 16 ? (x < 16 ? RED : GREEN) : (x < 16 ? BLUE : WHITE); });
    bundle.write("art/quads.dat",
                 container(Writer()
                               .chunk("SPRT", test::spriteChunk(1, "quads.png",
                                                                {{"red", 0, 0, 16, 16, 8, 8},
                                                                 {"top", 0, 0, 32, 16, 0, 0},
                                                                 {"white", 16, 16, 16, 16, 8, 8}}))
                               .bytes));
    lang::Ptr<SheetLoaderDAT> loader(new SheetLoaderDAT);
    lang::Ptr<SpriteSheet> sheet(loader->loadSheet(context.ptr(), "art/quads.dat"));
    ASSERT_NE(sheet->getImage(), nullptr);
    // The same rectangle mirrored and turned a quarter (its area in the image is 32 wide, 16 tall).
    Sprite* mirrored = sheet->createSprite("mirrored", 0, 0, 32, 16, Sprite::MIRRORED_X, 0.f, 0.f);
    Sprite* turned = sheet->createSprite("turned", 0, 0, 16, 32, Sprite::QUARTER_TURN, 0.f, 0.f);

    context->clear(0xFF000000, true, true, false);
    sheet->getSprite("top")->draw(context.ptr(), Anchor(), nullptr, nullptr, 0, 0);
    mirrored->draw(context.ptr(), Anchor(), nullptr, nullptr, 0, 16);
    turned->draw(context.ptr(), Anchor{Anchor::BOTTOM, Anchor::RIGHT}, nullptr, nullptr, 64, 48);
    sheet->getSprite("red")->drawScaled(context.ptr(), Anchor{Anchor::VPIVOT, Anchor::HPIVOT}, nullptr,
                                        nullptr, 40, 8, 0.5f, 0.5f);
    lang::Ptr<CompoSprite> compo(new CompoSprite);
    compo->addPart("white", sheet->getSprite("white"), 0, 0);
    compo->addPart("red", "1", sheet->getSprite("red"), {4, 4}, {0.5f, 0.5f}, {1, 1}, 0);
    compo->draw(context.ptr(), Anchor{Anchor::TOP, Anchor::LEFT}, 0, 32);
    context->present();
    keep("game_sheet.png");

    expectPixels({
        {2, 2, RED},
        {30, 2, GREEN}, // upright
        {2, 18, GREEN},
        {30, 18, RED}, // mirrored
        {50, 18, GREEN},
        {50, 45, RED}, // turned: the image's right half on top
        {37, 5, RED},
        {35, 8, BLACK}, // half size about its pivot: 36..43 x 4..11
        {2, 34, WHITE},
        {3, 45, WHITE},
        {13, 41, RED},
        {15, 47, RED},
        {18, 40, BLACK},
    });
}

// A line of text in a bitmap font whose glyphs are an L and a T: each glyph sits on the baseline.
TEST_F(GameDrawTest, BitmapFontText) {
    // 'L' at (1, 1) and 'T' at (10, 1), 8 x 8 each with strokes two pixels wide, apart by clear pixels so
    // that filtering does not bleed one into the other.
    writePNG("fonts/lt.png", 19, 10, [](int x, int y) {
        const int u = x < 9 ? x - 1 : x - 10, v = y - 1;
        if (u < 0 || u > 7 || v < 0 || v > 7) return Pixel{0, 0, 0, 0};
        const bool l = x < 9 && (u < 2 || v >= 6);
        const bool t = x >= 10 && (v < 2 || (u >= 3 && u < 5));
        return l || t ? WHITE : Pixel{0, 0, 0, 0};
    });
    bundle.write("fonts/lt.font.json",
                 R"({"meta": {"type": "font"}, "image": "lt.png", "leading": 9, "tracking": 1,
        "chars": [{"codePoint": 76, "x": 1, "y": 1, "width": 8, "height": 8, "baseline": 8},
                  {"codePoint": 84, "x": 10, "y": 1, "width": 8, "height": 8, "baseline": 8}]})");
    lang::Ptr<BitmapFont> font(new BitmapFont(context.ptr(), "fonts/lt.font.json"));
    context->clear(0xFF000040, true, true, false);
    // Scale 2: each glyph is 16 x 16 and the pen moves 18 per glyph; baseline at y 30.
    font->draw(context.ptr(), "LTL", Anchor{Anchor::BASELINE, Anchor::LEFT}, 4, 30, 2, 2);
    context->present();
    keep("game_font.png");

    expectPixels({
        {5, 16, WHITE},
        {6, 27, WHITE},
        {17, 27, WHITE},
        {17, 20, {0, 0, 64, 255}}, // L
        {23, 16, WHITE},
        {36, 16, WHITE},
        {29, 26, WHITE},
        {23, 26, {0, 0, 64, 255}}, // T
        {41, 20, WHITE},
        {53, 27, WHITE}, // second L
        {4, 31, {0, 0, 64, 255}},
    });
    EXPECT_EQ(font->getStringWidth("LTL", 0, IFont::WHOLE_TEXT), 26);
}

} // namespace
} // namespace game
