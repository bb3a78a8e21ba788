/*
 * Decodes images of one file format, fixed at build time, and converts the result to A8R8G8B8. The
 * first input byte picks the pixel format to read in and the rest is the image file, wrapped in a
 * stream for the reader; readAll then goes through its surfaces until they run out or the reader
 * throws. The seed half assembles small BMP, TGA and PVR files byte by byte and has ImageWriter
 * produce the JPG, PNG and WebP ones. Its leading bytes are indexes into TARGETS, so reordering
 * that table changes what the seeds ask for.
 */
#include "FuzzSupport.h"
#include "img/ImageReader.h"
#include "img/ImageWriter.h"
#include "io/ByteArrayInputStream.h"
#include "io/ByteArrayOutputStream.h"
#include "lang/Exception.h"

#include <array>
#include <cstring>

// Built once per reader kind: FUZZ_FORMAT is its io::FileFormat.
namespace {

using F = SurfaceFormat;

// What the first byte of an input asks the pixels to be read as; UNKNOWN keeps the file's own format.
const F::SurfaceFormatType TARGETS[] = {
    F::UNKNOWN,  F::A8R8G8B8, F::R8G8B8,   F::B8G8R8, F::X8R8G8B8, F::A8B8G8R8,      F::R5G6B5,
    F::A1R5G5B5, F::A4R4G4B4, F::R4G4B4A4, F::R3G3B2, F::L8,       F::A8L8,          F::A8,
    F::P8,       F::P4,       F::DXT1,     F::DXT5,   F::R16F,     F::A32B32G32R32F, F::A8R3G3B2,
};

// A palette of grey levels and colour steps for the paletted targets.
const std::array<uint32_t, 256>& palette() {
    // Built once and returned by reference, so the pointer passed to the reader stays valid. With
    // 256 entries, every 8-bit index has a colour.
    static const std::array<uint32_t, 256> colours = [] {
        std::array<uint32_t, 256> p{};
        // Each factor is odd, so every channel runs through all 256 values and no two entries are
        // equal. Entry 1 is 0xFF255BAD, from 37, 91 and 173.
        for (uint32_t i = 0; i < 256; ++i)
            p[i] = 0xFF000000u | ((i * 37) & 0xFF) << 16 | ((i * 91) & 0xFF) << 8 | ((i * 173) & 0xFF);
        return p;
    }();
    return colours;
}

// Every surface read in the chosen format, then converted to A8R8G8B8 as a texture upload would.
void readAll(img::ImageReader& reader, F::SurfaceFormatType target) {
    // Bounds the work when a file claims many levels. A full chain from 512 down to 1 has 10, so
    // 16 leaves room.
    const unsigned levels = std::min(reader.getMipLevelCount(), 16u);
    for (unsigned level = 0; level < levels; ++level) {
        // The level number is not passed to the reader, so the size is asked for on each turn, and
        // before readSurface, which may move the reader on.
        const unsigned width = reader.getWidth(), height = reader.getHeight();
        const F format = target == F::UNKNOWN ? reader.getSurfaceFormat() : F(target);
        std::vector<uint8_t> pixels;
        reader.readSurface(pixels, format, {}, palette().data(), F::A8R8G8B8);
        // Tests the format in use, not the target, so files that are P4 themselves also stop after
        // the read.
        if (format.type() == F::P4) continue;
        std::vector<uint32_t> argb(size_t(width) * height);
        // Both pitches are in bytes: a width of 7 gives 28 for the destination. The source pitch
        // is the size of an image one row high, so the copy relies on readSurface leaving no gaps
        // between rows.
        F(F::A8R8G8B8)
            .copyRect(argb.data(), size_t(width) * 4, F(), nullptr, format, pixels.data(),
                      size_t(format.getImageSize(width, 1)), F::A8R8G8B8, palette().data(), width, height);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // There is no first byte to read, and size - 1 would wrap around to a huge length.
    if (size == 0) return 0;
    // Large enough for every header path, small enough that each input reads quickly.
    img::ImageReader::setMaxDimension(512);
    // The table has 21 entries, so a first byte of 35 gives index 14, P8.
    const F::SurfaceFormatType target = TARGETS[data[0] % std::size(TARGETS)];
    lang::Ptr<io::InputStream> stream(new io::ByteArrayInputStream(data + 1, size - 1));
    try {
        img::ImageReader reader(stream, io::FUZZ_FORMAT);
        readAll(reader, target);
    } catch (const lang::Exception&) {
    }
    return 0;
}

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low bytes of value, lowest first, growing the buffer with zeros if needed: 0x4D42 in
// two bytes becomes 42 4D, the letters "BM". bytes may be at most 4, the width of value.
void put(Bytes& b, size_t at, uint32_t value, int bytes) {
    if (b.size() < at + bytes) b.resize(at + bytes);
    for (int i = 0; i < bytes; ++i)
        b[at + i] = uint8_t(value >> (8 * i));
}

// The 54 bytes are a 14-byte file header and a 40-byte info header; pixels start after the
// palette, whose entries take 4 bytes each. A negative height marks rows stored top to bottom. The
// caller pads rows to 4 bytes.
Bytes bmp(uint16_t bits, int32_t width, int32_t height, uint32_t compression, const Bytes& palette,
          const Bytes& pixels) {
    Bytes b(54, 0);
    put(b, 0, 0x4D42, 2);
    put(b, 2, uint32_t(54 + palette.size() + pixels.size()), 4);
    put(b, 10, uint32_t(54 + palette.size()), 4);
    put(b, 14, 40, 4);
    put(b, 18, uint32_t(width), 4);
    put(b, 22, uint32_t(height), 4);
    put(b, 26, 1, 2);
    put(b, 28, bits, 2);
    put(b, 30, compression, 4);
    put(b, 46, uint32_t(palette.size() / 4), 4);
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// The picture is always 3 by 2, so data must suit that size. mapBits is divided only when there is
// a map, which lets callers without one pass 0; a 12-byte map of 24 bits has 4 entries.
Bytes tga(uint8_t imageType, uint8_t depth, uint8_t descriptor, const Bytes& map, uint8_t mapBits,
          const Bytes& data) {
    Bytes b(18, 0);
    b[1] = map.empty() ? 0 : 1;
    b[2] = imageType;
    if (!map.empty()) put(b, 5, uint32_t(map.size() / (mapBits / 8)), 2);
    b[7] = mapBits;
    put(b, 12, 3, 2);
    put(b, 14, 2, 2);
    b[16] = depth;
    b[17] = descriptor;
    b.insert(b.end(), map.begin(), map.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The magic number is stored as "PVR" and a 3, and height comes before width. dataSize has to
// cover every mip level.
Bytes pvr3(uint32_t order, uint32_t width, uint32_t height, uint32_t mips, size_t dataSize) {
    Bytes b(52, 0);
    put(b, 0, 0x03525650, 4);
    put(b, 8, order, 4);
    put(b, 24, height, 4);
    put(b, 28, width, 4);
    put(b, 32, 1, 4);
    put(b, 36, 1, 4);
    put(b, 40, 1, 4);
    put(b, 44, mips, 4);
    for (size_t i = 0; i < dataSize; ++i)
        b.push_back(uint8_t(i * 29));
    return b;
}

// lossless reaches the WebP writer only; for other formats it has no effect.
Bytes encoded(io::FileFormat format, F source, bool lossless = false) {
    const unsigned width = 7, height = 5;
    Bytes pixels(size_t(source.getImageSize(width, height)));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 13);
    io::ByteArrayOutputStream out;
    if (format == io::FILEFORMAT_WEBP)
        img::ImageWriter::writeWebP(out, pixels.data(), width, height, source, lossless, 80);
    else
        img::ImageWriter::write(out, format, pixels.data(), width, height, source);
    return out.buffer();
}

} // namespace

// Each seed starts with the byte choosing the format to read in.
void fuzz::writeSeeds(Seeds& seeds) {
    std::vector<std::pair<std::string, Bytes>> files;
    switch (io::FUZZ_FORMAT) {
    case io::FILEFORMAT_BMP: {
        Bytes grey(256 * 4);
        // Four equal bytes per entry: bytes 0 to 3 are 0, bytes 4 to 7 are 1, up to 255 in the
        // last four.
        for (size_t i = 0; i < grey.size(); ++i)
            grey[i] = uint8_t(i / 4);
        // Rows are padded to 4 bytes: three 24-bit pixels take 9 bytes, stored as 12, so two rows
        // make 24. The 4-bit file uses the first 64 palette bytes, 16 entries. In "rle8", 2, 7 is
        // a run of two sevens and 0, 0 ends the row; 0, 3 announces three literal pixels, followed
        // by a padding zero, and 0, 1 ends the bitmap.
        files = {{"24", bmp(24, 3, 2, 0, {}, Bytes(24, 0x7F))},
                 {"8", bmp(8, 3, -2, 0, grey, {0, 1, 2, 0, 255, 254, 253, 0})},
                 {"4", bmp(4, 3, 2, 0, Bytes(grey.begin(), grey.begin() + 64), Bytes(8, 0x1F))},
                 {"rle8", bmp(8, 3, 2, 1, grey, {2, 7, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1})},
                 {"32", bmp(32, 3, 2, 0, {}, Bytes(24, 0x80))},
                 {"16", bmp(16, 3, 2, 0, {}, Bytes(16, 0x42))}};
        break;
    }
    case io::FILEFORMAT_TGA:
        // In "rle", 0x82 repeats one pixel three times and 0x02 announces three literal pixels,
        // together the six of a 3 by 2 picture.
        files = {{"24", tga(2, 24, 0, {}, 0, Bytes(18, 0x33))},
                 {"32top", tga(2, 32, 0x28, {}, 0, Bytes(24, 0x99))},
                 {"mapped", tga(1, 8, 0, Bytes(4 * 3, 0x10), 24, {0, 1, 2, 3, 0, 1})},
                 {"rle", tga(10, 24, 0, {}, 0, {0x82, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 1, 2, 3})},
                 {"grey", tga(3, 8, 0, {}, 0, {0, 50, 100, 150, 200, 250})}};
        break;
    case io::FILEFORMAT_PVR:
        // The first size is 32 bytes for the four 8-byte blocks of the 8 by 8 level, plus 8 for
        // the 4 by 4 level.
        files = {{"dxt1", pvr3(7, 8, 8, 2, 4 * 8 + 8)},
                 {"etc1", pvr3(6, 4, 4, 1, 8)},
                 {"pvrtc4", pvr3(2, 8, 8, 1, 32)},
                 {"pvrtc2", pvr3(0, 16, 8, 1, 32)},
                 {"dxt5", pvr3(11, 4, 4, 1, 16)}};
        break;
    case io::FILEFORMAT_JPG:
        files = {{"rgb", encoded(io::FILEFORMAT_JPG, F::R8G8B8)}};
        break;
    case io::FILEFORMAT_PNG:
        files = {{"rgba", encoded(io::FILEFORMAT_PNG, F::A8R8G8B8)},
                 {"rgb", encoded(io::FILEFORMAT_PNG, F::R8G8B8)}};
        break;
    case io::FILEFORMAT_WEBP:
        files = {{"lossy", encoded(io::FILEFORMAT_WEBP, F::A8R8G8B8)},
                 {"lossless", encoded(io::FILEFORMAT_WEBP, F::A8B8G8R8, true)}};
        break;
    default:
        break;
    }
    // Read as the file's own format, as A8R8G8B8 and as P8.
    for (const auto& [name, bytes] : files)
        for (uint8_t target : {0, 1, 14}) {
            // The braces make a vector holding this one byte; parentheses would make target zeros
            // instead.
            Bytes input{target};
            input.insert(input.end(), bytes.begin(), bytes.end());
            seeds.add(name + "-" + std::to_string(target), input);
        }
}
