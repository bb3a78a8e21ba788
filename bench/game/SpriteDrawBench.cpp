// 10,000 sprites of one sheet per frame on the headless GL context: through game::Sprite::draw with an
// anchor, against the same quads handed to gr::Image::blitTexCoords directly.

#include "HeadlessSheet.h"
#include "game/SpriteSheet.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace bench;

constexpr int SPRITES = 10000;

struct Scene : HeadlessSheet {
    Scene() {
        sheet = new game::SpriteSheet(image.ptr());
        for (int cell = 0; cell < CELLS; ++cell)
            sprites.push_back(
                sheet->createSprite("cell" + std::to_string(cell), (cell % (SHEET / CELL)) * CELL,
                                    (cell / (SHEET / CELL)) * CELL, CELL, CELL, 0, CELL / 2.0f, CELL / 2.0f));
    }

    void frame(bool throughSprites) {
        context->clear(0xFF000000, true, true, false);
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
        endFrame();
    }

    lang::Ptr<game::SpriteSheet> sheet;
    std::vector<game::Sprite*> sprites;
};

void BM_SpritesThroughSpriteDraw(benchmark::State& state) {
    runFrames<Scene>(state, true);
}
void BM_SameQuadsThroughBlitTexCoords(benchmark::State& state) {
    runFrames<Scene>(state, false);
}

// llvmpipe draws on its own threads: wall time is the frame time.
BENCHMARK(BM_SpritesThroughSpriteDraw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SameQuadsThroughBlitTexCoords)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
