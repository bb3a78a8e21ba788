/*
 * Writes BMP, TGA and PVR files byte by byte and checks what img::ImageReader makes of them:
 * reported format and size, converted pixels, row pitch, mip levels and error texts. The structs
 * Bmp, Tga and Pvr3 start as plain valid headers; a test changes a few fields, and build() lays
 * them out with the palette and pixels behind. Nothing in build() checks the values, so the same
 * structs also make the broken files. The bytes then go to a reader directly or through the
 * helpers readFirst, failureOf and expect...Safe.
 */
#include "ImageTestSupport.h"

#include "io/IOException.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace imgtest;
using F = SurfaceFormat;

namespace {

// An uncompressed 2x2 picture of 24 bits unless changed. Palette and pixels are not filled in from
// the other fields; a test must supply bytes that fit them, row padding included.
struct Bmp {
    uint16_t id = 0x4D42;
    uint32_t infoSize = 40;
    int32_t width = 2, height = 2;
    uint16_t planes = 1, bits = 24;
    uint32_t compression = 0, colorsUsed = 0;
    Bytes palette;
    Bytes pixels; // rows as stored, padding included

    // The 14-byte file header is followed by an info header whose size picks the layout. Fields
    // not written, such as the file size, stay zero.
    Bytes build() const {
        Bytes b(14 + infoSize, 0);
        put16(b, 0, id);
        // Offset of the pixels from the start of the file: 54 for a 40-byte header without a
        // palette, 14 + 12 + 768 = 794 for the OS/2 picture below.
        put32(b, 10, uint32_t(14 + infoSize + palette.size()));
        put32(b, 14, infoSize);
        // The 12-byte header has 16-bit width and height. The other layout needs at least 36
        // bytes, because its last field ends at 50 = 14 + 36; any other size leaves the fields
        // out, which keeps the writes inside the buffer.
        if (infoSize == 12) {
            put16(b, 18, uint32_t(width));
            put16(b, 20, uint32_t(height));
            put16(b, 22, planes);
            put16(b, 24, bits);
        } else if (infoSize >= 36) {
            put32(b, 18, uint32_t(width));
            put32(b, 22, uint32_t(height));
            put16(b, 26, planes);
            put16(b, 28, bits);
            put32(b, 30, compression);
            put32(b, 46, colorsUsed);
        }
        append(b, palette);
        append(b, pixels);
        return b;
    }
};

// 2x2, 24 bits, bottom row first: bottom blue, white; top red, green.
Bmp bmp24() {
    Bmp bmp;
    // Pixels are B, G, R. A row of two takes 6 bytes and is padded to 8, as BMP rows are multiples
    // of 4 bytes long.
    bmp.pixels = {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0};
    return bmp;
}

// OS/2 header, 1x1, 8 bits: a palette of 256 entries of 3 bytes; the pixel is index 1.
Bmp os2Bmp() {
    Bmp os2;
    os2.infoSize = 12;
    os2.bits = 8;
    os2.width = 1;
    os2.height = 1;
    os2.palette.assign(256 * 3, 0);
    // One index byte and three of row padding.
    os2.pixels = {1, 0, 0, 0};
    return os2;
}

// The picture most orientation tests should give, as 0xAARRGGBB words with the top row first,
// however the file stores its rows.
const std::vector<uint32_t> TOP_RED_GREEN_BOTTOM_BLUE_WHITE = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                                               0xFFFFFFFF};

// Joins four bytes into a word in the machine's own order, so B, G, R, A reads as 0xAARRGGBB on a
// little-endian machine. Left-over bytes at the end are dropped.
std::vector<uint32_t> asWords(const Bytes& bytes) {
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// A 2x2 true-colour picture of 24 bits unless changed. The map length is a field of its own, not
// taken from the map's bytes, so a header can announce entries that do not follow.
struct Tga {
    uint8_t mapType = 0, imageType = 2;
    uint16_t mapFirst = 0, mapLength = 0;
    uint8_t mapBits = 0;
    uint16_t width = 2, height = 2;
    uint8_t depth = 24, descriptor = 0;
    Bytes id, map, data;

    // The 18-byte header is followed by the id text, the colour map and the pixels, in that order.
    // The origin fields at 8 to 11 stay zero.
    Bytes build() const {
        Bytes b(18, 0);
        b[0] = uint8_t(id.size());
        b[1] = mapType;
        b[2] = imageType;
        put16(b, 3, mapFirst);
        put16(b, 5, mapLength);
        b[7] = mapBits;
        put16(b, 12, width);
        put16(b, 14, height);
        b[16] = depth;
        b[17] = descriptor;
        append(b, id);
        append(b, map);
        append(b, data);
        return b;
    }
};

// A version 3 PVR header. For compressed formats, order is a plain number (7 is DXT1) and rates is
// 0; otherwise order holds the channel letters and rates the bits of each, first channel in the
// low byte.
struct Pvr3 {
    uint32_t order = 0, rates = 0;
    uint32_t width = 4, height = 4, surfaces = 1, faces = 1, mips = 1;
    Bytes metadata, data;

    // Height is stored before width. The metadata length is written at 48, and the surface data
    // starts that many bytes after the 52-byte header.
    Bytes build() const {
        Bytes b(52, 0);
        put32(b, 0, 0x03525650);
        put32(b, 8, order);
        put32(b, 12, rates);
        put32(b, 24, height);
        put32(b, 28, width);
        put32(b, 32, 1);
        put32(b, 36, surfaces);
        put32(b, 40, faces);
        put32(b, 44, mips);
        put32(b, 48, uint32_t(metadata.size()));
        append(b, metadata);
        append(b, data);
        return b;
    }
};

// The older 52-byte header, which begins with its own size. It counts the mip levels below the top
// one, so 2 here means 3 levels in the reader.
Bytes legacyPvr(uint32_t flags, uint32_t width, uint32_t height, uint32_t mipsBelowTop, const Bytes& data) {
    Bytes b(52, 0);
    put32(b, 0, 52);
    put32(b, 4, height);
    put32(b, 8, width);
    put32(b, 12, mipsBelowTop);
    put32(b, 16, flags);
    put32(b, 20, uint32_t(data.size()));
    put32(b, 44, 0x21525650);
    put32(b, 48, 1);
    append(b, data);
    return b;
}

} // namespace

TEST(ImageReaderTest, UnsupportedKindAndBufferChecks) {
    EXPECT_EQ(failureOf({1, 2, 3}, io::FILEFORMAT_GIF),
              "Unsupported image file format while reading test.img");

    img::ImageReader reader(streamOf(bmp24().build()), io::FILEFORMAT_BMP);
    // Two rows of 2 pixels at 4 bytes are 16 bytes; with a pitch of 20 they take 2 * 20 = 40.
    EXPECT_EQ(reader.getSurfaceSize(F::A8R8G8B8), 16u);
    EXPECT_EQ(reader.getSurfaceSize(F::A8R8G8B8, size_t(20)), 40u);
    // One byte less than the 16 needed.
    Bytes small(15);
    EXPECT_THROW(reader.readSurface(small.data(), small.size(), F::A8R8G8B8), io::IOException);
    Bytes room(64);
    // The buffer is large enough here, but a pitch of 4 is shorter than the 8 bytes of a row.
    EXPECT_THROW(reader.readSurface(room.data(), room.size(), F::A8R8G8B8, size_t(4)), io::IOException);
    // The same reader still delivers the picture, so the two refused calls must not have used up
    // its pixels. Two rows of 32 bytes fill the buffer exactly.
    reader.readSurface(room.data(), room.size(), F::A8R8G8B8, size_t(32));
    EXPECT_EQ(asWords(room)[8], 0xFF0000FFu); // row 1 starts 32 bytes in
}

TEST(ImageReaderTest, DimensionLimitRefusesLargeImages) {
    Bmp bmp = bmp24();
    // The pixels are still those of a 2x2 picture. The size must be refused from the header,
    // before the reader notices that bytes are missing.
    bmp.width = 20000;
    EXPECT_EQ(failureOf(bmp.build(), io::FILEFORMAT_BMP),
              "Image test.img is too large (20000x2, limit 16384)");
    Tga tga;
    // One more than the limit, so the check has to be exact.
    tga.height = 16385;
    EXPECT_EQ(failureOf(tga.build(), io::FILEFORMAT_TGA),
              "Image test.img is too large (2x16385, limit 16384)");
    Pvr3 pvr;
    // The highest bit of the field is set; the message must show the size as an unsigned number.
    pvr.width = 1u << 31;
    EXPECT_EQ(failureOf(pvr.build(), io::FILEFORMAT_PVR),
              "Image test.img is too large (2147483648x4, limit 16384)");

    // Top-down heights and negative widths count by their size; legacy PVR headers too.
    Bmp tall = bmp24();
    tall.height = -16385;
    EXPECT_EQ(failureOf(tall.build(), io::FILEFORMAT_BMP),
              "Image test.img is too large (2x16385, limit 16384)");
    Bmp backwards = bmp24();
    backwards.width = -2;
    EXPECT_EQ(failureOf(backwards.build(), io::FILEFORMAT_BMP),
              "Image test.img is too large (4294967295x2, limit 16384)");
    EXPECT_EQ(failureOf(legacyPvr(32, 8, 70000, 0, Bytes(64)), io::FILEFORMAT_PVR),
              "Image test.img is too large (8x70000, limit 16384)");
    DimensionLimit limit(1);
    EXPECT_NE(failureOf(bmp24().build(), io::FILEFORMAT_BMP), "");
}

// Row order, pitch and depth. In R5G6B5 red is 0xF800, stored as 00 F8, green 0x07E0 and blue
// 0x001F; two such pixels take 4 bytes, so a pitch of 6 leaves two zero bytes after each row.
TEST(ImageReaderTest, BmpRowsAndFormats) {
    EXPECT_EQ(asWords(readFirst(bmp24().build(), io::FILEFORMAT_BMP, F::A8R8G8B8)),
              TOP_RED_GREEN_BOTTOM_BLUE_WHITE);

    // A negative height stores the top row first.
    Bmp topDown = bmp24();
    topDown.height = -2;
    // The rows of bmp24() in the opposite order: red and green first, then blue and white.
    topDown.pixels = {0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0};
    EXPECT_EQ(asWords(readFirst(topDown.build(), io::FILEFORMAT_BMP, F::A8R8G8B8)),
              TOP_RED_GREEN_BOTTOM_BLUE_WHITE);

    // Into R5G6B5 rows 6 bytes apart.
    EXPECT_EQ(readFirst(bmp24().build(), io::FILEFORMAT_BMP, F::R5G6B5, size_t(6)),
              (Bytes{0x00, 0xF8, 0xE0, 0x07, 0, 0, 0x1F, 0x00, 0xFF, 0xFF, 0, 0}));

    // 16 and 32 bits.
    Bmp b16 = bmp24();
    b16.bits = 16;
    b16.width = 1;
    b16.height = 1;
    // The word 0x7C00 sets bits 10 to 14, the red of a 5-5-5 pixel. Its full value 31 must widen
    // to FF, and the unused top bit must not make the pixel transparent.
    b16.pixels = {0x00, 0x7C, 0, 0};
    EXPECT_EQ(asWords(readFirst(b16.build(), io::FILEFORMAT_BMP, F::A8R8G8B8)),
              std::vector<uint32_t>{0xFFFF0000});
    Bmp b32 = b16;
    b32.bits = 32;
    // Stored as B, G, R and an unused byte. That byte is 0, yet the pixel must come out opaque.
    b32.pixels = {0x30, 0x20, 0x10, 0x00};
    img::ImageReader reader(streamOf(b32.build()), io::FILEFORMAT_BMP);
    EXPECT_EQ(reader.getSurfaceFormat(), F(F::X8R8G8B8));
    std::vector<uint32_t> out;
    reader.readSurface(out, F::A8R8G8B8);
    EXPECT_EQ(out, std::vector<uint32_t>{0xFF102030});
}

TEST(ImageReaderTest, BmpPalettes) {
    // 4 bits, 9 pixels wide: 8-byte rows, the first pixel in the high nibble.
    Bmp b4;
    b4.bits = 4;
    b4.width = 9;
    b4.height = 1;
    b4.colorsUsed = 2;
    // Entries are B, G, R and a spare byte: index 0 is 0x102030 and index 1 is red. The pixels use
    // index 1 at both ends of the row, so a wrong nibble order or a lost ninth pixel shows.
    b4.palette = {0x30, 0x20, 0x10, 0, 0x00, 0x00, 0xFF, 0};
    b4.pixels = {0x10, 0x00, 0x00, 0x00, 0x10, 0, 0, 0};
    img::ImageReader reader(streamOf(b4.build()), io::FILEFORMAT_BMP);
    EXPECT_EQ(reader.getSurfaceFormat(), F(F::P4));
    std::vector<uint32_t> argb;
    reader.readSurface(argb, F::A8R8G8B8);
    EXPECT_EQ(argb, (std::vector<uint32_t>{0xFFFF0000, 0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030,
                                           0xFF102030, 0xFF102030, 0xFF102030, 0xFFFF0000}));

    // Nine nibbles take five bytes, half a byte more than the rounded-down surface size.
    img::ImageReader nibbles(streamOf(b4.build()), io::FILEFORMAT_BMP);
    // 9 pixels of 4 bits are 36 bits, 4.5 bytes, rounded down to 4. A buffer of just that size is
    // refused below, because the last pixel needs a fifth byte.
    EXPECT_EQ(nibbles.getSurfaceSize(F::P4), 4u);
    Bytes four(4);
    EXPECT_THROW(nibbles.readSurface(four.data(), four.size(), F::P4), io::IOException);
    Bytes p4;
    // The overload taking a vector sizes it itself and must arrive at 5 bytes, not the 4 reported
    // above.
    nibbles.readSurface(p4, F::P4);
    EXPECT_EQ(p4, (Bytes{0x10, 0, 0, 0, 0x10}));

    // 8 bits with colours-used 0 reads 256 entries: one short of them and the read fails.
    Bmp b8 = b4;
    b8.bits = 8;
    b8.width = 1;
    b8.colorsUsed = 0;
    b8.palette.assign(256 * 4, 0);
    // The second byte of the last entry, its green. Pixel value FF picks that entry, which proves
    // that all 256 were read.
    b8.palette[255 * 4 + 1] = 0x80;
    b8.pixels = {0xFF, 0, 0, 0};
    EXPECT_EQ(asWords(readFirst(b8.build(), io::FILEFORMAT_BMP, F::A8R8G8B8)),
              std::vector<uint32_t>{0xFF008000});
    // 255 entries are left. The pixels go too, or their 4 bytes would be read as the missing entry
    // and the palette would seem complete.
    b8.palette.resize(255 * 4);
    b8.pixels.clear();
    EXPECT_EQ(failureOf(b8.build(), io::FILEFORMAT_BMP), "Failed to read 4 bytes from test.img");

    // OS/2 header: 256 entries of 3 bytes.
    Bmp os2 = os2Bmp();
    // Byte 3 is the first byte of entry 1, its blue, since entries have 3 bytes here. With a step
    // of 4 the pixel would not be blue.
    os2.palette[3] = 0xFF;
    EXPECT_EQ(asWords(readFirst(os2.build(), io::FILEFORMAT_BMP, F::A8R8G8B8)),
              std::vector<uint32_t>{0xFF0000FF});
}

// Each case spoils a valid header and names the check that must catch it. Size 52 passes the size
// check and fails on compression 0 instead, and 4 bits, fine with the 40-byte header, are refused
// with the 12-byte one.
TEST(ImageReaderTest, BmpHeaderErrors) {
    struct Case {
        std::function<void(Bmp&)> change;
        std::string message;
    } cases[] = {
        {[](Bmp& b) { b.id = 0x4D41; }, "BMP test.img header corrupted, id invalid"},
        {[](Bmp& b) { b.infoSize = 108; }, "BMP test.img header corrupted, header wrong size"},
        {[](Bmp& b) { b.infoSize = 11; }, "BMP test.img header corrupted, header wrong size"},
        {[](Bmp& b) { b.infoSize = 52; }, "BMP test.img header corrupted, invalid compression (0)"},
        {[](Bmp& b) { b.bits = 2; }, "BMP test.img header corrupted, invalid bits per pixel (2)"},
        {[](Bmp& b) { b.planes = 2; }, "BMP test.img header corrupted, invalid planes (2)"},
        {[](Bmp& b) { b.compression = 1; }, "BMP test.img header corrupted, invalid compression (1)"},
        {[](Bmp& b) { b.bits = 8, b.colorsUsed = 300; },
         "BMP test.img header corrupted, invalid no of used colors (300)"},
        {[](Bmp& b) { b.infoSize = 12, b.bits = 4; },
         "BMP test.img header corrupted, invalid bits per pixel (4)"},
    };
    // The header is built anew for each case, so changes do not add up.
    for (const Case& c : cases) {
        Bmp bmp = bmp24();
        c.change(bmp);
        EXPECT_EQ(failureOf(bmp.build(), io::FILEFORMAT_BMP), c.message);
    }
}

TEST(ImageReaderTest, BmpBadInput) {
    Bmp b8;
    b8.bits = 8;
    b8.width = 3;
    b8.height = 3;
    // Four entries of 4 bytes make the 16 palette bytes; three rows of 3 pixels, padded to 4, make
    // the 12 pixel bytes.
    b8.colorsUsed = 4;
    b8.palette.assign(16, 0x55);
    b8.pixels.assign(12, 0xFE); // indexes beyond the colours used stay inside the palette
    Bytes file = b8.build();
    EXPECT_EQ(failureOf(file, io::FILEFORMAT_BMP), "");
    // No byte of this file can be missed, so the limit is its full size.
    expectTruncationsSafe(file, io::FILEFORMAT_BMP, file.size());
    expectCorruptionsSafe(file, io::FILEFORMAT_BMP);
    expectCorruptionsSafe(bmp24().build(), io::FILEFORMAT_BMP, 2);
}

TEST(ImageReaderTest, PicturesWithoutPixelsReadAsNothing) {
    // Surfaces of no bytes come in empty (null) buffers: reading them, in the file's own format too,
    // must stay defined.
    Bmp bmp = bmp24();
    bmp.width = 0;
    bmp.pixels.clear();
    Tga tga;
    tga.width = 0;
    tga.height = 3;
    Tga flat;
    flat.height = 0;
    // A depth the reader has no format for: the file's own format has no bytes per pixel.
    Tga deep;
    deep.depth = 48;
    // 2x2 pixels of 48 bits take 24 bytes, so the file itself is complete.
    deep.data.assign(24, 0x11);
    const struct Case {
        Bytes file;
        io::FileFormat kind;
        F native;
    } cases[] = {
        {bmp.build(), io::FILEFORMAT_BMP, F::R8G8B8},
        {tga.build(), io::FILEFORMAT_TGA, F::R8G8B8},
        {flat.build(), io::FILEFORMAT_TGA, F::R8G8B8},
        {deep.build(), io::FILEFORMAT_TGA, F::UNKNOWN},
    };
    for (const Case& c : cases) {
        // The file's own format may be copied straight, while A8R8G8B8 needs a conversion; both
        // ways are tried, with packed rows and with rows 64 bytes apart.
        for (F format : {c.native, F(F::A8R8G8B8)}) {
            for (lang::Optional<size_t> pitch :
                 {lang::Optional<size_t>(), lang::Optional<size_t>(size_t(64))}) {
                img::ImageReader reader(streamOf(c.file), c.kind);
                EXPECT_EQ(reader.getSurfaceFormat(), c.native);
                Bytes out;
                reader.readSurface(out, format, pitch);
                EXPECT_EQ(out.size(), reader.getSurfaceSize(format, pitch)) << format.toString();
            }
        }
    }
}

// Pictures of no width or no height, read into every format, pitch and palette, through the raw
// buffer call with a null buffer as well: nothing is written and no pointer moves over an empty buffer.
TEST(ImageReaderTest, EmptyPicturesIntoEveryFormat) {
    std::vector<std::pair<Bytes, io::FileFormat>> files;
    for (int bits : {4, 8, 16, 24, 32}) {
        // No width, no height, and no width with the top row first. With five depths this gives 15
        // BMP files.
        for (auto [w, h] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{0, -3}}) {
            Bmp bmp;
            bmp.bits = uint16_t(bits);
            bmp.width = w;
            bmp.height = h;
            // Entries of 4 bytes, one for each index: 4 << 4 = 64 bytes for 16 colours, 4 << 8 =
            // 1024 for 256.
            if (bits <= 8) bmp.palette.assign(size_t(4) << bits, 0x40);
            files.push_back({bmp.build(), io::FILEFORMAT_BMP});
        }
    }
    for (uint8_t depth : {8, 16, 24, 32}) {
        for (uint8_t imageType : {1, 2, 3, 10}) {
            for (auto [w, h] : {std::pair{0, 3}, std::pair{3, 0}}) {
                Tga tga;
                tga.depth = depth;
                tga.imageType = imageType;
                tga.width = uint16_t(w);
                tga.height = uint16_t(h);
                // Type 1 pixels are indexes and need a map: four entries of 24 bits, 12 bytes.
                if (imageType == 1) {
                    tga.mapType = 1;
                    tga.mapLength = 4;
                    tga.mapBits = 24;
                    tga.map.assign(12, 0x7F);
                }
                // Bit 5 of the descriptor puts the top row first, so the files without width are
                // top-down and those without height bottom-up.
                tga.descriptor = h ? 32 : 0;
                files.push_back({tga.build(), io::FILEFORMAT_TGA});
            }
        }
    }
    // 256 entries of 4 bytes, handed to each read whether or not the format uses a palette.
    const Bytes palette(256 * 4, 0x33);
    for (const auto& [file, kind] : files) {
        for (unsigned t = 0; t < F::SURFACEFORMAT_COUNT; ++t) {
            const F format{F::SurfaceFormatType(t)};
            for (lang::Optional<size_t> pitch : {lang::Optional<size_t>(), lang::Optional<size_t>(size_t(0)),
                                                 lang::Optional<size_t>(size_t(64))}) {
                img::ImageReader reader(streamOf(file), kind);
                ASSERT_TRUE(reader.getWidth() == 0 || reader.getHeight() == 0);
                // A pitch of 0 is tried only on pictures without width, whose rows have no bytes
                // to fit in.
                if (pitch && *pitch == 0 && reader.getWidth() != 0) continue; // refused as too small
                const uint64_t size = reader.getSurfaceSize(format, pitch);
                // With no bytes to deliver, a null buffer of size 0 has to be accepted.
                if (size == 0) {
                    EXPECT_NO_THROW(
                        reader.readSurface(nullptr, 0, format, pitch, palette.data(), F(F::A8R8G8B8)))
                        << format.toString();
                    continue;
                }
                // A pitch can give the surface a size even where its rows hold no pixels. The fill
                // value shows any write into that space, padding included.
                Bytes out(size, 0xAB);
                reader.readSurface(out.data(), out.size(), format, pitch, palette.data(), F(F::A8R8G8B8));
                EXPECT_EQ(out, Bytes(size, 0xAB)) << format.toString();
            }
        }
    }
}

TEST(ImageReaderTest, TgaOrientationAndDepths) {
    Tga bottomUp;
    // The same rows as in bmp24() but without padding: TGA rows follow each other directly, 6
    // bytes each.
    bottomUp.data = {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0};
    Tga topDown = bottomUp;
    topDown.descriptor = 32;
    topDown.data = {0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(asWords(readFirst(bottomUp.build(), io::FILEFORMAT_TGA, F::A8R8G8B8)),
              TOP_RED_GREEN_BOTTOM_BLUE_WHITE);
    EXPECT_EQ(asWords(readFirst(topDown.build(), io::FILEFORMAT_TGA, F::A8R8G8B8)),
              TOP_RED_GREEN_BOTTOM_BLUE_WHITE);

    Tga t32;
    t32.depth = 32;
    t32.width = 1;
    t32.height = 1;
    // The id text lies between the header and the pixels. If it were not skipped, the colour would
    // be read two bytes too early.
    t32.id = {'h', 'i'};
    // Stored as B, G, R, A. Unlike the fourth byte of a 32-bit BMP pixel, the 0x80 is kept as
    // alpha.
    t32.data = {0x30, 0x20, 0x10, 0x80};
    EXPECT_EQ(asWords(readFirst(t32.build(), io::FILEFORMAT_TGA, F::A8R8G8B8)),
              std::vector<uint32_t>{0x80102030});

    // 8 bits without a colour map are grey levels; with one, palette indexes.
    Tga grey;
    grey.imageType = 3;
    grey.depth = 8;
    grey.width = 2;
    grey.height = 1;
    grey.data = {0x40, 0xFF};
    img::ImageReader greyReader(streamOf(grey.build()), io::FILEFORMAT_TGA);
    EXPECT_EQ(greyReader.getSurfaceFormat(), F(F::L8));
    std::vector<uint32_t> out;
    greyReader.readSurface(out, F::A8R8G8B8);
    EXPECT_EQ(out, (std::vector<uint32_t>{0xFF404040, 0xFFFFFFFF}));

    Tga mapped = grey;
    mapped.mapType = 1;
    mapped.imageType = 1;
    mapped.mapLength = 2;
    mapped.mapBits = 24;
    // Map entries are B, G, R: index 0 is 0x102030 and index 1 is red. The pixels 1, 0 therefore
    // give red first.
    mapped.map = {0x30, 0x20, 0x10, 0, 0, 0xFF};
    mapped.data = {1, 0};
    EXPECT_EQ(asWords(readFirst(mapped.build(), io::FILEFORMAT_TGA, F::A8R8G8B8)),
              (std::vector<uint32_t>{0xFFFF0000, 0xFF102030}));
}

TEST(ImageReaderTest, TgaRunLengthPacketsStopAtRowEnds) {
    // 3x2 top-down: a run of 5 fills row 0 and loses the rest; row 1 starts with a new packet.
    Tga rle;
    rle.imageType = 10;
    rle.width = 3;
    rle.descriptor = 32;
    // A packet byte holds the count less one in its low 7 bits, and the high bit marks a run. 0x84
    // repeats one red pixel 5 times, of which row 0 takes 3; 0x02 brings 3 separate pixels for row
    // 1.
    rle.data = {0x84, 0x00, 0x00, 0xFF, 0x02, 1, 1, 1, 2, 2, 2, 3, 3, 3};
    EXPECT_EQ(
        asWords(readFirst(rle.build(), io::FILEFORMAT_TGA, F::A8R8G8B8)),
        (std::vector<uint32_t>{0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFF010101, 0xFF020202, 0xFF030303}));

    // 2 wide: a raw packet of 3 reads and drops its third pixel.
    rle.width = 2;
    // The pixel 9, 9, 9 must be read although it is dropped, or its bytes would be taken for the
    // next packet. 0x81 then fills row 1 with two pixels.
    rle.data = {0x02, 1, 1, 1, 2, 2, 2, 9, 9, 9, 0x81, 4, 4, 4};
    EXPECT_EQ(asWords(readFirst(rle.build(), io::FILEFORMAT_TGA, F::A8R8G8B8)),
              (std::vector<uint32_t>{0xFF010101, 0xFF020202, 0xFF040404, 0xFF040404}));

    Bytes file = rle.build();
    expectTruncationsSafe(file, io::FILEFORMAT_TGA, file.size());
    expectCorruptionsSafe(file, io::FILEFORMAT_TGA);
}

// Header fields that must be refused, each with its own text. A map of 2 entries fails when its
// first index is 1, so the map has to start at 0.
TEST(ImageReaderTest, TgaHeaderErrors) {
    struct Case {
        std::function<void(Tga&)> change;
        std::string message;
    } cases[] = {
        {[](Tga& t) { t.mapType = 2; }, "Invalid bits per pixel in test.img"},
        {[](Tga& t) { t.depth = 12; }, "Invalid bits per pixel in test.img"},
        {[](Tga& t) { t.descriptor = 64; }, "Invalid bits per pixel in test.img"},
        {[](Tga& t) { t.imageType = 9, t.depth = 0; },
         "RLE Targa (test.img) not supported with 4-bit images"},
        {[](Tga& t) { t.mapType = 1, t.mapLength = 300; }, "Invalid color map length in test.img"},
        {[](Tga& t) { t.mapType = 1, t.mapLength = 2, t.mapFirst = 1; },
         "Invalid color map length in test.img"},
        {[](Tga& t) { t.mapType = 1; }, "Invalid color map type in test.img"},
    };
    for (const Case& c : cases) {
        Tga tga;
        // Full data for 2x2 pixels of 3 bytes, so that no case can fail merely because pixels are
        // missing.
        tga.data.assign(12, 0);
        c.change(tga);
        EXPECT_EQ(failureOf(tga.build(), io::FILEFORMAT_TGA), c.message);
    }
    Tga good;
    good.data.assign(12, 7);
    Bytes file = good.build();
    expectTruncationsSafe(file, io::FILEFORMAT_TGA, file.size());
}

TEST(ImageReaderTest, PvrVersion3MipChain) {
    Pvr3 pvr;
    pvr.order = 7; // DXT1
    // Ten levels are the full chain: 512 halves to 1 in nine steps. The height is already 1 at
    // level 8 and stays there.
    pvr.width = 512;
    pvr.height = 256;
    pvr.mips = 10;
    // An odd number of metadata bytes; skipping too few or too many would shift the surfaces
    // behind them.
    pvr.metadata = {1, 2, 3, 4, 5};
    for (unsigned level = 0; level < 10; ++level) {
        unsigned w = std::max(1u, 512u >> level), h = std::max(1u, 256u >> level);
        // Each level is filled with its own number, so a surface read from the wrong place shows
        // in its first or last byte.
        Bytes levelData(F(F::DXT1).getImageSize(w, h), uint8_t(level));
        append(pvr.data, levelData);
    }
    img::ImageReader reader(streamOf(pvr.build(), "test.pvr"), io::FILEFORMAT_PVR);
    EXPECT_EQ(reader.getMipLevelCount(), 10u);
    EXPECT_EQ(reader.getSurfaceFormat(), F(F::DXT1));
    for (unsigned level = 0; level < 10; ++level) {
        // Size and width describe the level about to be read; each readSurface moves the reader on
        // to the next one.
        EXPECT_EQ(reader.getWidth(), std::max(1u, 512u >> level));
        EXPECT_EQ(reader.getHeight(), std::max(1u, 256u >> level));
        Bytes surface;
        if (level == 9) {
            // A 1x1 level still takes a whole 4x4 block, which is 8 bytes in DXT1.
            EXPECT_EQ(reader.getSurfaceSize(F::DXT1), 8u);
        }
        reader.readSurface(surface, F::DXT1);
        EXPECT_EQ(surface.front(), level);
        EXPECT_EQ(surface.back(), level);
    }
    Bytes past;
    try {
        // All ten levels are used up, so the reader asks for 8 more bytes and meets the end of the
        // file.
        reader.readSurface(past, F::DXT1);
        ADD_FAILURE() << "read past the last surface";
    } catch (const io::IOException& e) {
        EXPECT_STREQ(e.what(), "Failed to read 8 bytes from test.pvr");
    }
}

TEST(ImageReaderTest, PvrUncompressedAndConverted) {
    Pvr3 pvr;
    // The letter in the low byte is the first channel in memory, so pixels are stored R, G, B, A.
    // The rates below give each channel 8 bits.
    pvr.order = 'r' | 'g' << 8 | 'b' << 16 | 'a' << 24;
    pvr.rates = 0x08080808;
    pvr.width = 2;
    pvr.height = 2;
    pvr.data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Bytes file = pvr.build();
    EXPECT_EQ(readFirst(file, io::FILEFORMAT_PVR, F::A8B8G8R8), pvr.data);
    EXPECT_EQ(readFirst(file, io::FILEFORMAT_PVR, F::A8R8G8B8),
              (Bytes{3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}));
    EXPECT_EQ(readFirst(file, io::FILEFORMAT_PVR, F::A8B8G8R8, size_t(12)),
              (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 9, 10, 11, 12, 13, 14, 15, 16, 0, 0, 0, 0}));

    // A compressed surface converted on the way: DXT1 opaque red.
    Pvr3 dxt;
    dxt.order = 7;
    // One DXT1 block: two end colours, both 0xF800, which is red in R5G6B5, then 32 bits of
    // indexes. Index 0 picks the first colour for all 16 pixels.
    dxt.data = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    EXPECT_EQ(asWords(readFirst(dxt.build(), io::FILEFORMAT_PVR, F::A8R8G8B8)),
              std::vector<uint32_t>(16, 0xFFFF0000));

    expectTruncationsSafe(file, io::FILEFORMAT_PVR, file.size());
    expectCorruptionsSafe(file, io::FILEFORMAT_PVR);
    expectCorruptionsSafe(dxt.build(), io::FILEFORMAT_PVR, 3);
}

TEST(ImageReaderTest, PvrFormatTables) {
    struct Case {
        uint32_t order, rates;
        F format;
    } v3[] = {
        {0, 0, F::RGB_PVRTC_GL_2BPP},
        {3, 0, F::RGBA_PVRTC_GL_4BPP},
        {6, 0, F::ETC1_RGB_4BPP},
        {11, 0, F::DXT5},
        {'l' | 'a' << 8, 0x0808, F::A8L8},
        {'r' | 'g' << 8 | 'b' << 16, 0x050605, F::R5G6B5},
        {'b' | 'g' << 8 | 'r' << 16 | 'a' << 24, 0x08080808, F::A8R8G8B8},
    };
    for (const Case& c : v3) {
        Pvr3 pvr;
        pvr.order = c.order;
        pvr.rates = c.rates;
        // These files end after the header, so the format has to be known before any surface data
        // is read.
        img::ImageReader reader(streamOf(pvr.build()), io::FILEFORMAT_PVR);
        EXPECT_EQ(reader.getSurfaceFormat(), c.format) << c.order;
    }

    Pvr3 pvrtc2;
    // A format number that the reader knows nothing of is reported in decimal; letters with
    // unsupported rates are reported in hexadecimal, as the next case shows.
    pvrtc2.order = 4;
    EXPECT_EQ(failureOf(pvrtc2.build(), io::FILEFORMAT_PVR),
              "Unsupported surface format 4 while reading PVR texture: test.img");
    Pvr3 odd;
    odd.order = 'r' | 'g' << 8 | 'b' << 16;
    // 10, 11 and 10 bits a channel. In the message the order 626772 is the letters b, g, r, since
    // the first channel sits in the low byte.
    odd.rates = 0x0A0B0A;
    EXPECT_EQ(failureOf(odd.build(), io::FILEFORMAT_PVR),
              "Unsupported surface format (rates a0b0a, order 626772) while reading PVR texture: test.img");

    // The low byte of the flags is the format. For PVRTC the bit 32768 says that there is alpha:
    // 24 alone is RGB, 24 | 32768 is RGBA.
    struct Legacy {
        uint32_t flags;
        F format;
    } legacy[] = {
        {24, F::RGB_PVRTC_GL_2BPP},
        {24 | 32768, F::RGBA_PVRTC_GL_2BPP},
        {25 | 32768, F::RGBA_PVRTC_GL_4BPP},
        {26, F::A8R8G8B8},
        {54, F::ETC1_RGB_4BPP},
        {16, F::R4G4B4A4},
    };
    for (const Legacy& c : legacy) {
        img::ImageReader reader(streamOf(legacyPvr(c.flags, 8, 8, 2, {})), io::FILEFORMAT_PVR);
        EXPECT_EQ(reader.getSurfaceFormat(), c.format) << c.flags;
        EXPECT_EQ(reader.getMipLevelCount(), 3u);
    }
    EXPECT_EQ(failureOf(legacyPvr(99, 8, 8, 0, {}), io::FILEFORMAT_PVR),
              "Unsupported surface format 99 while reading PVR texture: test.img");

    // Legacy 2x1 "B8G8R8" with a mip level below it.
    Bytes file = legacyPvr(21, 2, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    img::ImageReader reader(streamOf(file), io::FILEFORMAT_PVR);
    Bytes top, below;
    reader.readSurface(top, F::B8G8R8);
    // Reading the top level has moved the reader on, so the width is now that of the level below.
    EXPECT_EQ(reader.getWidth(), 1u);
    reader.readSurface(below, F::A8R8G8B8);
    EXPECT_EQ(top, (Bytes{1, 2, 3, 4, 5, 6}));
    // The last three bytes, 7, 8, 9, are this level's only pixel. Red comes first in B8G8R8 and
    // third in A8R8G8B8, so the bytes turn round and alpha is added.
    EXPECT_EQ(below, (Bytes{9, 8, 7, 0xFF}));
    expectCorruptionsSafe(file, io::FILEFORMAT_PVR, 4);
}

TEST(ImageReaderTest, HeaderFieldMutationsAreSafe) {
    Bmp b8;
    b8.bits = 8;
    b8.width = 3;
    b8.height = -2;
    b8.colorsUsed = 2;
    b8.palette.assign(8, 0x40);
    b8.pixels.assign(8, 1);
    // The copied pixels still fit: 3 pixels of 4 bits take 2 bytes, padded to 4, so two rows need
    // the same 8 bytes as before.
    Bmp b4 = b8;
    b4.bits = 4;
    b4.height = 2;
    // Both headers are covered: 54 bytes for the 40-byte info header, 26 for OS/2.
    for (const Bmp& bmp : {bmp24(), b8, b4, os2Bmp()})
        expectHeaderMutationsSafe(bmp.build(), io::FILEFORMAT_BMP, 14 + bmp.infoSize);

    Tga plain;
    plain.data.assign(12, 7);
    Tga rle;
    rle.imageType = 10;
    // 0x81 repeats one pixel twice for the first row; 0x01 brings two separate pixels for the
    // second.
    rle.data = {0x81, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9};
    Tga mapped;
    mapped.mapType = 1;
    mapped.imageType = 1;
    mapped.mapLength = 2;
    mapped.mapBits = 32;
    mapped.depth = 8;
    mapped.map.assign(8, 0x20);
    mapped.data = {1, 0, 0, 1};
    for (const Tga& tga : {plain, rle, mapped})
        expectHeaderMutationsSafe(tga.build(), io::FILEFORMAT_TGA, 18);

    Pvr3 dxt;
    dxt.order = 7;
    dxt.width = 8;
    dxt.height = 4;
    dxt.mips = 2;
    // The 8x4 level has two blocks of 8 bytes and the 4x2 level below it one, 24 in all. ETC1 has
    // blocks of the same size, so its copy can keep the data.
    dxt.data.assign(24, 0x5A);
    Pvr3 etc = dxt;
    etc.order = 6;
    Pvr3 pvrtc = dxt;
    pvrtc.order = 1;
    pvrtc.data.assign(64, 0x3C);
    Pvr3 rgba;
    rgba.order = 'r' | 'g' << 8 | 'b' << 16 | 'a' << 24;
    rgba.rates = 0x08080808;
    rgba.width = 2;
    rgba.height = 2;
    rgba.data.assign(16, 9);
    for (const Pvr3& pvr : {dxt, etc, pvrtc, rgba})
        expectHeaderMutationsSafe(pvr.build(), io::FILEFORMAT_PVR, 52);
    expectHeaderMutationsSafe(legacyPvr(21, 2, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}), io::FILEFORMAT_PVR, 52);
    // Format 25 has 4 bits a pixel, so 8x8 pixels take the 32 bytes given.
    expectHeaderMutationsSafe(legacyPvr(25, 8, 8, 0, Bytes(32, 0x11)), io::FILEFORMAT_PVR, 52);
}
