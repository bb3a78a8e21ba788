#include "WorldDrawingGLFixture.h"

#include <array>
#include <string>

namespace {

using Pixel = std::array<int, 4>;

const Pixel RED{255, 0, 0, 255}, GREEN{0, 255, 0, 255}, WHITE{255, 255, 255, 255}, BLACK{0, 0, 0, 255};

// Screen drawing on the GL context: a red 8 x 8 sprite "c" and a bitmap font "glyphs.font" whose
// only glyph, 'A', is a white 6 x 8 box standing on its baseline.
class ScreenDrawingGLTest : public gamelua_test::WorldDrawingGLTest {
protected:
    ScreenDrawingGLTest() {
        game::SpriteSheet* red = sheet("red", 8, 8, [](int, int) { return RED; });
        red->createSprite("c", 0, 0, 8, 8, game::Sprite::UPRIGHT, 0.f, 0.f);
        resources->getResources().addSpriteSheet("red", red);
        writePNG("fonts/glyphs.png", 8, 8, [](int, int) { return WHITE; });
        bundle.write("fonts/glyphs.font.json",
                     R"({"meta": {"type": "font"}, "image": "glyphs.png", "leading": 0, "tracking": 2,
                         "chars": [{"codePoint": 65, "x": 0, "y": 0, "width": 6, "height": 8, "baseline": 8}]})");
        resources->getResources().createBitmapFont("fonts/glyphs.font.json");
    }

    void capture(const std::string& name) {
        context->present();
        context->capture(::testing::TempDir() + name);
    }
};

TEST_F(ScreenDrawingGLTest, aLineIsOpaqueRed) {
    run("gamelua.drawLine2D(0, 0, 10, 0, 1, 255, 0, 0, 255)");
    capture("screen_line.png");
    for (int x = 1; x < 9; ++x)
        EXPECT_TRUE(near(pixel(x, 0), RED)) << x;
    EXPECT_TRUE(near(pixel(5, 2), BLACK));
    EXPECT_TRUE(near(pixel(14, 0), BLACK));
}

// The colour table fills the inner rectangle; the "center" sprite is not drawn beneath it.
TEST_F(ScreenDrawingGLTest, aColouredBoxFillsItsCentre) {
    run("gamelua.drawBoxNative({center = 'c'}, 10, 10, 20, 16, 'LEFT', 'TOP', false,"
        " {red = 0, green = 1, blue = 0, alpha = 1})");
    capture("screen_box.png");
    for (const auto& [x, y] : {std::pair{20, 18}, std::pair{12, 12}, std::pair{27, 23}})
        EXPECT_TRUE(near(pixel(x, y), GREEN)) << x << ", " << y;
    EXPECT_TRUE(near(pixel(5, 5), BLACK));
    EXPECT_TRUE(near(pixel(40, 18), BLACK));
    EXPECT_TRUE(near(pixel(20, 35), BLACK));
}

// Half transparent white over black is mid grey; the next text without alpha is opaque again.
TEST_F(ScreenDrawingGLTest, aTextWithAlphaHalfDrawsHalfTransparent) {
    run("text = {visible = true, group = '', font = 'glyphs.font', text = 'AA', x = 4, y = 4,"
        " scaleX = 1, scaleY = 1, hanchor = 'LEFT', vanchor = 'TOP', alpha = 0.5}"
        " gamelua.drawUITextNative(text, 0, 0)"
        " text.alpha = nil text.y = 24 gamelua.drawUITextNative(text, 0, 0)");
    capture("screen_text.png");
    // Both glyphs of each line: 'A' at x 4 to 9 and, after the tracking, 12 to 17; rows y to y + 7. The
    // framebuffer's own alpha is blended as well, so only the colour is compared.
    for (const int x : {5, 8, 13, 16}) {
        Pixel faded = pixel(x, 6);
        faded[3] = 255;
        EXPECT_TRUE(near(faded, {128, 128, 128, 255}, 4)) << x;
        EXPECT_TRUE(near(pixel(x, 26), WHITE)) << x;
    }
    // The tracking between the glyphs and the rows around them stay black.
    EXPECT_TRUE(near(pixel(11, 6), BLACK));
    EXPECT_TRUE(near(pixel(5, 14), BLACK));
    EXPECT_TRUE(near(pixel(11, 26), BLACK));
    EXPECT_EQ(context->getDrawState().alphaFactor, 1.0f);
}

} // namespace
