#include "img/SurfaceFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using F = SurfaceFormat;
using Bytes = std::vector<uint8_t>;

namespace {

// Decodes a compressed surface into "A8B8G8R8" (bytes R, G, B, A).
Bytes decode(F format, const Bytes& data, unsigned width, unsigned height, size_t srcPitch = 0) {
    EXPECT_EQ(data.size(), format.getImageSize(width, height));
    if (!srcPitch) srcPitch = format.getImageSize(width, 1);
    Bytes out(size_t(width) * height * 4, 0xCD);
    F(F::A8B8G8R8)
        .copyRect(out.data(), width * 4, F::UNKNOWN, nullptr, format, data.data(), srcPitch, F::UNKNOWN,
                  nullptr, width, height);
    return out;
}

Bytes rgbaAt(const Bytes& image, unsigned width, unsigned x, unsigned y) {
    const uint8_t* p = image.data() + (size_t(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// A PVRTC surface whose every block word is the same.
Bytes pvrtcSurface(F format, unsigned w, unsigned h, uint32_t modulation, uint32_t colours) {
    Bytes data(format.getImageSize(w, h));
    for (size_t at = 0; at < data.size(); at += 8) {
        put32(data, at, modulation);
        put32(data, at + 4, colours);
    }
    return data;
}

constexpr uint32_t BLACK_TO_WHITE = 0xFFFF8000; // colour A opaque black, colour B opaque white

} // namespace

TEST(SurfaceDecodersTest, Dxt1Colours) {
    // c0 = F800 (red), c1 = 001F (blue), every index 2: two thirds red, one third blue.
    Bytes out = decode(F::DXT1, {0x00, 0xF8, 0x1F, 0x00, 0xAA, 0xAA, 0xAA, 0xAA}, 4, 4);
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 4; ++x)
            EXPECT_EQ(rgbaAt(out, 4, x, y), (Bytes{170, 0, 85, 255}));

    // c0 == c1 selects the three-colour mode: index 3 is transparent black, index 2 the average.
    out = decode(F::DXT1, {0x00, 0xF8, 0x00, 0xF8, 0x0E, 0x00, 0x00, 0x00}, 4, 4);
    EXPECT_EQ(rgbaAt(out, 4, 0, 0), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(rgbaAt(out, 4, 1, 0), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(rgbaAt(out, 4, 0, 1), (Bytes{255, 0, 0, 255}));
}

TEST(SurfaceDecodersTest, Dxt1UsesSourcePitchAndPartialBlocks) {
    // 5x5 pixels: 2x2 blocks, rows of blocks 24 bytes apart (8 bytes of padding).
    Bytes data(48, 0);
    const uint8_t red[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    const uint8_t green[8] = {0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0};
    std::memcpy(&data[0], red, 8);
    std::memcpy(&data[8], green, 8);
    std::memcpy(&data[24], green, 8);
    std::memcpy(&data[32], red, 8);
    Bytes out(5 * 5 * 4);
    F(F::A8B8G8R8)
        .copyRect(out.data(), 20, F::UNKNOWN, nullptr, F::DXT1, data.data(), 24, F::UNKNOWN, nullptr, 5, 5);
    EXPECT_EQ(rgbaAt(out, 5, 3, 3), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(rgbaAt(out, 5, 4, 0), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(rgbaAt(out, 5, 0, 4), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(rgbaAt(out, 5, 4, 4), (Bytes{255, 0, 0, 255}));
}

TEST(SurfaceDecodersTest, Dxt3AndDxt5Alpha) {
    // DXT3: 4-bit alpha times 17; the colour block's three-colour mode does not make the pixel transparent.
    Bytes dxt3(16, 0);
    dxt3[0] = 0x08;
    dxt3[1] = 0xF0; // pixel 0 alpha 8, pixel 3 alpha 15
    dxt3[8] = 0x1F; // c0 = c1 = blue
    dxt3[10] = 0x1F;
    dxt3[12] = 0xFF; // row 0: every index 3
    Bytes out = decode(F::DXT3, dxt3, 4, 4);
    EXPECT_EQ(rgbaAt(out, 4, 0, 0), (Bytes{0, 0, 0, 136}));
    EXPECT_EQ(rgbaAt(out, 4, 3, 0), (Bytes{0, 0, 0, 255}));
    EXPECT_EQ(rgbaAt(out, 4, 0, 1), (Bytes{0, 0, 255, 0}));

    // DXT5: pixel 0 index 2, pixel 1 index 6, pixel 2 index 7.
    auto dxt5 = [](uint8_t a0, uint8_t a1) {
        Bytes b(16, 0);
        b[0] = a0;
        b[1] = a1;
        uint64_t bits = 2 | 6 << 3 | 7 << 6;
        for (int i = 0; i < 6; ++i)
            b[2 + i] = uint8_t(bits >> (8 * i));
        return decode(F::DXT5, b, 4, 4);
    };
    out = dxt5(255, 0);
    EXPECT_EQ(out[3], 219);
    EXPECT_EQ(out[7], 73);
    EXPECT_EQ(out[11], 36);
    out = dxt5(0, 255);
    EXPECT_EQ(out[3], 51);
    EXPECT_EQ(out[7], 0);
    EXPECT_EQ(out[11], 255);
    EXPECT_EQ(out[15], 0); // index 0
}

TEST(SurfaceDecodersTest, Pvrtc4Modulation) {
    struct Case {
        uint32_t modulation, colours;
        Bytes pixel;
    } cases[] = {
        {0x00000000, BLACK_TO_WHITE, {0, 0, 0, 255}},
        {0xFFFFFFFF, BLACK_TO_WHITE, {255, 255, 255, 255}},
        {0x55555555, BLACK_TO_WHITE, {95, 95, 95, 255}},        // 3/8
        {0xAAAAAAAA, BLACK_TO_WHITE, {159, 159, 159, 255}},     // 5/8
        {0xAAAAAAAA, BLACK_TO_WHITE | 1, {127, 127, 127, 0}},   // punch-through
        {0x55555555, BLACK_TO_WHITE | 1, {127, 127, 127, 255}}, // 4/8
        {0x12345678, 0xFC00FC00, {255, 0, 0, 255}},             // both colours opaque red
        // Translucent colour A: alpha 7 of 3 bits, red 15 of 4 bits.
        {0x00000000, 0x80007F00, {255, 0, 0, 238}},
    };
    for (F format : {F(F::RGB_PVRTC_GL_4BPP), F(F::RGBA_PVRTC_GL_4BPP)}) {
        for (const Case& c : cases) {
            Bytes out = decode(format, pvrtcSurface(format, 8, 8, c.modulation, c.colours), 8, 8);
            for (unsigned i = 0; i < 64; ++i)
                ASSERT_EQ(rgbaAt(out, 8, i % 8, i / 8), c.pixel)
                    << std::hex << c.modulation << " " << c.colours;
        }
    }
}

TEST(SurfaceDecodersTest, Pvrtc2Modulation) {
    struct Case {
        uint32_t modulation, colours;
        Bytes pixel;
    } cases[] = {
        {0x00000000, BLACK_TO_WHITE, {0, 0, 0, 255}},
        {0xFFFFFFFF, BLACK_TO_WHITE, {255, 255, 255, 255}},
        // Interpolated modes: every stored value 3 (and every stored value 0) fills the block alike.
        {0xFFFFFFFF, BLACK_TO_WHITE | 1, {255, 255, 255, 255}},
        {0x00000000, BLACK_TO_WHITE | 1, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        Bytes out = decode(F::RGBA_PVRTC_GL_2BPP,
                           pvrtcSurface(F::RGBA_PVRTC_GL_2BPP, 16, 8, c.modulation, c.colours), 16, 8);
        for (unsigned i = 0; i < 128; ++i)
            ASSERT_EQ(rgbaAt(out, 16, i % 16, i / 16), c.pixel) << i;
    }

    // Direct mode, one bit per pixel: only pixel (0, 0) of each block takes colour B.
    Bytes out =
        decode(F::RGB_PVRTC_GL_2BPP, pvrtcSurface(F::RGB_PVRTC_GL_2BPP, 16, 8, 1, BLACK_TO_WHITE), 16, 8);
    EXPECT_EQ(rgbaAt(out, 16, 0, 0), (Bytes{255, 255, 255, 255}));
    EXPECT_EQ(rgbaAt(out, 16, 8, 4), (Bytes{255, 255, 255, 255}));
    EXPECT_EQ(rgbaAt(out, 16, 1, 0), (Bytes{0, 0, 0, 255}));

    // H-and-V mode: stored pixel (0, 0) is 3 and every other stored value 0, so its neighbours (1, 0)
    // and (0, 1) average one weight of 8 and three of 0 to 2/8.
    out = decode(F::RGB_PVRTC_GL_2BPP, pvrtcSurface(F::RGB_PVRTC_GL_2BPP, 16, 8, 0x2, BLACK_TO_WHITE | 1), 16,
                 8);
    EXPECT_EQ(rgbaAt(out, 16, 0, 0), (Bytes{255, 255, 255, 255}));
    EXPECT_EQ(rgbaAt(out, 16, 1, 0), (Bytes{63, 63, 63, 255}));
    EXPECT_EQ(rgbaAt(out, 16, 0, 1), (Bytes{63, 63, 63, 255}));
    EXPECT_EQ(rgbaAt(out, 16, 3, 0), (Bytes{0, 0, 0, 255}));
}

TEST(SurfaceDecodersTest, PvrtcBlockOrderAndInterpolation) {
    // 8x8 at 4 bpp: 2x2 blocks in twiddled order (0,0), (0,1), (1,0), (1,1). Colour A of block (0,1) is
    // red, the others black; the modulation keeps colour A everywhere.
    Bytes data = pvrtcSurface(F::RGB_PVRTC_GL_4BPP, 8, 8, 0, 0x80008000);
    put32(data, 8 + 4, 0x8000FC00);
    Bytes out = decode(F::RGB_PVRTC_GL_4BPP, data, 8, 8);
    EXPECT_EQ(rgbaAt(out, 8, 2, 6), (Bytes{255, 0, 0, 255})); // centre of block (0,1)
    EXPECT_EQ(rgbaAt(out, 8, 2, 2), (Bytes{0, 0, 0, 255}));
    EXPECT_EQ(rgbaAt(out, 8, 6, 2), (Bytes{0, 0, 0, 255}));
    EXPECT_EQ(rgbaAt(out, 8, 2, 4), (Bytes{127, 0, 0, 255})); // half way between the centres
    EXPECT_EQ(rgbaAt(out, 8, 2, 0), (Bytes{127, 0, 0, 255})); // wraps around the top edge
}

TEST(SurfaceDecodersTest, SmallPvrtcSurfaceDecodesThroughPaddedImage) {
    // 4x4 at 4 bpp is stored as 8x8: 32 bytes, all of them read.
    Bytes data = pvrtcSurface(F::RGB_PVRTC_GL_4BPP, 4, 4, 0, 0xFC00FC00);
    ASSERT_EQ(data.size(), 32u);
    Bytes out = decode(F::RGB_PVRTC_GL_4BPP, data, 4, 4);
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(rgbaAt(out, 4, i % 4, i / 4), (Bytes{255, 0, 0, 255}));

    data = pvrtcSurface(F::RGBA_PVRTC_GL_2BPP, 3, 2, 0, 0xFC00FC00);
    ASSERT_EQ(data.size(), 32u);
    out = decode(F::RGBA_PVRTC_GL_2BPP, data, 3, 2);
    EXPECT_EQ(rgbaAt(out, 3, 2, 1), (Bytes{255, 0, 0, 255}));
}

TEST(SurfaceDecodersTest, Etc1Blocks) {
    // Individual mode, both halves grey 8 (136) and 4 (68), table 0; flip off (left and right halves).
    // Pixel (0,0) index 0 (+2), (1,0) index 1 (+8), (2,0) index 2 (-2), (3,0) index 3 (-8).
    uint32_t lsb = (1u << 4) | (1u << 12), msb = (1u << 8) | (1u << 12);
    Bytes block = {0x84, 0x84, 0x84, 0x00, uint8_t(msb >> 8), uint8_t(msb), uint8_t(lsb >> 8), uint8_t(lsb)};
    Bytes out = decode(F::ETC1_RGB_4BPP, block, 4, 4);
    EXPECT_EQ(rgbaAt(out, 4, 0, 0), (Bytes{138, 138, 138, 255}));
    EXPECT_EQ(rgbaAt(out, 4, 1, 0), (Bytes{144, 144, 144, 255}));
    EXPECT_EQ(rgbaAt(out, 4, 2, 0), (Bytes{66, 66, 66, 255}));
    EXPECT_EQ(rgbaAt(out, 4, 3, 0), (Bytes{60, 60, 60, 255}));
    EXPECT_EQ(rgbaAt(out, 4, 1, 3), (Bytes{138, 138, 138, 255}));

    // Differential mode with flip: red 31 (255) on top with table 7 (clamped), 31 - 4 = 27 (222) below
    // with table 0.
    block = {0xFC, 0x00, 0x00, uint8_t(7 << 5 | 0 << 2 | 3), 0, 0, 0, 0};
    out = decode(F::ETC1_RGB_4BPP, block, 4, 4);
    EXPECT_EQ(rgbaAt(out, 4, 3, 1), (Bytes{255, 47, 47, 255}));
    EXPECT_EQ(rgbaAt(out, 4, 0, 2), (Bytes{224, 2, 2, 255}));

    // A 2x2 surface is a single block of which the top-left pixels are kept.
    block = {0x84, 0x84, 0x84, 0x00, 0, 0, 0, 0};
    out = decode(F::ETC1_RGB_4BPP, block, 2, 2);
    EXPECT_EQ(out.size(), 16u);
    EXPECT_EQ(rgbaAt(out, 2, 1, 1), (Bytes{138, 138, 138, 255}));
}

TEST(SurfaceDecodersTest, EveryFormatDecodesAlikeIntoEitherByteOrder) {
    std::mt19937 random(7);
    for (unsigned t = F::DXT1; t <= F::ETC1_RGB_4BPP; ++t) {
        F format(t);
        Bytes data(format.getImageSize(16, 8));
        for (uint8_t& b : data)
            b = uint8_t(random());
        size_t pitch = format.getImageSize(16, 1);
        Bytes argb(16 * 8 * 4), abgr(16 * 8 * 4);
        F(F::A8R8G8B8)
            .copyRect(argb.data(), 64, F::UNKNOWN, nullptr, format, data.data(), pitch, F::UNKNOWN, nullptr,
                      16, 8);
        F(F::A8B8G8R8)
            .copyRect(abgr.data(), 64, F::UNKNOWN, nullptr, format, data.data(), pitch, F::UNKNOWN, nullptr,
                      16, 8);
        for (size_t i = 0; i < argb.size(); i += 4) {
            ASSERT_EQ(argb[i], abgr[i + 2]) << format.toString();
            ASSERT_EQ(argb[i + 1], abgr[i + 1]) << format.toString();
            ASSERT_EQ(argb[i + 2], abgr[i]) << format.toString();
            ASSERT_EQ(argb[i + 3], abgr[i + 3]) << format.toString();
        }
    }
}

TEST(SurfaceDecodersTest, DecodesIntoPalettedDestinations) {
    std::vector<uint32_t> palette(256, 0); // entries beyond the fourth are transparent and never nearest
    palette[0] = 0xFF000000;
    palette[1] = 0xFFFF0000;
    palette[2] = 0xFF0000FF;
    palette[3] = 0xFFAA0055;
    // DXT1 with c0 red, c1 blue: pixels 0..3 of row 0 take indexes 0, 1, 2, 3.
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0};
    uint8_t p8[16];
    F(F::P8).copyRect(p8, 4, F::A8R8G8B8, palette.data(), F::DXT1, block, 8, F::UNKNOWN, nullptr, 4, 4);
    EXPECT_EQ(p8[0], 1);
    EXPECT_EQ(p8[1], 2);
    EXPECT_EQ(p8[2], 3);
    EXPECT_EQ(p8[3], 2);
    uint8_t p4[8] = {};
    F(F::P4).copyRect(p4, 2, F::A8R8G8B8, palette.data(), F::DXT1, block, 8, F::UNKNOWN, nullptr, 4, 4);
    EXPECT_EQ(p4[0], 0x12);
    EXPECT_EQ(p4[1], 0x32);
}
