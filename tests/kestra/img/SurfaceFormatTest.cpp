/*
 * Exercises SurfaceFormat by passing small byte arrays through copyPixels and copyRect and
 * comparing the bytes that come out. Single conversions run through a helper with a guard byte,
 * and the half-float helpers are built on it. Two broader tests compare against a second way of
 * getting the answer: paletted destinations against a plain search written here, and direct
 * conversions against the same pixels drawn through a palette. The random data comes from fixed
 * seeds, so a failing combination fails again on the next run.
 */
#include "img/SurfaceFormat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

using F = SurfaceFormat;
using Bytes = std::vector<uint8_t>;

namespace {

// The buffer is one byte longer than the pixels need and filled with 0xCD. The last byte must
// still be 0xCD afterwards, which catches a conversion that runs over by a byte; it is then
// dropped so that callers compare pixels alone. No palette is given for either side, so paletted
// formats run without one here.
Bytes convert(F dst, F src, const Bytes& in, size_t count = 1) {
    Bytes out(dst.getImageSize(unsigned(count), 1) + 1, 0xCD);
    dst.copyPixels(out.data(), F::UNKNOWN, nullptr, src, in.data(), F::UNKNOWN, nullptr, count);
    EXPECT_EQ(out.back(), 0xCD) << "wrote past the pixels";
    out.pop_back();
    return out;
}

Bytes floatsAsBytes(std::initializer_list<float> values) {
    Bytes b(values.size() * 4);
    std::memcpy(b.data(), values.begin(), b.size());
    return b;
}

// Joins the two output bytes low byte first, so 1.0f arrives as 00 3C and is returned as 0x3C00.
uint16_t toHalf(float f) {
    Bytes out = convert(F::R16F, F::R32F, floatsAsBytes({f}));
    return uint16_t(out[0] | out[1] << 8);
}

// Splits the half low byte first, the mirror of toHalf. The float is copied out with memcpy
// because reading a byte buffer through a float pointer would break the aliasing rules.
float fromHalf(uint16_t h) {
    Bytes in = {uint8_t(h), uint8_t(h >> 8)};
    Bytes out = convert(F::R32F, F::R16F, in);
    float f;
    std::memcpy(&f, out.data(), 4);
    return f;
}

} // namespace

TEST(SurfaceFormatTest, TableEntries) {
    EXPECT_EQ(F().type(), F::UNKNOWN);
    EXPECT_EQ(F(3), F(F::A8R8G8B8));
    EXPECT_FALSE(F(3) == F(6));
    std::set<std::string> names;
    // Two formats sharing a name would fold into one set element and lower the count.
    for (unsigned i = 0; i < F::SURFACEFORMAT_COUNT; ++i)
        names.insert(F(i).toString());
    EXPECT_EQ(names.size(), 44u);
    EXPECT_STREQ(F(F::RGBA_PVRTC_GL_4BPP).toString(), "RGBA_PVRTC_GL_4BPP");
    EXPECT_STREQ(F(43).toString(), "D24S8");
    // The three channels fill only 18 bits, yet a pixel takes 32, which is why converting to this
    // format in MaskConversions yields four bytes.
    EXPECT_EQ(F(F::R6G6B6).bitsPerPixel(), 32u);
    EXPECT_EQ(F(F::A32B32G32R32F).bitsPerPixel(), 128u);
    EXPECT_EQ(F(F::RGB_PVRTC_GL_2BPP).bitsPerPixel(), 2u);
    EXPECT_TRUE(F(F::DXT1).hasAlpha());
    EXPECT_TRUE(F(F::A8).hasAlpha());
    EXPECT_FALSE(F(F::X8R8G8B8).hasAlpha());
    // Alpha must not be inferred from the letters of a name: this float format has an A in it and
    // still answers false.
    EXPECT_FALSE(F(F::A16B16G16R16F).hasAlpha());
}

// Block formats round each side up to whole blocks: DXT1 at 5x5 needs 2x2 blocks of 8 bytes, so
// 32, and DXT5 at 4x1 still takes one full 16-byte block. The PVRTC rows show a minimum size, as
// 4x4 at 4 bits per pixel would be 8 bytes but 32 are expected. P4 at 3x1 has 12 bits and gives 1,
// so half bytes are rounded down.
TEST(SurfaceFormatTest, ImageSizes) {
    struct Case {
        F format;
        unsigned w, h;
        uint64_t size;
    } cases[] = {
        {F::DXT1, 5, 5, 32},
        {F::DXT5, 4, 1, 16},
        {F::DXT3, 8, 8, 64},
        {F::RGBA_PVRTC_GL_2BPP, 8, 8, 32},
        {F::RGB_PVRTC_GL_4BPP, 4, 4, 32},
        {F::ETC1_RGB_4BPP, 2, 2, 8},
        {F::A8R8G8B8, 3, 2, 24},
        {F::P4, 3, 1, 1},
        {F::R8G8B8, 5, 1, 15},
        {F::A32B32G32R32F, 2, 2, 64},
        // Sizes beyond 32 bits are not truncated.
        {F::A32B32G32R32F, 65536, 65536, uint64_t(1) << 36},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.format.getImageSize(c.w, c.h), c.size) << c.format.toString() << " " << c.w << "x" << c.h;
}

// Pixels are stored low byte first, so the A8R8G8B8 bytes 40 80 FF 80 mean blue 0x40, green 0x80,
// red 0xFF and alpha 0x80. Narrowing drops low bits: for R5G6B5 blue becomes 8, green 0x20 and red
// 0x1F, which pack to 0xFC08 and are stored as 08 FC. Widening repeats bits instead of padding
// with zeros, so the 4-bit value 3 becomes 0x33 and a full channel reaches 0xFF.
TEST(SurfaceFormatTest, MaskConversions) {
    struct Case {
        F src;
        Bytes in;
        F dst;
        Bytes out;
    } cases[] = {
        {F::R5G6B5, {0x00, 0xF8}, F::A8R8G8B8, {0x00, 0x00, 0xFF, 0xFF}},
        {F::A8, {0x80}, F::A8R8G8B8, {0xFF, 0xFF, 0xFF, 0x80}},
        {F::A8R8G8B8, {0x40, 0x80, 0xFF, 0x80}, F::L8, {0x40}},
        {F::A8R8G8B8, {0x40, 0x80, 0xFF, 0x80}, F::R5G6B5, {0x08, 0xFC}},
        {F::A8R8G8B8, {0x40, 0x80, 0xFF, 0x80}, F::A8B8G8R8, {0xFF, 0x80, 0x40, 0x80}},
        {F::A8R8G8B8, {0x40, 0x80, 0xFF, 0x80}, F::X8R8G8B8, {0x40, 0x80, 0xFF, 0xFF}},
        {F::A8R8G8B8, {0x40, 0x80, 0xFF, 0x80}, F::A8L8, {0x40, 0x80}},
        {F::A8R8G8B8, {0x40, 0x80, 0xFF, 0x80}, F::R4G4B4A4, {0x48, 0xF8}},
        {F::A8R8G8B8, {0x40, 0x80, 0xFF, 0x80}, F::R6G6B6, {0x10, 0xF8, 0xFF, 0xFF}},
        {F::A8R8G8B8, {0x40, 0x80, 0xFF, 0x80}, F::B8G8R8, {0xFF, 0x80, 0x40}},
        {F::A8R8G8B8, {0x40, 0x80, 0xFF, 0x80}, F::P8, {0xFF}},
        {F::X8R8G8B8, {1, 2, 3, 4}, F::X8R8G8B8, {1, 2, 3, 4}},
        {F::A1R5G5B5, {0x00, 0xFC}, F::A8R8G8B8, {0x00, 0x00, 0xFF, 0xFF}},
        {F::R3G3B2, {0xE0}, F::A8R8G8B8, {0x00, 0x00, 0xFF, 0xFF}},
        {F::R3G2B3, {0x07}, F::A8R8G8B8, {0xFF, 0x00, 0x00, 0xFF}},
        {F::A8L8, {0x10, 0x20}, F::A8R8G8B8, {0x10, 0x10, 0x10, 0x20}},
        {F::R5G5B5A1, {0x01, 0x00}, F::A8R8G8B8, {0x00, 0x00, 0x00, 0xFF}},
        {F::A4B4G4R4, {0x21, 0xF3}, F::A8R8G8B8, {0x33, 0x22, 0x11, 0xFF}},
        // A paletted source without a palette has no channels and comes out white.
        {F::P8, {0x05}, F::A8R8G8B8, {0xFF, 0xFF, 0xFF, 0xFF}},
        {F::A32B32G32R32F, floatsAsBytes({1.5f, -0.2f, 0.5f, 1.0f}), F::A8B8G8R8, {0xFF, 0x00, 0x7F, 0xFF}},
        {F::R32F, floatsAsBytes({std::numeric_limits<float>::quiet_NaN()}), F::A8R8G8B8, {0, 0, 0, 0xFF}},
    };
    // Float rows clamp to the range 0 to 1 and then truncate: 1.5 gives 0xFF, -0.2 gives 0, and
    // 0.5 * 255 = 127.5 gives 0x7F. NaN is expected as 0.
    for (const Case& c : cases)
        EXPECT_EQ(convert(c.dst, c.src, c.in), c.out) << c.src.toString() << " -> " << c.dst.toString();
}

TEST(SurfaceFormatTest, EightBitToHalfAndBack) {
    Bytes out = convert(F::A16B16G16R16F, F::B8G8R8, {0x10, 0x20, 0x30});
    ASSERT_EQ(out.size(), 8u);
    Bytes back = convert(F::A32B32G32R32F, F::A16B16G16R16F, out);
    float f[4];
    std::memcpy(f, back.data(), 16);
    // Half values near 0.19 lie 1/8192 apart, so rounding to the nearest moves a component by at
    // most about 0.00006. The tolerance leaves room for that and little more.
    EXPECT_NEAR(f[0], 16 / 255.0f, 1e-4);
    EXPECT_NEAR(f[1], 32 / 255.0f, 1e-4);
    EXPECT_NEAR(f[2], 48 / 255.0f, 1e-4);
    // B8G8R8 carries no alpha, and after the trip through half floats the fourth component is 0.
    // The R32F source below behaves differently and yields 1.
    EXPECT_EQ(f[3], 0.0f);

    // Components a float source lacks read as 0, alpha as 1.
    back = convert(F::A32B32G32R32F, F::R32F, floatsAsBytes({0.25f}));
    std::memcpy(f, back.data(), 16);
    EXPECT_EQ(f[0], 0.25f);
    EXPECT_EQ(f[1], 0.0f);
    EXPECT_EQ(f[2], 0.0f);
    EXPECT_EQ(f[3], 1.0f);
}

// A half has 10 stored mantissa bits, so the step above 1.0 is 1/1024 and 1 + 1/2048 falls exactly
// between two values. Below the normal range values count in steps of 2^-24: 2^-15 is 512 such
// steps, hence 0x0200.
TEST(SurfaceFormatTest, HalfPrecision) {
    EXPECT_EQ(toHalf(1.0f), 0x3C00);
    EXPECT_EQ(toHalf(-2.0f), 0xC000);
    EXPECT_EQ(toHalf(1.0f + 1.0f / 2048), 0x3C01); // tie rounds away from zero
    EXPECT_EQ(toHalf(65504.0f), 0x7BFF);
    EXPECT_EQ(toHalf(65520.0f), 0x7C00); // rounds up into infinity
    EXPECT_EQ(toHalf(1.0e6f), 0x7C00);
    EXPECT_EQ(toHalf(-std::numeric_limits<float>::infinity()), 0xFC00);
    EXPECT_EQ(toHalf(std::ldexp(1.0f, -24)), 0x0001);
    EXPECT_EQ(toHalf(std::ldexp(1.0f, -15)), 0x0200);
    // Far less than half of the smallest step, so it becomes zero, and the sign goes too: negative
    // zero would be 0x8000.
    EXPECT_EQ(toHalf(-1.0e-9f), 0x0000);
    EXPECT_EQ(toHalf(std::bit_cast<float>(0x7FC00000u)), 0x7E00);
    // The single set mantissa bit would be shifted out when narrowing, leaving 0x7C00, which is
    // infinity. The expected 0x7C01 keeps the mantissa nonzero.
    EXPECT_EQ(toHalf(std::bit_cast<float>(0x7F800001u)), 0x7C01); // a NaN stays a NaN

    EXPECT_EQ(fromHalf(0x3C00), 1.0f);
    EXPECT_EQ(fromHalf(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(fromHalf(0x03FF), std::ldexp(1023.0f, -24));
    EXPECT_EQ(fromHalf(0x7C00), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(fromHalf(0x7E00)));
    // Negative zero compares equal to 0.0f, so only the sign bit can show that it survived.
    EXPECT_TRUE(std::signbit(fromHalf(0x8000)));
}

TEST(SurfaceFormatTest, PalettedDestinationFindsNearestEntry) {
    std::vector<uint32_t> palette(256, 0xFF000000); // A8R8G8B8 black
    // Entries 5 and 7 are equal on purpose: the search has to settle on the lower index.
    palette[5] = 0xFF102030;
    palette[7] = 0xFF102030;
    palette[9] = 0xFF800000;
    palette[12] = 0xFF800040;
    auto index = [&](uint32_t argb) {
        uint8_t out = 0;
        F(F::P8).copyPixels(&out, F::A8R8G8B8, palette.data(), F::A8R8G8B8, &argb, F::UNKNOWN, nullptr, 1);
        return out;
    };
    EXPECT_EQ(index(0xFF102030), 5);
    EXPECT_EQ(index(0xFF800020), 9); // 9 and 12 are equally near: the first wins
    EXPECT_EQ(index(0xFF000001), 0);

    // P4 packs the first pixel into the high nibble, leaving nothing else touched.
    uint32_t pixels[3] = {0xFF102030, 0xFF000000, 0xFF804000};
    uint8_t out[2] = {0xAA, 0xAA};
    F(F::P4).copyPixels(out, F::A8R8G8B8, palette.data(), F::A8R8G8B8, pixels, F::UNKNOWN, nullptr, 3);
    EXPECT_EQ(out[0], 0x50);
    // The third pixel differs from entry 9 by 64 in green alone, while entry 12 is off by 64 in
    // blue as well, so 9 goes into the high nibble. The low nibble keeps the A of the 0xAA fill
    // because there is no fourth pixel.
    EXPECT_EQ(out[1], 0x9A);
}

// The nearest entry as a plain search of every entry finds it: least squared distance over the
// palette's channels (a channel the source lacks counts as 0), the lowest index among equals.
uint8_t nearestByFullSearch(const uint32_t (&masks)[4], unsigned entryBytes, const Bytes& palette,
                            unsigned entries, const uint32_t (&want)[4]) {
    uint32_t best = ~0u, bestIndex = 0;
    for (unsigned e = 0; e < entries; ++e) {
        uint32_t entry = 0;
        for (unsigned b = 0; b < entryBytes; ++b)
            entry |= uint32_t(palette[e * entryBytes + b]) << (8 * b);
        uint32_t distance = 0;
        for (int i = 0; i < 4; ++i) {
            // A channel missing from the palette must be skipped before the shift below:
            // countr_zero of 0 is 32, and shifting a 32-bit value by 32 is undefined.
            if (!masks[i]) continue;
            // Scales the channel to 8 bits by shifting alone. A full 5-bit channel therefore
            // counts as 0xF8, not as the 0xFF that MaskConversions expects of a converted pixel,
            // and this difference can decide which entry is nearest.
            const int have =
                int(((entry & masks[i]) >> std::countr_zero(masks[i])) << (8 - std::popcount(masks[i])));
            distance += uint32_t((have - int(want[i])) * (have - int(want[i])));
        }
        // The strict comparison keeps the first of several equal entries. Distances stay at or
        // below 4 * 255 * 255 = 260100, so entry 0 beats the starting value.
        if (distance < best) {
            best = distance;
            bestIndex = e;
        }
    }
    return uint8_t(bestIndex);
}

TEST(SurfaceFormatTest, PalettedDestinationMatchesFullSearch) {
    struct Palette {
        F format;
        // The order has to match the array of wanted channels built for each pixel below, since
        // the search pairs them by position.
        uint32_t masks[4]; // red, green, blue, alpha
        unsigned bytes;
    };
    const Palette palettes[] = {
        {F::A8R8G8B8, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, 4},
        {F::X8B8G8R8, {0x000000FF, 0x0000FF00, 0x00FF0000, 0}, 4},
        {F::R5G6B5, {0xF800, 0x07E0, 0x001F, 0}, 2},
        {F::B8G8R8, {0x000000FF, 0x0000FF00, 0x00FF0000, 0}, 3},
        {F::A8, {0, 0, 0, 0xFF}, 1},
    };
    std::mt19937 random(11);
    const unsigned width = 61, height = 11;
    for (const Palette& pal : palettes) {
        for (F dst : {F(F::P8), F(F::P4)}) {
            // A P4 index can reach only 16 entries, so the search is limited to those although the
            // palette buffer holds 256.
            const unsigned entries = dst == F::P8 ? 256 : 16;
            // Spread, clustered and repeated entries.
            for (int shape = 0; shape < 3; ++shape) {
                Bytes palette(256 * pal.bytes);
                // Shape 0 uses the whole byte range, shape 1 stays within 0x70 to 0x8F so that
                // many entries lie close together, and shape 2 picks from 0, 85, 170 and 255. The
                // last gives the A8 palette at most four different entries, which tests the choice
                // among equals.
                for (uint8_t& b : palette)
                    b = uint8_t(shape == 0   ? random()
                                : shape == 1 ? 0x70 + random() % 32
                                             : (random() % 4) * 85);
                // ARGB sources: random colours, long runs of one colour and the palette's own entries.
                std::vector<uint32_t> pixels(size_t(width) * height);
                // Every fifth pixel, apart from the very first, copies its predecessor; the others
                // are drawn at random.
                for (size_t i = 0; i < pixels.size(); ++i)
                    pixels[i] = i % 5 == 0 && i ? pixels[i - 1] : uint32_t(random());
                for (F src : {F(F::A8R8G8B8), F(F::X8R8G8B8)}) {
                    // The extra byte is needed for P4: 61 pixels count as 30 bytes because the
                    // half byte is rounded down, yet the last pixel of a row sits in byte 30. For
                    // P8 it is plain row padding.
                    const size_t pitch = dst.getImageSize(width, 1) + 1;
                    Bytes out(pitch * height, 0);
                    dst.copyRect(out.data(), pitch, pal.format, palette.data(), src, pixels.data(), width * 4,
                                 F::UNKNOWN, nullptr, width, height);
                    for (unsigned y = 0; y < height; ++y) {
                        for (unsigned x = 0; x < width; ++x) {
                            const uint32_t c = pixels[size_t(y) * width + x];
                            // X8R8G8B8 pixels also have random bits in their top byte. They must
                            // not count as alpha, so the wanted alpha is 0 for that source.
                            const uint32_t want[4] = {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF,
                                                      src == F::A8R8G8B8 ? c >> 24 : 0};
                            const uint8_t byte = out[y * pitch + (dst == F::P8 ? x : x / 2)];
                            const uint8_t index = dst == F::P8 ? byte : x % 2 ? byte & 15 : byte >> 4;
                            ASSERT_EQ(index,
                                      nearestByFullSearch(pal.masks, pal.bytes, palette, entries, want))
                                << pal.format.toString() << " into " << dst.toString() << ", shape " << shape
                                << ", pixel " << x << "," << y;
                        }
                    }
                }
                // The same palette buffer with other contents gives the new contents' entries.
                std::fill(palette.begin(), palette.end(), 0);
                // Sets the first byte of entry 1, the only entry that is not all zeros, so white
                // is nearer to it than to the rest in each tested format. The buffer address is
                // unchanged, so a result remembered by address alone would be wrong here.
                palette[pal.bytes] = 0xFF;
                uint8_t index = 0xEE;
                const uint32_t white = 0xFFFFFFFF;
                F(F::P8).copyPixels(&index, pal.format, palette.data(), F::A8R8G8B8, &white, F::UNKNOWN,
                                    nullptr, 1);
                EXPECT_EQ(index, 1) << pal.format.toString();
            }
        }
    }
}

TEST(SurfaceFormatTest, PalettedSource) {
    const uint32_t palette[16] = {0xFF000000, 0xFF112233, 0x80445566};
    // The high nibble is the first pixel, so 0x12 reads entry 1 and then entry 2.
    const uint8_t p4 = 0x12;
    uint32_t out[2] = {};
    F(F::A8R8G8B8).copyPixels(out, F::UNKNOWN, nullptr, F::P4, &p4, F::A8R8G8B8, palette, 2);
    EXPECT_EQ(out[0], palette[1]);
    EXPECT_EQ(out[1], palette[2]);

    // A 3-byte palette format.
    const uint8_t rgbPalette[] = {0, 0, 0, 0x10, 0x20, 0x30};
    // Index 1 starts at byte 3 of the palette. Its bytes 10 20 30 are red, green and blue in that
    // order, and the alpha the palette lacks comes out as 0xFF.
    const uint8_t p8 = 1;
    uint32_t argb = 0;
    F(F::A8R8G8B8).copyPixels(&argb, F::UNKNOWN, nullptr, F::P8, &p8, F::B8G8R8, rgbPalette, 1);
    EXPECT_EQ(argb, 0xFF102030u);
}

TEST(SurfaceFormatTest, CopyRectHonoursPitches) {
    // 2x2 R5G6B5 with two bytes of padding per source row, into A8R8G8B8 rows of 12 bytes.
    const uint8_t src[] = {0x00, 0xF8, 0xE0, 0x07, 0xEE, 0xEE, 0x1F, 0x00, 0xFF, 0xFF, 0xEE, 0xEE};
    // Each 12-byte row is two pixels and one spare word. The spare words, dst[2] and dst[5], must
    // keep their fill.
    uint32_t dst[6];
    std::fill(std::begin(dst), std::end(dst), 0x12345678u);
    F(F::A8R8G8B8).copyRect(dst, 12, F::UNKNOWN, nullptr, F::R5G6B5, src, 6, F::UNKNOWN, nullptr, 2, 2);
    EXPECT_EQ(dst[0], 0xFFFF0000u);
    EXPECT_EQ(dst[1], 0xFF00FF00u);
    EXPECT_EQ(dst[2], 0x12345678u);
    EXPECT_EQ(dst[3], 0xFF0000FFu);
    EXPECT_EQ(dst[4], 0xFFFFFFFFu);
    EXPECT_EQ(dst[5], 0x12345678u);

    // Nothing converts into a compressed format.
    uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A 4x4 source with a pitch of 16 would span 64 bytes while dst holds 24, so the call has to
    // return before it reads a pixel.
    F(F::DXT1).copyRect(block, 8, F::UNKNOWN, nullptr, F::A8R8G8B8, dst, 16, F::UNKNOWN, nullptr, 4, 4);
    EXPECT_EQ(block[0], 1);
}

TEST(SurfaceFormatTest, DirectConversionsMatchPalettedPixels) {
    // A "P8" surface converts pixel by pixel through its palette. Each mask pair, converted directly
    // from a surface holding the palette's entries, must give the same bytes: odd widths, padded rows.
    struct Shape {
        // The last shape has exactly 256 pixels and so passes every palette entry once.
        unsigned width, height, padding;
    } shapes[] = {{1, 1, 0}, {7, 3, 5}, {37, 4, 3}, {64, 2, 0}, {256, 1, 0}};
    std::mt19937 random(7);
    // Walks the enum by number, which works only while the formats between these two stay
    // contiguous. P4 and P8 are skipped because they hold indexes, not channel masks.
    for (unsigned s = F::R8G8B8; s <= F::A8R3G2B3; ++s) {
        if (s == F::P4 || s == F::P8) continue;
        const F src(s);
        const unsigned srcBytes = src.bitsPerPixel() / 8;
        // Random entries, plus all zeros and all ones for the extremes of every channel.
        Bytes palette(256 * srcBytes);
        for (uint8_t& b : palette)
            b = uint8_t(random());
        // Entries 0 and 1 are overwritten after the random fill, and since pixel n uses entry n,
        // every shape begins with the all-zero entry.
        std::fill(palette.begin(), palette.begin() + srcBytes, 0x00);
        std::fill(palette.begin() + srcBytes, palette.begin() + 2 * srcBytes, 0xFF);
        for (unsigned d = F::R8G8B8; d <= F::A8R3G2B3; ++d) {
            // Equal formats are left out because such a copy can keep bits that a conversion
            // rewrites: MaskConversions expects X8R8G8B8 to itself to preserve the fourth byte,
            // but A8R8G8B8 to X8R8G8B8 to set it to 0xFF.
            if (d == F::P4 || d == F::P8 || d == s) continue;
            const F dst(d);
            const unsigned dstBytes = dst.bitsPerPixel() / 8;
            for (const Shape& shape : shapes) {
                const size_t indexPitch = shape.width + shape.padding;
                const size_t srcPitch = shape.width * srcBytes + shape.padding;
                const size_t dstPitch = shape.width * dstBytes + shape.padding;
                Bytes indexes(indexPitch * shape.height), pixels(srcPitch * shape.height, 0xEE);
                for (unsigned y = 0; y < shape.height; ++y)
                    for (unsigned x = 0; x < shape.width; ++x) {
                        const uint8_t i = uint8_t(y * shape.width + x < 256 ? y * shape.width + x : random());
                        indexes[y * indexPitch + x] = i;
                        std::memcpy(&pixels[y * srcPitch + x * srcBytes], &palette[i * srcBytes], srcBytes);
                    }
                // Both buffers start with the same fill and are compared whole, so a write into
                // the row padding by just one of the two paths shows up as well.
                Bytes expected(dstPitch * shape.height, 0xCD), actual(expected);
                dst.copyRect(expected.data(), dstPitch, F::UNKNOWN, nullptr, F::P8, indexes.data(),
                             indexPitch, src, palette.data(), shape.width, shape.height);
                dst.copyRect(actual.data(), dstPitch, F::UNKNOWN, nullptr, src, pixels.data(), srcPitch,
                             F::UNKNOWN, nullptr, shape.width, shape.height);
                EXPECT_EQ(actual, expected)
                    << src.toString() << " -> " << dst.toString() << " " << shape.width << "x" << shape.height
                    << " padding " << shape.padding;
            }
        }
    }
}
