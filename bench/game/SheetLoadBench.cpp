// A sheet of 10,000 sprites loaded into a sheet from the chunked file, from the same sheet as JSON, and
// the floor: the file read and the same big-endian fields decoded in a bare loop, with no sprites made.

#include "game/SheetLoaderDAT.h"
#include "game/SheetLoaderJSON.h"
#include "game/SpriteSheet.h"
#include "io/Roots.h"
#include "kestra/game/ChunkWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

constexpr int SPRITES = 10000;

// One set of sprites goes into both sheets, in a temporary directory that becomes the bundle root,
// so the benchmarks can pass bare file names. The destructor deletes the directory and all it
// holds.
struct Files {
    Files() {
        // mkdtemp writes the unique suffix over the X characters in place, so the pattern has to
        // be a writable array, not a pointer to a literal.
        char pattern[] = "/tmp/kestra-bench-game-XXXXXX";
        root = mkdtemp(pattern);
        io::setBundleRoot(root + "/");
        std::vector<game::test::SpriteRecord> records;
        std::string frames;
        for (int i = 0; i < SPRITES; ++i) {
            // A grid of 100 sprites to a row, 20 pixels apart: sprite 250 lands at x = 1000, y =
            // 40.
            const int x = (i % 100) * 20, y = (i / 100) * 20;
            records.push_back({"sprite_" + std::to_string(i), x, y, 18, 18, 9, 9});
            frames += (i ? ",\n" : "") + std::string(R"({"filename": "sprites/sprite_)") + std::to_string(i) +
                      R"(.png", "frame": {"x": )" + std::to_string(x) + R"(, "y": )" + std::to_string(y) +
                      R"(, "w": 18, "h": 18}, "rotated": false, "pivot": {"x": 9, "y": 9}})";
        }
        using game::test::Writer;
        write("sheet.dat",
              game::test::container(
                  Writer().chunk("SPRT", game::test::spriteChunk(1, "sheet.png", records)).bytes));
        write("sheet.json",
              R"({"meta": {"app": "Sheetwright", "image": "sheet.png"}, "frames": [)" + frames + "]}");
    }
    ~Files() { std::filesystem::remove_all(root); }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(root + "/" + name, std::ios::binary) << bytes;
    }

    std::string root;
};

Files& files() {
    static Files f;
    return f;
}

void loadInto(benchmark::State& state, game::SheetLoader& loader, const char* path) {
    // Called before the loop so that writing the sheets stays out of the timing and the bundle
    // root is set before the loader is given its path.
    files();
    for (auto _ : state) {
        // A new sheet for each pass keeps the sprites of earlier passes from piling up; making and
        // releasing it is part of the time.
        lang::Ptr<game::SpriteSheet> sheet(new game::SpriteSheet);
        loader.loadSprites(path, sheet.ptr());
        benchmark::DoNotOptimize(sheet->getSprites().size());
    }
    state.SetItemsProcessed(state.iterations() * SPRITES);
}

void BM_SheetFromChunkedFile(benchmark::State& state) {
    lang::Ptr<game::SheetLoaderDAT> loader(new game::SheetLoaderDAT);
    loadInto(state, *loader, "sheet.dat");
}

void BM_SheetFromJSON(benchmark::State& state) {
    lang::Ptr<game::SheetLoaderJSON> loader(new game::SheetLoaderJSON);
    loadInto(state, *loader, "sheet.json");
}

// The same reads with nothing made from them.
void BM_BareBigEndianReads(benchmark::State& state) {
    const std::string path = files().root + "/sheet.dat";
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
        auto i16 = [&p] {
            // The cast to int16_t restores the sign: bytes FF FE make 0xFFFE, which reads as -2.
            const int v = int16_t(uint16_t(p[0] << 8 | p[1]));
            p += 2;
            return v;
        };
        p += 16 + 2; // header, chunk header, version
        // The right side runs first and moves p past the two length bytes; only then is the length
        // added, so a nine-character name advances p by 11 in all.
        p += i16();  // image name
        const int count = i16();
        int64_t sum = 0;
        for (int i = 0; i < count; ++i) {
            const int length = i16();
            const std::string name(reinterpret_cast<const char*>(p), size_t(length));
            p += length;
            // Six numbers follow each name, as many as a record holds; summing them gives the
            // reads a result that has to be kept.
            for (int field = 0; field < 6; ++field)
                sum += i16();
            benchmark::DoNotOptimize(name.data());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * SPRITES);
}

BENCHMARK(BM_SheetFromChunkedFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetFromJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareBigEndianReads)->Unit(benchmark::kMillisecond);

} // namespace
