// 10,000 sprites of one sheet per frame on the headless GL context: through game::Sprite::draw with an
// anchor, against the same quads handed to gr::Image::blitTexCoords directly.

#include "game/SpriteSheet.h"
#include "gr/Image.h"
#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_Dispatch.h"
#include "io/Roots.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int SCREEN = 512;
constexpr int SPRITES = 10000;
constexpr int SHEET = 64;
constexpr int CELL = 16;

struct Scene {
    Scene() {
        gr::gles2::GL_StateCache::current() = gr::gles2::GL_StateCache();
        io::setBundleRoot(std::string(KESTRA_SOURCE_DIR) + "/data/");
        context = gr::gles2::createContext(SCREEN, SCREEN, gr::Context::PORTRAIT, nullptr, nullptr);
        context->setEffectFolder("shaders/gles2");
        gr::Image* image = context->createImage(SHEET, SHEET, 0, SurfaceFormat::A8B8G8R8, 0);
        std::vector<uint8_t> texels(SHEET * SHEET * 4);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = static_cast<uint8_t>(i * 7);
        image->upload(0, 0, texels.data(), SHEET * 4, 0, SHEET, SHEET, image->getFormat());
        sheet = new game::SpriteSheet(image);
        for (int cell = 0; cell < (SHEET / CELL) * (SHEET / CELL); ++cell)
            sprites.push_back(
                sheet->createSprite("cell" + std::to_string(cell), (cell % (SHEET / CELL)) * CELL,
                                    (cell / (SHEET / CELL)) * CELL, CELL, CELL, 0, CELL / 2.0f, CELL / 2.0f));
    }

    void frame(bool throughSprites) {
        context->clear(0xFF000000, true, true, false);
        gr::Image* image = sheet->getImage();
        const game::Anchor anchor{game::Anchor::VPIVOT, game::Anchor::HPIVOT};
        for (int i = 0; i < SPRITES; ++i) {
            const game::Sprite* s = sprites[size_t(i) % sprites.size()];
            const float x = float((i * 37) % (SCREEN - CELL)) + CELL / 2,
                        y = float((i * 91) % (SCREEN - CELL)) + CELL / 2;
            if (throughSprites)
                s->draw(context.ptr(), anchor, nullptr, nullptr, x, y);
            else
                image->blitTexCoords(context.ptr(), x - CELL / 2, y - CELL / 2, CELL, CELL, s->getTexCoords(),
                                     nullptr, nullptr);
        }
        context->present();
        gr::gles2::gl().Finish();
    }

    std::unique_ptr<gr::egl::ContextMaker> maker = gr::egl::ContextMaker::makeHeadless(SCREEN, SCREEN);
    lang::Ptr<gr::gles2::GL_Context> context;
    lang::Ptr<game::SpriteSheet> sheet;
    std::vector<game::Sprite*> sprites;
};

void run(benchmark::State& state, bool throughSprites) {
    Scene scene;
    scene.frame(throughSprites); // effects load and buffers grow outside the timing
    for (auto _ : state)
        scene.frame(throughSprites);
    state.counters["frame_ms"] = benchmark::Counter(
        double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SpritesThroughSpriteDraw(benchmark::State& state) {
    run(state, true);
}
void BM_SameQuadsThroughBlitTexCoords(benchmark::State& state) {
    run(state, false);
}

// llvmpipe draws on its own threads: wall time is the frame time.
BENCHMARK(BM_SpritesThroughSpriteDraw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SameQuadsThroughBlitTexCoords)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
