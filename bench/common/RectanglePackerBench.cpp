/*
 * Times RectanglePacker::pack against stb_rect_pack on the same generated rectangles, at 100, 500
 * and 2000 of them. The generator has a fixed seed, so equal counts give both sides equal input.
 * Each side also reports how many bins it opened and their summed area, taken from the last
 * iteration, so speed can be weighed against how tightly it packs.
 */
#include "assets/RectanglePacker.h"

#include <benchmark/benchmark.h>

#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int SIDE = 1024;

// Sprite-like sizes: mostly small, some wide or tall, a few large.
std::vector<PackRect> mixedRects(int count) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> small(4, 64), large(64, 400), pick(0, 9);
    std::vector<PackRect> rects;
    for (int id = 0; id < count; ++id) {
        PackRect r;
        r.id = id;
        const int kind = pick(random);
        r.w = kind < 7 ? small(random) : large(random);
        // Kinds 0 to 4 are small both ways, 5 and 6 small and flat, 7 wide and flat, 8 and 9 large
        // both ways. The flat heights run from 4 / 2 + 1 = 3 to 64 / 2 + 1 = 33.
        r.h = kind < 5 ? small(random) : kind < 8 ? small(random) / 2 + 1 : large(random);
        rects.push_back(r);
    }
    return rects;
}

void BM_RectanglePacker(benchmark::State& state) {
    const auto rects = mixedRects(static_cast<int>(state.range(0)));
    int64_t area = 0;
    size_t bins = 0;
    for (auto _ : state) {
        const auto packed = RectanglePacker::pack(rects, {SIDE, false});
        area = 0;
        for (const PackBin& bin : packed)
            area += int64_t(bin.width) * bin.height;
        bins = packed.size();
        benchmark::DoNotOptimize(packed.data());
    }
    state.counters["binArea"] = static_cast<double>(area);
    state.counters["bins"] = static_cast<double>(bins);
}

// stb packs into one fixed target per call; the rest goes to the next target, and each target is
// counted by the extent of what it holds.
void BM_StbRectPack(benchmark::State& state) {
    const auto input = mixedRects(static_cast<int>(state.range(0)));
    // One node per unit of target width, so that stb need not round widths up.
    std::vector<stbrp_node> nodes(SIDE);
    int64_t area = 0;
    size_t bins = 0;
    for (auto _ : state) {
        std::vector<stbrp_rect> rest;
        for (const PackRect& r : input)
            rest.push_back({r.id, r.w, r.h, 0, 0, 0});
        area = 0;
        bins = 0;
        // Ends because sides are at most 400, so an empty target takes at least one rectangle per
        // round. One wider or taller than SIDE would keep the loop running forever.
        while (!rest.empty()) {
            stbrp_context context;
            stbrp_init_target(&context, SIDE, SIDE, nodes.data(), SIDE);
            stbrp_pack_rects(&context, rest.data(), static_cast<int>(rest.size()));
            int width = 0, height = 0;
            std::vector<stbrp_rect> next;
            for (const stbrp_rect& r : rest) {
                if (!r.was_packed) {
                    next.push_back({r.id, r.w, r.h, 0, 0, 0});
                    continue;
                }
                width = std::max(width, r.x + r.w);
                height = std::max(height, r.y + r.h);
            }
            area += int64_t(width) * height;
            ++bins;
            rest.swap(next);
        }
    }
    state.counters["binArea"] = static_cast<double>(area);
    state.counters["bins"] = static_cast<double>(bins);
}

} // namespace

BENCHMARK(BM_RectanglePacker)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StbRectPack)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
