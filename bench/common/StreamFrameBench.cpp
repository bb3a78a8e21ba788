/*
 * Times DynamicHandler::copyStreamFrame filling a 2048 x 2048 sheet buffer from a stream held in
 * memory, against plain memcpy of the same rows. Each benchmark builds its own Atlas and sheet
 * buffer before the timed loop, then rewrites the 64 blocks on each iteration in the order of
 * info.frames. Both report the same count of pixel bytes, so their throughputs compare directly.
 */
#include "assets/DynamicHandler.h"
#include "io/ByteArrayInputStream.h"
#include "io/DataInputStream.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr int SIDE = 2048;
constexpr int BLOCK = 256;
constexpr int BPP = 4;

// A stream file of 64 blocks of 256 x 256 that tile a 2048 x 2048 RGBA8888 atlas, and the atlas's
// description with each frame at its packed place.
struct Atlas {
    Atlas() {
        info.width = info.height = SIDE;
        info.format = "RGBA8888";
        const size_t blockBytes = size_t(BLOCK) * BLOCK * BPP;
        for (int by = 0; by < SIDE / BLOCK; ++by)
            for (int bx = 0; bx < SIDE / BLOCK; ++bx) {
                // The 8 is SIDE / BLOCK, written out again for the fill byte below. Row 1, column
                // 2 gives frame "10" at x 512, y 256.
                game::SheetFrame& frame = info.frames[std::to_string(by * 8 + bx)];
                frame.atlas = 0;
                frame.x = bx * BLOCK;
                frame.y = by * BLOCK;
                frame.streamWidth = frame.streamHeight = BLOCK;
                frame.length = int32_t(blockBytes);
                // Taken before the insertions, so it marks the 40 bytes ahead of the pixels: 0 for
                // the first frame, 262184 for the second.
                frame.position = int32_t(file.size());
                file.insert(file.end(), 40, 0);
                file.insert(file.end(), blockBytes, uint8_t(by * 8 + bx));
            }
    }
    std::vector<uint8_t> file;
    game::SheetInfo info;
};

void BM_CopyStreamFrame(benchmark::State& state) {
    Atlas atlas;
    std::vector<uint8_t> buffer = DynamicHandler::makeSheetBuffer(SIDE, SIDE, "RGBA8888", "atlas");
    lang::Ptr<io::InputStream> source = new io::ByteArrayInputStream(atlas.file.data(), atlas.file.size());
    io::DataInputStream stream(source);
    for (auto _ : state) {
        for (const auto& [name, frame] : atlas.info.frames)
            DynamicHandler::copyStreamFrame(name, buffer, atlas.info, stream, "atlas.stream",
                                            DynamicHandler::StreamPlacement::Packed);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SIDE * SIDE * BPP);
}

// The same pixel bytes copied row by row into the same places, with no stream and no checks.
void BM_MemcpyRows(benchmark::State& state) {
    Atlas atlas;
    std::vector<uint8_t> buffer = DynamicHandler::makeSheetBuffer(SIDE, SIDE, "RGBA8888", "atlas");
    for (auto _ : state) {
        for (const auto& [name, frame] : atlas.info.frames) {
            const uint8_t* pixels = atlas.file.data() + frame.position + 40;
            // Pixels start 52 bytes into the sheet buffer. Row 0 of frame "10" lands at 52 + 4 *
            // (2048 * 256 + 512) = 2099252.
            for (int r = 0; r < BLOCK; ++r)
                std::memcpy(buffer.data() + 52 +
                                size_t(BPP) * (size_t(SIDE) * size_t(frame.y + r) + size_t(frame.x)),
                            pixels + size_t(r) * BLOCK * BPP, size_t(BLOCK) * BPP);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SIDE * SIDE * BPP);
}

} // namespace

BENCHMARK(BM_CopyStreamFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyRows)->Unit(benchmark::kMillisecond);
