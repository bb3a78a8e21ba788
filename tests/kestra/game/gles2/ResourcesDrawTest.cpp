/*
 * Runs Lua snippets against the res object and checks the outcome by probing or counting pixels,
 * and in one test by counting GL texture uploads. The fixture builds a sheet and an outlined font
 * before each test, so scripts can draw by name straight away. The pixel tests clear, draw,
 * present and only then read; text sizes measured by the same Resources object bound the areas
 * where a label may appear.
 */
#include "game/LuaResources.h"
#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "gles2/ContextFixture.h"
#include "gles2/GLCallCounter.h"
#include "gr/Image.h"
#include "kestra/game/TestFonts.h"

#include <functional>
#include <vector>

namespace game {
namespace {

using Pixel = std::array<int, 4>;

// res driven by a script on the headless GL context: a sheet of a red and a green square made at run time,
// and a white system-font label outlined in blue.
class ResourcesDrawTest : public gr::gles2::test::ContextFixture {
protected:
    ResourcesDrawTest() {
        std::vector<uint8_t> pixels;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x)
                pixels.insert(pixels.end(), {uint8_t(x < 16 ? 255 : 0), uint8_t(x < 16 ? 0 : 255), 0, 255});
        lang::Ptr<gr::Image> image(context->createImage(32, 16, 0, SurfaceFormat::A8B8G8R8, 0));
        image->upload(0, 0, pixels.data(), 32 * 4, 0, 32, 16, SurfaceFormat::A8B8G8R8);
        lang::Ptr<SpriteSheet> sheet(new SpriteSheet(image.ptr()));
        sheet->createSprite("red", 0, 0, 16, 16, 0, 0.f, 0.f);
        // The pivot is the middle of the square, unlike red's corner, so drawing green at (54, 10)
        // fills x 46 to 61 and y 2 to 17.
        sheet->createSprite("green", 16, 0, 16, 16, 0, 8.f, 8.f);
        res->getResources().addSpriteSheet("squares", sheet.ptr());
        // Colours are given alpha first: the stroke's 255, 0, 0, 255 is opaque blue, which blue()
        // looks for below, while a red-first order would make it red.
        run(R"(res.createSystemFontWithStroke("title", "DejaVuSans", 16, 255, 255, 255, 255, 0, 2, 255, 0, 0, 255)
               res.useFont("title"))");
    }
    ~ResourcesDrawTest() override { res = nullptr; }

    void run(const std::string& code) { state.doBuffer(code.data(), code.size(), "test", nullptr); }
    void keep(const std::string& name) { context->capture(::testing::TempDir() + name); }
    // Pixels of the rectangle that satisfy the test.
    int count(int x0, int y0, int x1, int y1, const std::function<bool(const Pixel&)>& test) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += test(pixel(x, y)) ? 1 : 0;
        return n;
    }

    // res is built with the address of state and must be declared after it: members are created in
    // order and destroyed in reverse, so state is there for all of res's life.
    lua::LuaState state;
    lang::Ptr<LuaResources> res{new LuaResources(&state, context.ptr())};
};

bool white(const Pixel& p) {
    return p[0] > 240 && p[1] > 240 && p[2] > 240;
}
bool blue(const Pixel& p) {
    return p[0] < 30 && p[1] < 30 && p[2] > 200;
}

TEST_F(ResourcesDrawTest, ScriptDrawsSpritesAndAnOutlinedString) {
    context->clear(0xFF000000, true, true, false);
    // Both call styles, with a dot and with a colon, have to work; the colon passes res itself as
    // an extra first argument.
    run(R"(
        res.drawSprite("red", 2, 2)
        res:drawSprite("green", 54, 10)
        res.drawString("", "Hi!", 4, 22)
    )");
    context->present();
    keep("res_script.png");

    EXPECT_TRUE(near(pixel(8, 8), {255, 0, 0, 255}));
    EXPECT_TRUE(near(pixel(50, 6), {0, 255, 0, 255}));
    EXPECT_TRUE(near(pixel(30, 8), {0, 0, 0, 255}));
    // The label: white glyphs inside a blue outline, only below and right of (2, 20).
    const int width = res->getResources().getStringWidth("Hi!");
    EXPECT_GT(count(2, 20, 6 + width, 48, white), 20);
    EXPECT_GT(count(2, 20, 6 + width, 48, blue), 20);
    // The sprites also lie in these rows, but plain red and green pass neither test, so anything
    // counted here would be label pixels too far up.
    EXPECT_EQ(count(0, 0, 64, 18, [](const Pixel& p) { return white(p) || blue(p); }), 0);
}

TEST_F(ResourcesDrawTest, NonAsciiTextStaysInsideItsMeasuredBox) {
    context->clear(0xFF000000, true, true, false);
    run(R"(res.createSystemFont("plain", "DejaVuSans", 14, 255, 255, 255, 255)
           res.useFont("plain")
           res.drawString("", "Gr\195\182\195\159e \226\130\172", 2, 4))");
    context->present();
    keep("res_text.png");
    Resources& resources = res->getResources();
    // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
    // and the "e" would become part of it. The bytes equal the script's decimal escapes: \195\182
    // there is \xC3\xB6 here.
    const int width = resources.getStringWidth("Gr\xC3\xB6\xC3\x9F"
                                               "e \xE2\x82\xAC");
    const int height = resources.getFontHeight();
    auto lit = [](const Pixel& p) { return p[0] > 60; };
    EXPECT_GT(count(2, 4, 2 + width, 4 + height, lit), 40);
    EXPECT_EQ(count(2 + width + 1, 0, WIDTH, HEIGHT, lit), 0);
    EXPECT_EQ(count(0, 4 + height + 1, WIDTH, HEIGHT, lit), 0);
}

TEST_F(ResourcesDrawTest, LabelsAreUploadedOncePerKey) {
    gr::gles2::test::GLCallCounter counter;
    auto uploads = [&] { return counter.count("TexImage2D") + counter.count("TexSubImage2D"); };
    run(R"(res.drawString("", "Score", 0, 0))");
    context->present();
    const int first = uploads();
    EXPECT_GT(first, 0);
    // Six more draws at two positions must not upload anything, so the position cannot be part of
    // the key.
    for (int frame = 0; frame < 3; ++frame) {
        run(R"(res.drawString("", "Score", 0, 0) res.drawString("", "Score", 10, 30))");
        context->present();
    }
    EXPECT_EQ(uploads(), first);
    run(R"(res.drawString("", "Other", 0, 0))");
    EXPECT_GT(uploads(), first);
}

TEST_F(ResourcesDrawTest, CapturedFrameDrawsUpright) {
    context->clear(0xFF000000, true, true, false);
    run(R"(res.drawSprite("red", 0, 0) res.captureSprite("shot"))");
    // A second capture into the same sheet reuses its image.
    run(R"(res.captureSprite("shot"))");
    context->clear(0xFF000000, true, true, false);
    run(R"(res.drawSprite("green", 8, 8))");
    run(R"(res.drawSprite("shot", 32, 24))");
    context->present();
    keep("res_capture.png");
    EXPECT_EQ(res->getResources().getSpriteWidth("shot"), WIDTH);
    // The red square of the top-left corner of the captured frame lands at the top left of where it is drawn.
    EXPECT_TRUE(near(pixel(36, 28), {255, 0, 0, 255}));
    // With the capture drawn at y 24, this is row 20 of the captured frame, below the 16 rows of
    // red.
    EXPECT_TRUE(near(pixel(36, 44), {0, 0, 0, 255}));
    EXPECT_TRUE(near(pixel(4, 4), {0, 255, 0, 255}));
}

} // namespace
} // namespace game
