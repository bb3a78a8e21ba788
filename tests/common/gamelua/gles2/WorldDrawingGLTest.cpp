#include "WorldDrawingGLFixture.h"

#include "gamelua/Objects.h"
#include "gamelua/WorldDrawing.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using gamelua_test::WorldDrawingGLTest;
using Pixel = std::array<int, 4>;

const Pixel RED{255, 0, 0, 255}, GREEN{0, 255, 0, 255}, BLUE{0, 0, 255, 255}, WHITE{255, 255, 255, 255},
    BLACK{0, 0, 0, 255};

// Two sheets of two 4 x 4 sprites each, pivot in the middle, with a clear gap between them.
class WorldSceneTest : public WorldDrawingGLTest {
protected:
    WorldSceneTest() {
        auto twoColours = [](Pixel a, Pixel b) {
            return [a, b](int x, int) { return x < 4 ? a : x >= 8 && x < 12 ? b : Pixel{0, 0, 0, 0}; };
        };
        game::Resources& res = resources->getResources();
        game::SpriteSheet* warm = sheet("warm", 16, 4, twoColours(RED, GREEN));
        warm->createSprite("red", 0, 0, 4, 4, game::Sprite::UPRIGHT, 2.f, 2.f);
        warm->createSprite("green", 8, 0, 4, 4, game::Sprite::UPRIGHT, 2.f, 2.f);
        res.addSpriteSheet("warm", warm);
        game::SpriteSheet* cool = sheet("cool", 16, 4, twoColours(BLUE, WHITE));
        cool->createSprite("blue", 0, 0, 4, 4, game::Sprite::UPRIGHT, 2.f, 2.f);
        cool->createSprite("white", 8, 0, 4, 4, game::Sprite::UPRIGHT, 2.f, 2.f);
        res.addSpriteSheet("cool", cool);
    }

    // An object whose pivot lands on world pixel (px, py).
    void place(const std::string& name, int z, const std::string& sprite, float px, float py) {
        auto o = std::make_unique<GameObject>(game->world.get());
        o->name = name;
        o->physical = false;
        o->sprite = resources->getResources().getSprite(sprite);
        o->x = px / 20, o->y = py / 20;
        game->objectsApi->addToZLayer(o->sprite->getSheet(), name, z, false);
        game->objects[name] = std::move(o);
    }

    static const Pixel& colourOf(const std::string& sprite) {
        return sprite == "red" ? RED : sprite == "green" ? GREEN : sprite == "blue" ? BLUE : WHITE;
    }
};

// 200 sprites in five layers: every layer puts one sprite in each 8 x 8 cell of an 8 x 5 grid, layer k
// shifted k pixels right and down, so that along a cell's diagonal each layer shows where it is on top.
TEST_F(WorldSceneTest, twoHundredSpritesFromTwoSheetsInFiveLayers) {
    const int layers[5] = {12, -3, 5, 1, 8}; // drawn in ascending z: -3, 1, 5, 8, 12
    const std::string palette[4] = {"red", "blue", "green", "white"};
    auto spriteAt = [&](int k, int cell) { return palette[(k + cell) % 4]; };
    std::vector<int> ascending(std::begin(layers), std::end(layers));
    std::sort(ascending.begin(), ascending.end());
    for (int k = 0; k < 5; ++k)
        for (int cell = 0; cell < 40; ++cell) {
            const int i = cell % 8, j = cell / 8;
            place(std::string("o").append(std::to_string(k)).append("_").append(std::to_string(cell)),
                  ascending[size_t(k)], spriteAt(k, cell), float(8 * i + k + 2), float(8 * j + k + 2));
        }
    ASSERT_EQ(game->objects.size(), 200u);
    run("gamelua.setCameraViewport(0, 0, 64, 48) gamelua.setWorldScale(1) gamelua.drawGameNative()");
    context->present();
    context->capture(::testing::TempDir() + "world_scene.png");
    for (int cell = 0; cell < 40; ++cell) {
        const int i = cell % 8, j = cell / 8;
        for (int m = 0; m < 8; ++m) {
            // The highest layer k with k <= m < k + 4.
            const int top = m < 4 ? m : 4;
            EXPECT_TRUE(near(pixel(8 * i + m, 8 * j + m), colourOf(spriteAt(top, cell))))
                << "cell " << cell << " m " << m;
        }
        // No layer reaches the top-right corner of a cell.
        EXPECT_TRUE(near(pixel(8 * i + 7, 8 * j), BLACK)) << "cell " << cell;
    }
    // Below the grid nothing is drawn but the last layer's overhang.
    EXPECT_TRUE(near(pixel(1, 44), BLACK));
}

TEST_F(WorldSceneTest, cameraTranslationScaleAndProjectilesOnScreen) {
    place("plain", 1, "red", 10, 10);
    place("projectile", 2, "blue", 30, 10);
    game->findObject("projectile")->colliderType = 1;
    // Translation (-4, 2), scale 2: world pixel p lands at (p + translation) x 2.
    run("gamelua.setCameraViewport(4, -2, 32, 24) gamelua.setWorldScale(2) gamelua.drawGameNative()");
    context->present();
    context->capture(::testing::TempDir() + "world_camera.png");
    // The plain 4 x 4 sprite becomes 8 x 8 about (12, 24); the projectile 16 x 16 about (52, 24). Edge
    // pixels blend with the sheet's clear gap, so the checks stay half a texel inside.
    EXPECT_TRUE(near(pixel(12 - 3, 24 - 3), RED));
    EXPECT_TRUE(near(pixel(12 + 2, 24 + 2), RED));
    EXPECT_TRUE(near(pixel(12 + 5, 24), BLACK));
    EXPECT_TRUE(near(pixel(52 - 6, 24 - 6), BLUE));
    EXPECT_TRUE(near(pixel(52 + 5, 24 + 5), BLUE));
    EXPECT_TRUE(near(pixel(52 - 10, 24), BLACK));
    EXPECT_TRUE(near(pixel(52 + 9, 24), BLACK));
}

} // namespace
