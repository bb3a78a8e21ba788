// 10,000 sprites of one sheet per frame on the headless GL context in colour modes 0 to 3, against the
// plain sprite draw of the same sprites; and 1,000 masked sprites queued and flushed, against the same
// quads through the engine's render batcher.

#include "FrameCounters.h"
#include "game/SpriteSheet.h"
#include "gr/Image.h"
#include "gr/RenderBatcher.h"
#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_Dispatch.h"
#include "io/Roots.h"
#include "render/ColorModeDrawing.h"
#include "render/internal/ImageMaskRenderer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int SCREEN = 512;
constexpr int SHEET = 64;
constexpr int CELL = 16;

struct Scene {
    Scene() {
        // The cache is shared between scenes, and what it recorded for an earlier context does not
        // hold for a new one.
        gr::gles2::GL_StateCache::current() = gr::gles2::GL_StateCache();
        io::setBundleRoot(std::string(KESTRA_SOURCE_DIR) + "/data/");
        context = gr::gles2::createContext(SCREEN, SCREEN, gr::Context::PORTRAIT, nullptr, nullptr);
        context->setEffectFolder("shaders/gles2");
        loadCompositeShaders(context.ptr(), "shaders/gles2");
        image = context->createImage(SHEET, SHEET, 0, SurfaceFormat::A8B8G8R8, 0);
        std::vector<uint8_t> texels(SHEET * SHEET * 4);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = static_cast<uint8_t>(i * 7);
        image->upload(0, 0, texels.data(), SHEET * 4, 0, SHEET, SHEET, image->getFormat());
        sheet = new game::SpriteSheet(image.ptr());
        // Sixteen cells, row by row, with the pivot in the middle: cell 6 starts at x = 2 * 16 =
        // 32, y = 1 * 16 = 16.
        for (int cell = 0; cell < (SHEET / CELL) * (SHEET / CELL); ++cell)
            sprites.push_back(
                sheet->createSprite("cell" + std::to_string(cell), (cell % (SHEET / CELL)) * CELL,
                                    (cell / (SHEET / CELL)) * CELL, CELL, CELL, 0, CELL / 2.0f, CELL / 2.0f));
        ground = context->createImage(SCREEN, SCREEN, 0, SurfaceFormat::A8B8G8R8, 0);
    }
    // Runs before the members are destroyed, so the shaders are released while the context still
    // exists.
    ~Scene() { releaseCompositeShaders(); }

    // Centres from 8 to 503, which keeps a whole cell on the screen. Sprite 20 lands at x = 740 %
    // 496 + 8 = 252 and y = 1820 % 496 + 8 = 340. Positions repeat after 496 sprites, so 10,000
    // lie about 20 deep.
    float x(int i) const { return float((i * 37) % (SCREEN - CELL)) + CELL / 2; }
    float y(int i) const { return float((i * 91) % (SCREEN - CELL)) + CELL / 2; }
    const game::Sprite* sprite(int i) const { return sprites[size_t(i) % sprites.size()]; }

    void finish() {
        context->present();
        // Blocks until the driver has done all the drawing; without it the loop could time little
        // more than the submitting of commands.
        gr::gles2::gl().Finish();
    }

    // Mode -1 is the plain sprite draw.
    void colourFrame(int mode, int count) {
        context->clear(0xFF000000, true, true, false);
        const game::Anchor anchor{game::Anchor::VPIVOT, game::Anchor::HPIVOT};
        const gr::Color colour(255, 160, 64, 255);
        for (int i = 0; i < count; ++i) {
            if (mode < 0)
                sprite(i)->draw(context.ptr(), anchor, nullptr, nullptr, x(i), y(i));
            else
                drawSpriteWithColorMode(sprite(i), colour, mode, x(i), y(i), 1, 1);
        }
        finish();
    }

    void maskFrame(internal::ImageMaskRenderer& renderer, int count) {
        context->clear(0xFF000000, true, true, false);
        for (int i = 0; i < count; ++i)
            renderer.drawMaskedSprite(ground->getTexture(), sprite(i), x(i), y(i), 0, 0, 1, 1);
        // The queue must be flushed before finish, or its drawing would fall outside the frame it
        // belongs to.
        renderer.flush();
        renderer.reset();
        finish();
    }

    // The same quads, each with one set of texture coordinates, through the render batcher.
    void batcherFrame(int count) {
        context->clear(0xFF000000, true, true, false);
        gr::RenderBatcher& batcher = context->getBatcher();
        gr::Shader* effect = getSpriteAlphaShader();
        for (int i = 0; i < count; ++i) {
            // Pixels to clip space, where x and y run from -1 to 1 and y points up. Sprite 20,
            // centred at 252, 340, gets left = 244 * 2 / 512 - 1 = -0.046875 and top = 1 - 332 * 2
            // / 512 = -0.296875; a cell is 0.0625 wide and high.
            const float left = (x(i) - CELL / 2) * 2 / SCREEN - 1, top = 1 - (y(i) - CELL / 2) * 2 / SCREEN;
            const float right = left + CELL * 2.f / SCREEN, bottom = top - CELL * 2.f / SCREEN;
            // Corners go top left, top right, bottom left, bottom right, each as x, y, z.
            const float positions[12] = {left, top,    0.001f, right, top,    0.001f,
                                         left, bottom, 0.001f, right, bottom, 0.001f};
            batcher.add(gr::RenderBatcher::BATCH_IMAGE_QUAD, effect, positions, sprite(i)->getTexCoords(),
                        nullptr, image.ptr());
        }
        batcher.flush();
        finish();
    }

    // Made by its initialiser before the constructor body runs, so that GL is up when
    // createContext is called there, and declared first so that it is destroyed last.
    std::unique_ptr<gr::egl::ContextMaker> maker = gr::egl::ContextMaker::makeHeadless(SCREEN, SCREEN);
    lang::Ptr<gr::gles2::GL_Context> context;
    lang::Ptr<gr::Image> image, ground;
    lang::Ptr<game::SpriteSheet> sheet;
    std::vector<game::Sprite*> sprites;
};

template <class F> void measure(benchmark::State& state, Scene& scene, F frame) {
    frame(); // effects load and buffers grow outside the timing
    // Clears the counts of the untimed frame, so that the draw calls are divided among the timed
    // ones only.
    scene.context->clearStatistics();
    for (auto _ : state)
        frame();
    bench::reportFrames(state, *scene.context);
}

void BM_ColourMode(benchmark::State& state) {
    Scene scene;
    const int mode = int(state.range(0));
    measure(state, scene, [&] { scene.colourFrame(mode, 10000); });
}

void BM_MaskedSprites(benchmark::State& state) {
    Scene scene;
    // Declared after the scene whose context it uses, so it is destroyed first.
    internal::ImageMaskRenderer renderer(scene.context.ptr());
    measure(state, scene, [&] { scene.maskFrame(renderer, 1000); });
}

void BM_SameQuadsThroughRenderBatcher(benchmark::State& state) {
    Scene scene;
    measure(state, scene, [&] { scene.batcherFrame(1000); });
}

// Mode -1: the plain sprite draw. llvmpipe draws on its own threads: wall time is the frame time.
BENCHMARK(BM_ColourMode)
    ->Arg(-1)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MaskedSprites)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SameQuadsThroughRenderBatcher)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
