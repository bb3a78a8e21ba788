// 10,000 sprite quads from one sheet per frame: through the render batcher (few draw calls) against
// one draw call per quad (a flush after every blit), on the headless GL context.

#include "gr/Image.h"
#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_Dispatch.h"
#include "io/Roots.h"

#include <benchmark/benchmark.h>

#include <chrono>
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
        sheet = context->createImage(SHEET, SHEET, 0, SurfaceFormat::A8B8G8R8, 0);
        std::vector<uint8_t> texels(SHEET * SHEET * 4);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = static_cast<uint8_t>(i * 7);
        sheet->upload(0, 0, texels.data(), SHEET * 4, 0, SHEET, SHEET, sheet->getFormat());
    }

    // Draws one frame; with flushEach every quad is its own draw call.
    void frame(bool flushEach) {
        context->clear(0xFF000000, true, true, false);
        for (int i = 0; i < SPRITES; ++i) {
            const int cell = i % ((SHEET / CELL) * (SHEET / CELL));
            const int sx = (cell % (SHEET / CELL)) * CELL, sy = (cell / (SHEET / CELL)) * CELL;
            const float x = float((i * 37) % (SCREEN - CELL)), y = float((i * 91) % (SCREEN - CELL));
            sheet->blit(context.ptr(), sx, sy, CELL, CELL, x, y, CELL, CELL, nullptr, nullptr);
            if (flushEach) context->flush();
        }
        context->present();
        gr::gles2::gl().Finish();
    }

    std::unique_ptr<gr::egl::ContextMaker> maker = gr::egl::ContextMaker::makeHeadless(SCREEN, SCREEN);
    lang::Ptr<gr::gles2::GL_Context> context;
    lang::Ptr<gr::Image> sheet;
};

void run(benchmark::State& state, bool flushEach) {
    Scene scene;
    scene.frame(flushEach); // effects load and buffers grow outside the timing
    for (auto _ : state) {
        scene.context->clearStatistics();
        scene.frame(flushEach);
    }
    state.counters["draw_calls"] = double(scene.context->getStatistics().drawCalls);
    state.counters["frame_ms"] = benchmark::Counter(
        double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SpritesThroughBatcher(benchmark::State& state) {
    run(state, false);
}
void BM_SpritesOneDrawCallEach(benchmark::State& state) {
    run(state, true);
}

// llvmpipe draws on its own threads: wall time is the frame time.
BENCHMARK(BM_SpritesThroughBatcher)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpritesOneDrawCallEach)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
