/*
 * Times picture decoding, pixel format conversion and palette matching, each through the project's
 * code and through a rival: stb_image, pixman or a plain search. The large inputs are
 * function-local statics, built on first use from fixed seeds, so both sides of a pair work on the
 * same data. The generated picture is encoded for the decoding pairs, and its first megapixel
 * feeds the conversion pairs. Small registered functions choose the format and pass it to a shared
 * timing loop, or hold the loop themselves.
 */
#include "img/ImageReader.h"
#include "img/ImageWriter.h"
#include "io/ByteArrayOutputStream.h"
#include "io/MemoryAliasInputStream.h"

#include <benchmark/benchmark.h>
#include <pixman.h>
#include <stb/stb_image.h>

#include <cstdint>
#include <random>
#include <vector>

// Reading a 2048x2048 picture into "A8R8G8B8" through our readers and through stb_image, and converting
// a megapixel between formats with our converter and with pixman.

namespace {

constexpr unsigned SIZE = 2048;

// A picture with smooth areas and some noise, so that both codecs have real work to do.
const std::vector<uint32_t>& picture() {
    static const std::vector<uint32_t> pixels = [] {
        std::vector<uint32_t> p(size_t(SIZE) * SIZE);
        std::mt19937 random(1);
        for (unsigned y = 0; y < SIZE; ++y)
            for (unsigned x = 0; x < SIZE; ++x) {
                // Four random bits, 0 to 15, are added to red alone; green and blue stay exact
                // functions of the position.
                uint32_t noise = random() & 0x0F;
                // With x = 80, y = 16 and noise 3, red is 10 + 3 = 13, green is 2 and blue is 80 ^
                // 16 = 64, giving 0xFF0D0240.
                p[size_t(y) * SIZE + x] =
                    0xFF000000u | ((x / 8 + noise) & 0xFF) << 16 | ((y / 8) & 0xFF) << 8 | ((x ^ y) & 0xFF);
            }
        return p;
    }();
    return pixels;
}

const std::vector<uint8_t>& encoded(io::FileFormat format) {
    static std::vector<uint8_t> files[2];
    // There are two slots, one for PNG and one shared by every other format. A third format would
    // get back whatever was first encoded into the second slot, so it needs a slot of its own.
    std::vector<uint8_t>& file = files[format == io::FILEFORMAT_PNG ? 0 : 1];
    if (file.empty()) {
        io::ByteArrayOutputStream out;
        img::ImageWriter::write(out, format, picture().data(), SIZE, SIZE, SurfaceFormat::A8R8G8B8);
        file = out.buffer();
    }
    return file;
}

void readKestra(benchmark::State& state, io::FileFormat format) {
    const std::vector<uint8_t>& file = encoded(format);
    std::vector<uint32_t> pixels;
    for (auto _ : state) {
        // Each pass needs a new stream and reader because decoding consumes the stream; the pixel
        // vector lives outside the loop, so its storage can be reused.
        img::ImageReader reader(
            lang::Ptr<io::InputStream>(new io::MemoryAliasInputStream(file.data(), file.size(), "")), format);
        reader.readSurface(pixels, SurfaceFormat::A8R8G8B8);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void readStb(benchmark::State& state, io::FileFormat format) {
    const std::vector<uint8_t>& file = encoded(format);
    for (auto _ : state) {
        int w, h, n;
        // The final 4 asks for four channels whatever the file holds, so stb_image also writes 32
        // bits per pixel. It allocates the result on each call, and that cost and the free are
        // timed.
        stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 4);
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
}

void BM_ReadPng_Kestra(benchmark::State& state) {
    readKestra(state, io::FILEFORMAT_PNG);
}
void BM_ReadPng_Stb(benchmark::State& state) {
    readStb(state, io::FILEFORMAT_PNG);
}
void BM_ReadJpeg_Kestra(benchmark::State& state) {
    readKestra(state, io::FILEFORMAT_JPG);
}
void BM_ReadJpeg_Stb(benchmark::State& state) {
    readStb(state, io::FILEFORMAT_JPG);
}
BENCHMARK(BM_ReadPng_Kestra)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPng_Stb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadJpeg_Kestra)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadJpeg_Stb)->Unit(benchmark::kMillisecond);

constexpr unsigned MEGA_SIDE = 1024; // 1024 x 1024 = one megapixel

void copyKestra(benchmark::State& state, SurfaceFormat to) {
    const std::vector<uint32_t>& src = picture();
    std::vector<uint8_t> dst(to.getImageSize(MEGA_SIDE, MEGA_SIDE));
    for (auto _ : state) {
        // The pixels are taken as one run, not as a square cut-out: 1024 x 1024 of them are the
        // first 512 rows of the 2048-wide picture.
        to.copyPixels(dst.data(), SurfaceFormat(), nullptr, SurfaceFormat::A8R8G8B8, src.data(),
                      SurfaceFormat(), nullptr, size_t(MEGA_SIDE) * MEGA_SIDE);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * MEGA_SIDE * MEGA_SIDE);
}

void copyPixman(benchmark::State& state, pixman_format_code_t to, unsigned bytesPerPixel) {
    // pixman takes a non-const pointer to the bits, so it gets its own copy of the same first
    // megapixel, made before the timing starts.
    std::vector<uint32_t> src(picture().begin(), picture().begin() + size_t(MEGA_SIDE) * MEGA_SIDE);
    std::vector<uint8_t> dst(size_t(MEGA_SIDE) * MEGA_SIDE * bytesPerPixel);
    pixman_image_t* s =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, MEGA_SIDE, MEGA_SIDE, src.data(), MEGA_SIDE * 4);
    // The stride is in bytes and has to be a multiple of four: 4096 for a four-byte format, 2048
    // for a two-byte one.
    pixman_image_t* d = pixman_image_create_bits(
        to, MEGA_SIDE, MEGA_SIDE, reinterpret_cast<uint32_t*>(dst.data()), int(MEGA_SIDE * bytesPerPixel));
    for (auto _ : state) {
        // With the SRC operator and no mask the source replaces the destination without blending,
        // which leaves just the format conversion.
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, MEGA_SIDE, MEGA_SIDE);
        benchmark::DoNotOptimize(dst.data());
    }
    // This gives back the image objects only; the pixels belong to the two vectors, which must
    // outlive them.
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetItemsProcessed(state.iterations() * MEGA_SIDE * MEGA_SIDE);
}

void BM_CopyToA8B8G8R8_Kestra(benchmark::State& state) {
    copyKestra(state, SurfaceFormat::A8B8G8R8);
}
void BM_CopyToA8B8G8R8_Pixman(benchmark::State& state) {
    copyPixman(state, PIXMAN_a8b8g8r8, 4);
}
void BM_CopyToR5G6B5_Kestra(benchmark::State& state) {
    copyKestra(state, SurfaceFormat::R5G6B5);
}
void BM_CopyToR5G6B5_Pixman(benchmark::State& state) {
    copyPixman(state, PIXMAN_r5g6b5, 2);
}
BENCHMARK(BM_CopyToA8B8G8R8_Kestra)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyToA8B8G8R8_Pixman)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyToR5G6B5_Kestra)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyToR5G6B5_Pixman)->Unit(benchmark::kMillisecond);

// Reading a 4096x149 Targa picture of noise into "P8" with a 256-colour palette: the per-pixel
// search of every entry against our reader's own conversion.
constexpr unsigned TGA_WIDTH = 4096, TGA_HEIGHT = 149;

const std::vector<uint8_t>& noiseTga() {
    static const std::vector<uint8_t> file = [] {
        // A Targa header is 18 bytes, and the fields left at zero mean no image ID and no colour
        // map. Sizes are stored low byte first: 4096 becomes 00 10 and 149 becomes 95 00.
        std::vector<uint8_t> b(18, 0);
        b[2] = 2; // uncompressed true colour
        b[12] = TGA_WIDTH & 0xFF;
        b[13] = TGA_WIDTH >> 8;
        b[14] = TGA_HEIGHT & 0xFF;
        b[15] = TGA_HEIGHT >> 8;
        b[16] = 24;
        std::mt19937 random(3);
        for (size_t i = 0; i < size_t(TGA_WIDTH) * TGA_HEIGHT * 3; ++i)
            b.push_back(uint8_t(random()));
        return b;
    }();
    return file;
}

const std::vector<uint32_t>& spreadPalette() {
    static const std::vector<uint32_t> palette = [] {
        std::vector<uint32_t> p(256);
        std::mt19937 random(5);
        for (uint32_t& entry : p)
            entry = random() & 0x00FFFFFF;
        return p;
    }();
    return palette;
}

img::ImageReader tgaReader() {
    // The file is a static, so the memory behind the stream is still there after the reader has
    // been returned.
    const std::vector<uint8_t>& file = noiseTga();
    return img::ImageReader(
        lang::Ptr<io::InputStream>(new io::MemoryAliasInputStream(file.data(), file.size(), "")),
        io::FILEFORMAT_TGA);
}

// The search that looked at all 256 entries of an "X8R8G8B8" palette for every pixel.
uint8_t nearestByFullSearch(const uint32_t* palette, uint32_t argb) {
    static constexpr uint32_t MASKS[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    static constexpr unsigned SHIFTS[4] = {16, 8, 0, 32};
    const int32_t want[4] = {int32_t((argb >> 16) & 0xFF), int32_t((argb >> 8) & 0xFF), int32_t(argb & 0xFF),
                             0};
    // The start value is above any possible distance, 3 * 255 * 255 = 195075, so the first entry
    // always replaces it. The strict comparison below lets the lowest index win a tie.
    uint32_t best = 1u << 30, bestIndex = 0;
    for (unsigned e = 0; e < 256; ++e) {
        uint32_t distance = 0;
        for (int i = 0; i < 4; ++i) {
            // The fourth channel has mask 0 and shift 32. Testing the mask first matters, since
            // shifting a 32-bit value by 32 is undefined; the channel then adds nothing to the
            // distance.
            const int32_t have = MASKS[i] ? int32_t((palette[e] & MASKS[i]) >> SHIFTS[i]) : 0;
            distance += uint32_t((have - want[i]) * (have - want[i]));
        }
        if (distance == 0) return uint8_t(e);
        if (distance < best) {
            best = distance;
            bestIndex = e;
        }
    }
    return uint8_t(bestIndex);
}

void BM_TgaIntoP8_Kestra(benchmark::State& state) {
    std::vector<uint8_t> indices;
    for (auto _ : state) {
        img::ImageReader reader = tgaReader();
        // The reader is given the palette and writes indices directly, with no 32-bit picture in
        // between on this side.
        reader.readSurface(indices, SurfaceFormat::P8, {}, spreadPalette().data(), SurfaceFormat::X8R8G8B8);
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * TGA_WIDTH * TGA_HEIGHT);
}

void BM_TgaIntoP8_FullSearch(benchmark::State& state) {
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> indices(size_t(TGA_WIDTH) * TGA_HEIGHT);
    for (auto _ : state) {
        img::ImageReader reader = tgaReader();
        // The search needs full colours, so the picture is first decoded to 32 bits; that decoding
        // counts in the time, as it does for the reader's own conversion.
        reader.readSurface(pixels, SurfaceFormat::A8R8G8B8);
        for (size_t i = 0; i < pixels.size(); ++i)
            indices[i] = nearestByFullSearch(spreadPalette().data(), pixels[i]);
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * TGA_WIDTH * TGA_HEIGHT);
}
BENCHMARK(BM_TgaIntoP8_Kestra)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaIntoP8_FullSearch)->Unit(benchmark::kMillisecond);

// The smooth picture's megapixel into "P8" with 16 colours and the rest of the palette left black.
std::vector<uint32_t> sixteenColours() {
    std::vector<uint32_t> p(256, 0);
    // Multiplying by 17 spreads 0 to 15 over 0 to 255. Entry 3 has red 51, green 12 * 17 = 204 and
    // blue 15 * 17 = 255, so it is 0x0033CCFF.
    for (unsigned i = 0; i < 16; ++i)
        p[i] = (i * 17) << 16 | ((15 - i) * 17) << 8 | ((i * 5) % 16) * 17;
    return p;
}

void BM_PictureIntoP8_Kestra(benchmark::State& state) {
    const std::vector<uint32_t> palette = sixteenColours();
    std::vector<uint8_t> indices(size_t(MEGA_SIDE) * MEGA_SIDE);
    for (auto _ : state) {
        // The palette comes with the destination because the indices refer to it; the source has
        // real colours and passes a null palette.
        SurfaceFormat(SurfaceFormat::P8)
            .copyPixels(indices.data(), SurfaceFormat::X8R8G8B8, palette.data(), SurfaceFormat::A8R8G8B8,
                        picture().data(), SurfaceFormat(), nullptr, indices.size());
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * MEGA_SIDE * MEGA_SIDE);
}

void BM_PictureIntoP8_FullSearch(benchmark::State& state) {
    const std::vector<uint32_t> palette = sixteenColours();
    std::vector<uint8_t> indices(size_t(MEGA_SIDE) * MEGA_SIDE);
    for (auto _ : state) {
        // Runs over the same leading pixels as the converter above. The black entries from 16 on
        // are all equal, so a pixel nearest to black gets index 16.
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = nearestByFullSearch(palette.data(), picture()[i]);
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * MEGA_SIDE * MEGA_SIDE);
}
BENCHMARK(BM_PictureIntoP8_Kestra)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureIntoP8_FullSearch)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
