#include "WorldDrawingGLFixture.h"

#include "theme/ThemeData.h"

#include <array>
#include <string>
#include <vector>

namespace {

using Pixel = std::array<int, 4>;

const Pixel RED{255, 0, 0, 255}, BLUE{0, 0, 255, 255}, GREEN{0, 255, 0, 255}, BLACK{0, 0, 0, 255};

// A theme on the headless context (64 x 48) made of one 8 x 4 sprite, red on its left half and blue on
// its right, pivot in the middle: a mirrored tiled layer on rows 8 to 11, a plain tiled one on rows 28
// to 31, and an untiled one whose fill reaches from its foot (row 42) to the bottom in green.
class ThemesGLTest : public gamelua_test::WorldDrawingGLTest {
protected:
    ThemesGLTest() {
        ThemeData::shared() = ThemeData::SharedState();
        game::SpriteSheet* stripes = sheet("stripes", 8, 4, [](int x, int) { return x < 4 ? RED : BLUE; });
        stripes->createSprite("stripe", 0, 0, 8, 4, game::Sprite::UPRIGHT, 4.f, 2.f);
        resources->getResources().addSpriteSheet("stripes", stripes);
        game->cameraScaleX = game->cameraScaleY = 1;
        run("gamelua.setTheme({color = {r = 0, g = 0, b = 0}, bgLayers = {"
            "  {'', 'stripe', 1, 1, mirrored = true, yPos = 10},"
            "  {'', 'stripe', 1, 1, yPos = 30},"
            "  {'', 'stripe', 1, 1, false, 100, yPos = 40, fillBelow = {g = 255, a = 255}}}, fgLayers = "
            "{}})");
    }
    ~ThemesGLTest() override { ThemeData::shared() = ThemeData::SharedState(); }

    void drawFrame(float cameraX, const std::string& capture) {
        context->clear(0xFF000000, true, true, false);
        game->cameraX = cameraX;
        run("gamelua.drawBackgroundNative(true)");
        context->present();
        context->capture(::testing::TempDir() + capture);
    }

    // The colours of one row, as runs: each entry is a colour and how many pixels it lasts.
    std::vector<std::pair<Pixel, int>> runs(int y) const {
        std::vector<std::pair<Pixel, int>> found;
        for (int x = 0; x < WIDTH; ++x) {
            Pixel p = pixel(x, y);
            for (const Pixel& known : {RED, BLUE, GREEN, BLACK})
                if (near(p, known, 8)) p = known;
            if (!found.empty() && found.back().first == p)
                ++found.back().second;
            else
                found.push_back({p, 1});
        }
        return found;
    }
};

TEST_F(ThemesGLTest, tiledLayersCoverEveryColumnAndMirroredTilesTurnInTurn) {
    for (float cameraX : {0.f, -3.f, -8.f, -13.f, 21.f}) {
        SCOPED_TRACE(cameraX);
        drawFrame(cameraX, "themes_frame_" + std::to_string(int(cameraX)) + ".png");
        // Plain tiles: red and blue in runs of four, every column covered.
        const auto plain = runs(29);
        for (size_t i = 0; i < plain.size(); ++i) {
            EXPECT_TRUE(plain[i].first == RED || plain[i].first == BLUE) << i;
            if (i > 0 && i + 1 < plain.size()) {
                EXPECT_EQ(plain[i].second, 4) << i;
            }
        }
        // Mirrored tiles put halves of one colour side by side: runs of eight inside the row.
        const auto mirrored = runs(9);
        for (size_t i = 0; i < mirrored.size(); ++i) {
            EXPECT_TRUE(mirrored[i].first == RED || mirrored[i].first == BLUE) << i;
            if (i > 0 && i + 1 < mirrored.size()) {
                EXPECT_EQ(mirrored[i].second, 8) << i;
            }
        }
        // The scene moves with the camera: the column where a plain tile starts follows it.
        const int start = int(plain[0].second) % 4;
        EXPECT_EQ(((start - int(cameraX)) % 4 + 4) % 4, 0) << "first run " << plain[0].second;
        // Untouched rows stay clear; the fill below the untiled layer reaches the bottom.
        EXPECT_TRUE(near(pixel(5, 20), BLACK));
        EXPECT_TRUE(near(pixel(5, 41), BLACK));
        EXPECT_TRUE(near(pixel(5, 42), GREEN));
        EXPECT_TRUE(near(pixel(63, 47), GREEN));
    }
}

TEST_F(ThemesGLTest, aFadingThemeDrawsAtItsFade) {
    run("gamelua.setThemeWithCrossFade({color = {}, bgLayers = {}, fgLayers = {}})");
    game->previousTheme->alpha = 0.5f;
    drawFrame(0, "themes_fade.png");
    // Half of the colour over black; the target's own alpha is not looked at.
    auto opaque = [this](int x, int y) {
        const Pixel p = pixel(x, y);
        return Pixel{p[0], p[1], p[2], 255};
    };
    const Pixel half = opaque(0, 29);
    EXPECT_TRUE(near(half, {128, 0, 0, 255}, 6) || near(half, {0, 0, 128, 255}, 6));
    EXPECT_TRUE(near(opaque(5, 45), {0, 128, 0, 255}, 6));
}

} // namespace
