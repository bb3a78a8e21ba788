#pragma once

#include "GameLuaFixture.h"

#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "gamelua/Themes.h"
#include "render/ColorModeDrawing.h"
#include "theme/ThemeData.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace themes_test {

// A 200 x 100 recording context that also records filled rectangles.
class ThemesContext : public render::test::CompositeContext {
public:
    struct Fill {
        uint32_t colour;
        int x, y, width, height;
    };
    std::vector<Fill> fills;

    void fillRect(uint32_t colour, int x, int y, int width, int height, int) override {
        fills.push_back({colour, x, y, width, height});
    }
    int getWidth() const override { return 200; }
    int getHeight() const override { return 100; }
};

// One drawn sprite quad in screen pixels (theme sprites: before their draw state).
struct Quad {
    float left, right, top, bottom;
    bool mirrored;
    float alpha;
    float red;
};

// The game on a recording context with three sprites of centred pivots in one 256 x 256 sheet: "tile"
// 40 x 20, "ground" 50 x 10 and "star" 8 x 8. The camera scale is 1.
class ThemesTest : public gamelua_test::GameLuaTest {
protected:
    ThemesTest() {
        recording = new ThemesContext;
        context = recording.ptr();
    }

    void SetUp() override {
        ThemeData::shared() = ThemeData::SharedState();
        GameLuaTest::SetUp();
        sheet =
            new game::SpriteSheet(new gr::test::RecordingImage(recording.ptr(), 256, 256, &recording->blits));
        sheet->createSprite("tile", 0, 0, 40, 20, game::Sprite::UPRIGHT, 20.f, 10.f);
        sheet->createSprite("ground", 0, 64, 50, 10, game::Sprite::UPRIGHT, 25.f, 5.f);
        sheet->createSprite("star", 0, 128, 8, 8, game::Sprite::UPRIGHT, 4.f, 4.f);
        resources->getResources().addSpriteSheet("sheet", sheet.ptr());
        setCompositeResources(&resources->getResources());
        loadCompositeShaders(recording.ptr(), "fx");
        make();
        game->cameraScaleX = game->cameraScaleY = 1;
    }
    void TearDown() override {
        releaseCompositeShaders();
        setCompositeResources(nullptr);
        GameLuaTest::TearDown();
        ThemeData::shared() = ThemeData::SharedState();
    }

    gamelua::Themes& themes() { return *game->themes; }

    // The quads of one sprite, in drawing order (told apart by where they sit in the sheet).
    std::vector<Quad> quads(const std::string& sprite) const {
        const float v = sprite == "tile" ? 0.f : sprite == "ground" ? 0.25f : 0.5f;
        std::vector<Quad> found;
        for (const auto& blit : recording->blits) {
            if (blit.texCoords.empty() || std::fabs(blit.texCoords[1] - v) > 1e-4f) continue;
            if (blit.kind == gr::test::RecordedBlit::TEX_COORDS) {
                // Theme sprites: the rectangle before the draw state maps it.
                found.push_back({blit.x, blit.x + blit.width, blit.y, blit.y + blit.height, false, -1, -1});
                continue;
            }
            const float* c = blit.corners.data();
            found.push_back({std::min(c[0], c[3]), std::max(c[0], c[3]), c[1], c[7], c[0] > c[3],
                             blit.colors.empty() ? -1.f : blit.colors[3],
                             blit.colors.empty() ? -1.f : blit.colors[0]});
        }
        return found;
    }
    std::vector<Quad> sortedQuads(const std::string& sprite) const {
        std::vector<Quad> found = quads(sprite);
        std::sort(found.begin(), found.end(), [](const Quad& a, const Quad& b) { return a.left < b.left; });
        return found;
    }
    void clearDrawing() {
        recording->blits.clear();
        recording->fills.clear();
    }

    lang::Ptr<ThemesContext> recording;
    lang::Ptr<game::SpriteSheet> sheet;
};

} // namespace themes_test
