// 10,000 sprite quads from one sheet per frame: through the render batcher (few draw calls) against
// one draw call per quad (a flush after every blit), on the headless GL context.

#include "HeadlessSheet.h"

#include <benchmark/benchmark.h>

namespace {

using namespace bench;

constexpr int SPRITES = 10000;

struct Scene : HeadlessSheet {
    // Draws one frame; with flushEach every quad is its own draw call.
    void frame(bool flushEach) {
        context->clear(0xFF000000, true, true, false);
        for (int i = 0; i < SPRITES; ++i) {
            const int cell = i % ((SHEET / CELL) * (SHEET / CELL));
            const int sx = (cell % (SHEET / CELL)) * CELL, sy = (cell / (SHEET / CELL)) * CELL;
            const float x = float((i * 37) % (SCREEN - CELL)), y = float((i * 91) % (SCREEN - CELL));
            image->blit(context.ptr(), sx, sy, CELL, CELL, x, y, CELL, CELL, nullptr, nullptr);
            if (flushEach) context->flush();
        }
        endFrame();
    }
};

void run(benchmark::State& state, bool flushEach) {
    Scene scene;
    scene.frame(flushEach); // effects load and buffers grow outside the timing
    for (auto _ : state) {
        scene.context->clearStatistics();
        scene.frame(flushEach);
    }
    state.counters["draw_calls"] = double(scene.context->getStatistics().drawCalls);
    bench::reportFrameTime(state);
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
