// A six-layer theme, every layer tiled and mirrored, drawn by drawBackgroundNative at 1024 x 768 against
// the same tiles given straight to the engine's render batcher: frame time on the headless GL context.

#include "FrameCounters.h"
#include "GLGameLua.h"
#include "data/DataFixture.h"
#include "game/LuaResources.h"
#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "gamelua/GameLua.h"
#include "gamelua/Themes.h"
#include "gr/Image.h"
#include "gr/RenderBatcher.h"
#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_Dispatch.h"
#include "io/Roots.h"
#include "lua/LuaState.h"
#include "render/ColorModeDrawing.h"
#include "theme/ThemeData.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 1024;
constexpr int HEIGHT = 768;
constexpr int LAYERS = 6;
constexpr int TILE_W = 128;
constexpr int TILE_H = 64;

// A GameLua on the headless context with one 512 x 512 sheet of six 128 x 64 tiles (pivots in the
// middle) and a theme of six tiled, mirrored layers with parallax 1/6 to 1, stacked down the screen.
struct Scene : GLGameLua {
    Scene() : GLGameLua(WIDTH, HEIGHT) {
        setCompositeResources(&resources->getResources());
        loadCompositeShaders(context.ptr(), "shaders/gles2");

        std::vector<uint8_t> texels(512 * 512 * 4);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = uint8_t(i % 4 == 3 ? 255 : i * 13);
        lang::Ptr<gr::Image> image(context->createImage(512, 512, 0, SurfaceFormat::A8B8G8R8, 0));
        image->upload(0, 0, texels.data(), 512 * 4, 0, 512, 512, image->getFormat());
        sheet = new game::SpriteSheet(image.ptr());
        std::string layers;
        for (int i = 0; i < LAYERS; ++i) {
            const std::string name = "layer" + std::to_string(i);
            sprites.push_back(sheet->createSprite(name, (i % 4) * TILE_W, (i / 4) * TILE_H, TILE_W, TILE_H, 0,
                                                  TILE_W / 2.0f, TILE_H / 2.0f));
            layers += "{'', '" + name + "', " + std::to_string((i + 1) / double(LAYERS)) +
                      ", 1, mirrored = true, yPos = " + std::to_string(TILE_H / 2 + i * 120) + "},";
        }
        resources->getResources().addSpriteSheet("theme", sheet.ptr());
        ThemeData::shared() = ThemeData::SharedState();
        run("gamelua.setTheme({color = {r = 10, g = 20, b = 30}, bgLayers = {" + layers +
            "}, fgLayers = {}})");
        game->cameraScaleX = game->cameraScaleY = 1;
    }
    ~Scene() {
        releaseCompositeShaders();
        setCompositeResources(nullptr);
        sheet = nullptr;
        ThemeData::shared() = ThemeData::SharedState();
    }

    // The camera pans a few pixels a frame, so offsets and mirror phases keep changing.
    void advance() {
        ++frame;
        game->cameraX = -float(frame % 4096) * 3.5f;
    }

    void themeFrame() {
        advance();
        context->clear(0xFF000000, true, true, false);
        game->themes->drawBackgroundNative(true);
        context->present();
        gr::gles2::gl().Finish();
    }

    // The same tiles, placed by a loop of its own and handed to the batcher in device coordinates.
    void batcherFrame() {
        advance();
        context->clear(0xFF000000, true, true, false);
        gr::RenderBatcher& batcher = context->getBatcher();
        gr::Shader* effect = getSpriteFillShader();
        static const float white[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                        255, 255, 255, 255, 255, 255, 255, 255};
        for (int i = 0; i < LAYERS; ++i) {
            const float parallax = float(i + 1) / LAYERS;
            const float offset = float(std::fmod(-double(game->cameraX) * parallax, double(TILE_W)));
            const float top = float(i * 120);
            const float* uv = sprites[size_t(i)]->getTexCoords();
            int n = 0;
            for (float left = -offset - TILE_W * 1.5f; left < WIDTH; left += TILE_W, ++n) {
                const bool mirrored = n % 2 == 1;
                const float l = left * 2 / WIDTH - 1, r = (left + TILE_W) * 2 / WIDTH - 1;
                const float t = 1 - top * 2 / HEIGHT, b = 1 - (top + TILE_H) * 2 / HEIGHT;
                const float x0 = mirrored ? r : l, x1 = mirrored ? l : r;
                const float positions[12] = {x0, t, 0.001f, x1, t, 0.001f, x0, b, 0.001f, x1, b, 0.001f};
                batcher.add(gr::RenderBatcher::BATCH_IMAGE_QUAD, effect, positions, uv, white,
                            sheet->getImage());
            }
        }
        batcher.flush();
        context->present();
        gr::gles2::gl().Finish();
    }

    lang::Ptr<game::SpriteSheet> sheet;
    std::vector<game::Sprite*> sprites;
    int frame = 0;
};

template <class F> void measure(benchmark::State& state, Scene& scene, F frame) {
    frame(); // effects load and buffers grow outside the timing
    scene.context->clearStatistics();
    for (auto _ : state)
        frame();
    bench::reportFrames(state, *scene.context);
}

void BM_DrawBackgroundNative_SixMirroredLayers_GL(benchmark::State& state) {
    Scene scene;
    measure(state, scene, [&] { scene.themeFrame(); });
}
void BM_SameTilesThroughRenderBatcher_GL(benchmark::State& state) {
    Scene scene;
    measure(state, scene, [&] { scene.batcherFrame(); });
}

// llvmpipe draws on its own threads: wall time is the frame time.
BENCHMARK(BM_DrawBackgroundNative_SixMirroredLayers_GL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SameTilesThroughRenderBatcher_GL)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
