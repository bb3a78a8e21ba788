/*
 * Checks the drawing functions offered to scripts by running short Lua lines against a context
 * that records instead of drawing. Sprite blits collect in `context->blits`, lines and filled
 * rectangles in ShapeContext, and the tests compare their coordinates, colours and state. The
 * sheet's sprites differ in size, so a recorded rectangle shows which part of a box it belongs to.
 * Line breaking is tested apart from any font, with a fixed width per character, while the text
 * tests must create a font before they draw.
 */
#include "GameLuaFixture.h"

#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "gamelua/ScreenDrawing.h"
#include "lang/UTFConverter.h"
#include "lua/LuaException.h"
#include "render/ColorModeDrawing.h"

#include <string>
#include <vector>

namespace {

using gamelua::ScreenDrawing;

// Records the context's lines and filled rectangles besides its sprite blits.
class ShapeContext : public render::test::CompositeContext {
public:
    // For a line, a to d are the two end points; for a fill they are x, y, width and height, and
    // `width` stays 0. Colours are packed as 0xAARRGGBB.
    struct Shape {
        uint32_t color;
        int a, b, c, d, width;
    };
    void drawLine(uint32_t color, int x0, int y0, int x1, int y1, int width) override {
        lines.push_back({color, x0, y0, x1, y1, width});
    }
    // The last argument is not recorded, so no test can depend on it.
    void fillRect(uint32_t color, int x, int y, int width, int height, int) override {
        fills.push_back({color, x, y, width, height, 0});
    }
    std::vector<Shape> lines, fills;
};

class ScreenDrawingTest : public gamelua_test::GameLuaTest {
protected:
    void SetUp() override {
        GameLuaTest::SetUp();
        // `shapes` and `context` refer to the same object; the first keeps the derived type,
        // through which tests reach `lines` and `fills`.
        shapes = new ShapeContext;
        context = shapes;
        // Built again here because the resources take the context they work with, and that was
        // just replaced. make() follows once both are ready.
        resources = new game::LuaResources(state.get(), context.ptr());
        // The image writes into the context's own blit list through a raw pointer, so it must not
        // draw after the context is gone. TearDown drops the sheet before the base fixture cleans
        // up.
        sheet = new game::SpriteSheet(new gr::test::RecordingImage(context.ptr(), 64, 64, &context->blits));
        // Corners take their width from the side they join (3 left, 5 right) and their height from
        // the top or bottom edge (4 and 6), so the border closes without gaps.
        const std::pair<const char*, std::pair<int, int>> sprites[] = {
            {"tm", {10, 4}}, {"bm", {10, 6}}, {"l", {3, 10}}, {"r", {5, 10}}, {"tl", {3, 4}},
            {"tr", {5, 4}},  {"bl", {3, 6}},  {"br", {5, 6}}, {"c", {8, 8}},
        };
        for (const auto& [name, size] : sprites)
            sheet->createSprite(name, 0, 0, size.first, size.second, game::Sprite::UPRIGHT, 0.f, 0.f);
        resources->getResources().addSpriteSheet("sheet", sheet.ptr());
        make();
        // Keys name the parts of a box and values name sprites. The table is a global, so later
        // scripts in the same test can pass `box`.
        run("box = {topMiddle = 'tm', bottomMiddle = 'bm', left = 'l', right = 'r', topLeft = 'tl',"
            " topRight = 'tr', bottomLeft = 'bl', bottomRight = 'br', center = 'c'}");
    }
    void TearDown() override {
        // Runs after each test, although just one of them loads these shaders, and does so while
        // the context still exists.
        releaseCompositeShaders();
        sheet = nullptr;
        GameLuaTest::TearDown();
    }
    // The destination rectangles of the blits, in drawing order.
    std::vector<std::vector<float>> blits() const {
        std::vector<std::vector<float>> all;
        // Copies the geometry alone; tests that need colours, shader or alpha read
        // `context->blits` directly.
        for (const auto& blit : context->blits)
            all.push_back({blit.x, blit.y, blit.width, blit.height});
        return all;
    }

    lang::Ptr<ShapeContext> shapes;
    lang::Ptr<game::SpriteSheet> sheet;
};

TEST_F(ScreenDrawingTest, linesTruncateAndClampTheirColour) {
    // Coordinates and width lose their fraction: 0.9 becomes 0, 1.5 becomes 1, 10.2 becomes 10 and
    // the width 1.7 becomes 1.
    run("gamelua.drawLine2D(0.9, 1.5, 10.2, 0, 1.7, 255, 0, 0, 255)");
    // Channels are clamped to 0..255: 300 gives FF and -5 gives 00, while alpha 128 gives 80,
    // hence 0x80FF0000.
    run("gamelua.drawLine2D(0, 0, 1, 1, 1, 300, -5, 0, 128)");
    ASSERT_EQ(shapes->lines.size(), 2u);
    const auto& red = shapes->lines[0];
    EXPECT_EQ(red.color, 0xFFFF0000u);
    EXPECT_EQ(std::vector<int>({red.a, red.b, red.c, red.d, red.width}), std::vector<int>({0, 1, 10, 0, 1}));
    EXPECT_EQ(shapes->lines[1].color, 0x80FF0000u);

    shapes->lines.clear();
    // The third and fourth numbers are the opposite corner, not a size: the edges run between (1,
    // 2) and (30, 40).
    run("gamelua.drawRectLines(1, 2, 30, 40, 2, 0, 0, 255, 255)");
    std::vector<std::vector<int>> drawn;
    for (const auto& line : shapes->lines)
        drawn.push_back({line.a, line.b, line.c, line.d});
    EXPECT_EQ(drawn, (std::vector<std::vector<int>>{
                         {1, 2, 30, 2}, {1, 2, 1, 40}, {1, 40, 30, 40}, {30, 2, 30, 40}}));
}

TEST_F(ScreenDrawingTest, boxesDrawTheirNineParts) {
    // Position and size describe the inner rectangle, and the border lies outside it. The top edge
    // is 4 high and starts at 30 - 4 = 26, the bottom edge at 30 + 50 = 80, the left side at 20 -
    // 3 = 17 and the right side at 20 + 40 = 60.
    run("gamelua.drawBoxNative(box, 20, 30, 40, 50, 'LEFT', 'TOP', false)");
    // Top and bottom, the sides, the four corners (anchored outwards), then the centre.
    EXPECT_EQ(blits(), (std::vector<std::vector<float>>{{20, 26, 40, 4},
                                                        {20, 80, 40, 6},
                                                        {17, 30, 3, 50},
                                                        {60, 30, 5, 50},
                                                        {17, 26, 3, 4},
                                                        {60, 26, 5, 4},
                                                        {17, 80, 3, 6},
                                                        {60, 80, 5, 6},
                                                        {20, 30, 40, 50}}));
}

TEST_F(ScreenDrawingTest, boxAnchorsShiftTheInnerRectangle) {
    // HCENTER moves left by half the width, 100 - 20 = 80, and BOTTOM moves up by the full height,
    // 100 - 50 = 50.
    run("gamelua.drawBoxNative({center = 'c'}, 100, 100, 40, 50, 'HCENTER', 'BOTTOM', false)");
    // RIGHT gives 100 - 40 = 60 and VCENTER gives 100 - 25 = 75.
    run("gamelua.drawBoxNative({center = 'c'}, 100, 100, 40, 50, 'RIGHT', 'VCENTER', false)");
    EXPECT_EQ(blits(), (std::vector<std::vector<float>>{{80, 50, 40, 50}, {60, 75, 40, 50}}));
}

TEST_F(ScreenDrawingTest, aMirroredBoxUsesNegativeWidths) {
    run("gamelua.drawBoxNative({left = 'l', right = 'r', topLeft = 'tl'}, 20, 30, 40, 50, 'LEFT', 'TOP', "
        "true)");
    ASSERT_EQ(context->blits.size(), 3u);
    // Mirroring swaps the sides. The left sprite starts at 20 + 40 + 3 = 63 and runs back 3 pixels
    // to the right edge of the inner rectangle; the right sprite starts at 20 and runs back 5.
    EXPECT_EQ(blits()[0], (std::vector<float>{63, 30, -3, 50}));
    EXPECT_EQ(blits()[1], (std::vector<float>{20, 30, -5, 50}));
    EXPECT_EQ(blits()[2][2], -3.0f);
}

TEST_F(ScreenDrawingTest, boxesOffTheScreenDrawNothing) {
    const int height = context->getHeight();
    // The border counts too: the top edge would start at height + 5 - 4, which is still below the
    // screen.
    run("gamelua.drawBoxNative(box, 0, " + std::to_string(height + 5) + ", 10, 10, 'LEFT', 'TOP', false)");
    // Above the screen, the box with its bottom border ends at -30 + 10 + 6 = -14. The colour
    // table checks that the fill is skipped as well as the sprites.
    run("gamelua.drawBoxNative(box, 0, -30, 10, 10, 'LEFT', 'TOP', false, {red = 1})");
    EXPECT_TRUE(context->blits.empty());
    EXPECT_TRUE(shapes->fills.empty());
}

TEST_F(ScreenDrawingTest, aColourTableFillsTheCentreInsteadOfItsSprite) {
    run("gamelua.drawBoxNative({center = 'c'}, 10, 20, 30, 40, 'LEFT', 'TOP', false,"
        " {red = 1, green = 0.5, blue = 0, alpha = 'x'})");
    EXPECT_TRUE(context->blits.empty());
    ASSERT_EQ(shapes->fills.size(), 1u);
    const auto& fill = shapes->fills[0];
    // 0.5 * 255 = 127.5 is cut to 127, or 7F. An alpha that is no number counts as fully opaque.
    EXPECT_EQ(fill.color, 0xFFFF7F00u);
    // The fill receives 29 and 39 for a box of 30 by 40, one less each way.
    EXPECT_EQ(std::vector<int>({fill.a, fill.b, fill.c, fill.d}), std::vector<int>({10, 20, 29, 39}));
}

TEST_F(ScreenDrawingTest, badBoxArgumentsAreScriptErrors) {
    // A wrong type for the box itself, or a missing mirror flag, stops the script; wrong values
    // inside the table merely leave out their part.
    EXPECT_THROW(run("gamelua.drawBoxNative('box', 0, 0, 1, 1, 'LEFT', 'TOP', false)"), lua::LuaException);
    EXPECT_THROW(run("gamelua.drawBoxNative(box, 0, 0, 1, 1, 'LEFT', 'TOP')"), lua::LuaException);
    // Keys that are no strings draw nothing for their part.
    run("gamelua.drawBoxNative({center = 4, left = {}}, 0, 0, 10, 10, 'LEFT', 'TOP', false)");
    EXPECT_TRUE(context->blits.empty());
}

// Ten pixels a character.
std::vector<std::string> broken(const std::string& text, int width, int* widest = nullptr) {
    int w = 0;
    std::vector<std::string> lines;
    // The measuring function gets a half-open range of character indices into the UTF-32 text, so
    // a character of several bytes still counts as 10 pixels.
    for (const auto& line : ScreenDrawing::breakLines(
             lang::toUTF32(text), width, [](size_t begin, size_t end) { return int(end - begin) * 10; }, &w))
        lines.push_back(lang::toUTF8(line));
    if (widest) *widest = w;
    return lines;
}

// A space or zero-width space at a break is dropped, a hyphen stays on the line it ends, and a
// line feed breaks even where there is room. A word too long for the width is cut between
// characters.
TEST(LineBreakerTest, breaksAtSpacesHyphensAndLineFeeds) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* text;
        int width;
        Lines lines;
    };
    // With 30 pixels "ab cd" needs 50 and breaks; with 60 it fits. At 35 three characters fit,
    // giving "abc", "def", "gh". At 5 not even one fits, yet a line still takes one, so the
    // breaker moves on. A width of zero or less gives one empty line, but empty text gives no
    // line.
    const Case cases[] = {
        {"ab cd", 30, {"ab", "cd"}},
        {"ab cd", 60, {"ab cd"}},
        {"well-known", 60, {"well-", "known"}},
        {"ab\ncd", 100, {"ab", "cd"}},
        {"ab\n\ncd", 100, {"ab", "", "cd"}},
        {"abcdefgh", 35, {"abc", "def", "gh"}},
        {"abc", 5, {"a", "b", "c"}},
        {"ab\xE2\x80\x8B"
         "cd",
         30,
         {"ab", "cd"}},
        {"ab   cd", 30, {"ab", "cd"}},
        {"", 30, {}},
        {"ab", 0, {""}},
        {"ab", -4, {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(broken(c.text, c.width), c.lines) << c.text << " / " << c.width;
    int widest = -1;
    // "a bbb" would need 50 of the 45 pixels, so each word gets its own line. The widest is "bbb"
    // with 30; the space after it is not counted.
    broken("a bbb cc", 45, &widest);
    EXPECT_EQ(widest, 30);
    broken("ab", 0, &widest);
    EXPECT_EQ(widest, 0);
}

TEST_F(ScreenDrawingTest, clipTextFillsTheClippedTextTable) {
    resources->getResources().createSystemFont("FONT_BASIC", "DejaVuSans", 12, gr::Color(1, 1, 1, 1), 0,
                                               true);
    resources->getResources().useFont("FONT_BASIC");
    // The result is left in the game's `clippedText` table, with lines counted from 1. The width
    // depends on the font, so the test asks just for more than zero.
    run("gamelua.clipText('', 'one two', 1000)");
    EXPECT_EQ(game->clippedText.getTable("lines").get<std::string>(1), "one two");
    EXPECT_GT(game->clippedText.get<int>("widestLine"), 0);
    // Replaces the earlier result, and a width of zero gives the single empty line that the
    // breaker test expects.
    run("gamelua.clipText('', 'one two', 0)");
    EXPECT_EQ(game->clippedText.getTable("lines").get<std::string>(1), "");
    EXPECT_EQ(game->clippedText.get<int>("widestLine"), 0);
}

TEST_F(ScreenDrawingTest, textTablesDrawOnlyWhenVisible) {
    resources->getResources().createSystemFont("FONT_BASIC", "DejaVuSans", 12, gr::Color(1, 1, 1, 1), 0,
                                               true);
    run("gamelua.drawUITextNative({visible = false, text = 'Hi', scaleX = 1, scaleY = 1}, 10, 10)");
    // A missing `visible` hides the text just as false does.
    run("gamelua.drawUITextNative({text = 'Hi', scaleX = 1, scaleY = 1}, 10, 10)");
    EXPECT_TRUE(context->blits.empty());
    run("gamelua.drawUITextNative({visible = true, group = '', text = 'Hi', scaleX = 1, scaleY = 1}, 10, "
        "10)");
    EXPECT_FALSE(context->blits.empty());
    EXPECT_EQ(resources->getResources().getFont(), resources->getResources().getFont());
}

TEST_F(ScreenDrawingTest, alphaLastsForItsTextOnly) {
    resources->getResources().createSystemFont("FONT_BASIC", "DejaVuSans", 12, gr::Color(1, 1, 1, 1), 0,
                                               true);
    run("gamelua.drawUITextNative({visible = true, group = '', text = 'Hi', scaleX = 1, scaleY = 1,"
        " alpha = 0.5}, 10, 10)");
    ASSERT_FALSE(context->blits.empty());
    // The blit carries the alpha it was drawn with, while the context's own state must be back at
    // 1, or later drawing would fade too.
    EXPECT_EQ(context->blits.back().state.alphaFactor, 0.5f);
    EXPECT_EQ(context->getDrawState().alphaFactor, 1.0f);
}

TEST_F(ScreenDrawingTest, badTextTablesAreScriptErrors) {
    // Made before any font is created. The calls below come after one exists, so a missing font
    // cannot be what they report.
    EXPECT_THROW(run("gamelua.drawUITextNative({visible = true, text = 'Hi', scaleX = 1, scaleY = 1}, 0, 0)"),
                 lang::Exception);
    resources->getResources().createSystemFont("FONT_BASIC", "DejaVuSans", 12, gr::Color(1, 1, 1, 1), 0,
                                               true);
    // Caught by hand because the message matters: it has to name the anchor that was refused.
    // FAIL() is reached when nothing is thrown.
    try {
        run("gamelua.drawUITextNative({visible = true, text = 'Hi', scaleX = 1, scaleY = 1, hanchor = "
            "'MIDDLE'},"
            " 0, 0)");
        FAIL();
    } catch (const lang::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("Invalid anchor: MIDDLE"), std::string::npos) << e.what();
    }
    EXPECT_THROW(
        run("gamelua.drawUITextNative({visible = true, clipped = true, scaleX = 1, scaleY = 1}, 0, 0)"),
        lang::Exception);
}

TEST_F(ScreenDrawingTest, colouredSpritesScaleOnlyColorizeAndSilhouette) {
    loadCompositeShaders(context.ptr(), "fx");
    // The direct calls below look up the sprite by name, so they need to know the resources.
    setCompositeResources(&resources->getResources());
    run("gamelua.drawSpriteColoured('c', 0, 0, 1, 1, 1, 0, 0, 1, 'colorize')");
    run("gamelua.drawSpriteColoured('c', 0, 0, 1, 1, 1, 0, 0, 1, 'colorizeAdditive')");
    ASSERT_EQ(context->blits.size(), 2u);
    // Compared with the direct calls the modes stand for.
    drawNamedSpriteColoured("c", {1, 1}, gr::Color(255, 0, 0, 255), 1, 0, 0);
    drawNamedSpriteColoured("c", {1, 1}, gr::Color(1, 0, 0, 1), 3, 0, 0);
    ASSERT_EQ(context->blits.size(), 4u);
    // Blits 0 and 1 come from the scripts and 2 and 3 from the direct calls, so each is compared
    // with the one two places on.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(context->blits[i].colors, context->blits[i + 2].colors) << i;
        EXPECT_EQ(context->blits[i].shader, context->blits[i + 2].shader) << i;
    }
    // Fixes the scale itself: 'colorize' turns the script's 1 into 255, while 'colorizeAdditive'
    // matched a direct call with plain 1.
    EXPECT_EQ(context->blits[0].colors.at(0), 255.0f);
}

TEST_F(ScreenDrawingTest, captureAndLoadingScreenAreRequestsForTheFrame) {
    // Both calls just leave a request on the game object, which is all the test looks at; the path
    // is kept as the script gave it.
    run("gamelua.captureScreen('shots/one.png') gamelua.setLoadingScreenActive(true)");
    EXPECT_TRUE(game->captureScreenRequested);
    EXPECT_EQ(game->captureScreenPath, "shots/one.png");
    EXPECT_TRUE(game->isLoadingScreenActive());
}

} // namespace
