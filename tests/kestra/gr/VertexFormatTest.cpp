/*
 * Checks the arithmetic of vertex layouts and the packing of single vertex components. The
 * VertexFormat tests fill slots of a format and compare its size, equality and stored component
 * formats. The component tests write floats with encodeComponent, read them back with
 * decodeComponent and compare the outcome with values worked out by hand. convertComponents is
 * then run over small arrays, once for each way it can move data. The tests share no state and
 * need no graphics context.
 */
#include "gr/VertexFormat.h"
#include "gr/VertexComponentFormat.h"
#include "gr/VertexDataType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace gr;

TEST(VertexFormatTest, SizesFollowTheAlignments) {
    VertexFormat f;
    f.setPosition(VCF_FLOAT3);
    f.addTexCoord(VCF_FLOAT2);
    // The sizes 12 and 8 are multiples of 4 already, so this alignment adds nothing and the vertex
    // stays at 20 bytes. The vertex alignment of 16 then rounds 20 up to 32.
    f.setComponentAlignment(4);
    EXPECT_EQ(f.getVertexSize(), 20);
    f.setVertexAlignment(16);
    EXPECT_EQ(f.getVertexSize(), 32);

    VertexFormat g;
    g.setPosition(VCF_HALF3); // 6 bytes
    g.setDiffuse(VCF_BYTE3);  // 3 bytes
    EXPECT_EQ(g.getVertexSize(), 9);
    // Padding 6 to 8 and 3 to 4 gives the 12 bytes expected next.
    g.setComponentAlignment(4);
    EXPECT_EQ(g.getVertexSize(), 12);
    // Alignments are not part of equality.
    VertexFormat h = g;
    h.setComponentAlignment(1);
    h.setVertexAlignment(8);
    EXPECT_TRUE(h == g);
    h.setDiffuse(VCF_BYTE4);
    EXPECT_FALSE(h == g);
}

TEST(VertexFormatTest, TexCoordsFillFourLayersThenStop) {
    VertexFormat f;
    const int formats[] = {VCF_FLOAT2, VCF_HALF2, VCF_SHORT2, VCF_FLOAT3};
    for (int layer : formats)
        f.addTexCoord(layer);
    VertexFormat full = f;
    // With four layers taken, a fifth call must leave the format as it was, neither replacing a
    // layer nor spilling into another slot.
    f.addTexCoord(VCF_FLOAT4);
    EXPECT_TRUE(f == full);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f.getFormat(DT_TEX0 + i), formats[i]);
    EXPECT_EQ(f.getFormat(DT_TANGENT), 0);
    EXPECT_EQ(f.getFormat(DT_POSITION), 0);
}

TEST(VertexFormatTest, EveryComponentFormatIsKept) {
    // A format with a single component and default alignments has no padding, so its size must
    // equal that of the component. VCF_NONE is included and has to count as an empty slot.
    for (int format = VCF_NONE; format < VCF_END; ++format) {
        VertexFormat f;
        f.setFormat(DT_SPECULAR, format);
        EXPECT_EQ(f.getFormat(DT_SPECULAR), format);
        EXPECT_EQ(f.getVertexSize(), getComponentSize(format));
    }
    EXPECT_EQ(getComponentSize(VCF_END), 0);
    EXPECT_EQ(getComponentSize(18), 0);
    EXPECT_EQ(getComponentCount(99), 0);
    // Four components share two bytes here, so the size cannot be worked out as count times a
    // whole number of bytes.
    EXPECT_EQ(getComponentSize(VCF_PACKED5551), 2);
    EXPECT_EQ(getComponentCount(VCF_PACKED5551), 4);
}

TEST(VertexComponentTest, IntegersTruncateAndWrapWithoutClamping) {
    const float in[4] = {10, -3.7f, 300, 0.5f};
    uint8_t bytes[4];
    encodeComponent(VCF_BYTE4, bytes, in);
    // 10 is 0x0a, -3.7 truncates to -3 or 0xfd, 300 - 256 = 44 is 0x2c, and 0.5 truncates to 0.
    EXPECT_EQ(std::memcmp(bytes, "\x0a\xfd\x2c\x00", 4), 0);
    float out[4];
    decodeComponent(VCF_BYTE4, bytes, out);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], -3);
    EXPECT_EQ(out[2], 44);
    EXPECT_EQ(out[3], 0);

    // 70000.9 truncates to 70000 and wraps to 70000 - 65536 = 4464. NaN has no integer value and
    // is stored as 0.
    const float wide[4] = {70000.9f, -1, std::numeric_limits<float>::quiet_NaN(), 1e30f};
    uint8_t shorts[8];
    encodeComponent(VCF_SHORT4, shorts, wide);
    decodeComponent(VCF_SHORT4, shorts, out);
    EXPECT_EQ(out[0], 4464);
    EXPECT_EQ(out[1], -1);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0); // 1e30 is a multiple of 2^16

    // Components a format lacks read as 0.
    const float two[4] = {5, 6, 7, 8};
    uint8_t pair[2];
    encodeComponent(VCF_BYTE2, pair, two);
    decodeComponent(VCF_BYTE2, pair, out);
    EXPECT_EQ(out[1], 6);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);
}

TEST(VertexComponentTest, Packed5551) {
    // The first three components keep five bits: 31.9 truncates to 31 and 33 wraps to 33 - 32 = 1.
    // The last has one bit, which 0.25 sets although truncation would give 0.
    const float in[4] = {31.9f, 33, 7, 0.25f};
    uint8_t packed[2];
    encodeComponent(VCF_PACKED5551, packed, in);
    float out[4];
    decodeComponent(VCF_PACKED5551, packed, out);
    EXPECT_EQ(out[0], 31);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 7);
    EXPECT_EQ(out[3], 1);
}

TEST(VertexComponentTest, HalfRoundsToNearest) {
    struct Case {
        float value;
        uint16_t half;
    };
    // 65504 is the largest finite half. The next step would be 65536, so 65519 still rounds down
    // while the midpoint 65520 becomes infinity. Values too small for a half become zero but keep
    // their sign.
    const Case cases[] = {
        {0.3f, 0x34CD},
        {1e6f, 0x7C00},
        {-1e6f, 0xFC00},
        {65504.0f, 0x7BFF},
        {65519.0f, 0x7BFF},
        {65520.0f, 0x7C00},
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {-0.0f, 0x8000},
        {std::ldexp(1.0f, -24), 0x0001},
        {1e-9f, 0x0000},
        {-1e-9f, 0x8000},
        {6.1035156e-5f, 0x0400},
        {std::ldexp(1.0f, -25), 0x0001}, // exactly half the smallest subnormal: away from zero
        {1.00048828125f, 0x3C01},        // halfway between 1 and the next half
        {std::numeric_limits<float>::infinity(), 0x7C00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(floatToHalf(c.value), c.half) << c.value;
    EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(std::numeric_limits<float>::quiet_NaN()))));
}

TEST(VertexComponentTest, EveryHalfSurvivesARoundTrip) {
    for (uint32_t h = 0; h < 0x10000; ++h) {
        const float f = halfToFloat(static_cast<uint16_t>(h));
        // NaN compares unequal to itself and its payload may change, so only the all-ones exponent
        // is checked. Infinities are not NaN and take the exact comparison below.
        if (std::isnan(f)) {
            EXPECT_EQ(h & 0x7C00, 0x7C00u);
            continue;
        }
        ASSERT_EQ(floatToHalf(f), h) << std::hex << h;
    }
    EXPECT_EQ(halfToFloat(0x0001), std::ldexp(1.0f, -24));
    // The exponent field 13 means 2^-2 and the mantissa is 341, so the value is (1 + 341/1024) /
    // 4.
    EXPECT_EQ(halfToFloat(0x3555), 0.333251953125f);
}

TEST(VertexComponentTest, ConvertCopiesOrConverts) {
    const float src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Equal formats and packed strides: one block.
    float same[8] = {};
    convertComponents(reinterpret_cast<uint8_t*>(same), 8, VCF_FLOAT2, reinterpret_cast<const uint8_t*>(src),
                      8, VCF_FLOAT2, 4);
    EXPECT_EQ(std::memcmp(same, src, sizeof src), 0);
    // Equal formats with a wider destination stride: element by element.
    float spread[12] = {};
    // A stride of 12 bytes is three floats, so the second element starts at index 3. Index 5 lies
    // in the gap between elements and must keep its initial 0.
    convertComponents(reinterpret_cast<uint8_t*>(spread), 12, VCF_FLOAT2,
                      reinterpret_cast<const uint8_t*>(src), 8, VCF_FLOAT2, 4);
    EXPECT_EQ(spread[3], 3);
    EXPECT_EQ(spread[4], 4);
    EXPECT_EQ(spread[5], 0);
    // Different formats: decoded and encoded.
    uint8_t halves[8];
    // Each source element has four floats but the halves keep two, so 3, 4, 7 and 8 are lost.
    // Converting back fills the missing components with 0.
    convertComponents(halves, 4, VCF_HALF2, reinterpret_cast<const uint8_t*>(src), 16, VCF_FLOAT4, 2);
    float back[8] = {};
    convertComponents(reinterpret_cast<uint8_t*>(back), 16, VCF_FLOAT4, halves, 4, VCF_HALF2, 2);
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[1], 2);
    EXPECT_EQ(back[2], 0);
    EXPECT_EQ(back[4], 5);
    EXPECT_EQ(back[5], 6);
}
