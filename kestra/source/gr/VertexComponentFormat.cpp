/*
 * Describes vertex component formats and converts vertex data between them. A format number
 * indexes a table giving storage kind, byte size and component count, and a number outside it
 * counts as an empty format. Conversion between different formats goes through four floats:
 * decodeComponent() widens the source and encodeComponent() narrows the result, while equal
 * formats are copied byte for byte. Integer values are not normalised, so a byte of 5 decodes to
 * 5.0 and not to a fraction.
 */
#include "gr/VertexComponentFormat.h"

#include <cmath>
#include <cstring>

namespace gr {

namespace {

enum Storage { NONE, FLOAT, SHORT, BYTE, PACKED5551, HALF };

struct FormatInfo {
    Storage storage;
    int size;
    int count;
};

// Rows are found by format number alone, so their order must match the VCF constants, and the last
// row serves VCF_END, which info() accepts.
const FormatInfo FORMATS[] = {
    {NONE, 0, 0}, {FLOAT, 4, 1},      {SHORT, 2, 1}, {BYTE, 1, 1}, {FLOAT, 8, 2},  {SHORT, 4, 2},
    {BYTE, 2, 2}, {FLOAT, 12, 3},     {SHORT, 6, 3}, {BYTE, 3, 3}, {FLOAT, 16, 4}, {SHORT, 8, 4},
    {BYTE, 4, 4}, {PACKED5551, 2, 4}, {HALF, 4, 2},  {HALF, 6, 3}, {HALF, 8, 4},   {NONE, 0, 0},
};

const FormatInfo& info(int format) {
    static const FormatInfo none{NONE, 0, 0};
    return format >= 0 && format <= VCF_END ? FORMATS[format] : none;
}

// The low bits of the value truncated toward zero, taken modulo 2^bits; defined for every float.
uint32_t truncatedLowBits(float value, int bits) {
    // Colours and texture coordinates are nearly always in range already: no reduction to make.
    if (value >= 0 && value < static_cast<float>(1u << bits)) return static_cast<uint32_t>(value);
    // Negative values wrap as in two's complement: with 8 bits, -1.5 truncates to -1 and becomes
    // 255, while 300 becomes 44.
    const double modulus = std::ldexp(1.0, bits);
    double r = std::fmod(std::trunc(static_cast<double>(value)), modulus);
    if (!(r == r)) return 0; // not a number, or an infinity
    if (r < 0) r += modulus;
    return static_cast<uint32_t>(r);
}

uint32_t floatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float bitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

} // namespace

int getComponentSize(int format) {
    return info(format).size;
}
int getComponentCount(int format) {
    return info(format).count;
}

// Rounds up to the next multiple: 6 bytes with alignment 4 give (6 + 3) / 4 * 4 = 8. An alignment
// below 1 counts as 1, which also avoids dividing by zero.
int getAlignedComponentSize(int format, int alignment) {
    if (alignment < 1) alignment = 1;
    return (getComponentSize(format) + alignment - 1) / alignment * alignment;
}

float halfToFloat(uint16_t half) {
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
    const uint32_t exponent = (half >> 10) & 0x1F;
    const uint32_t mantissa = half & 0x3FF;
    if (exponent == 0x1F) return bitsFloat(sign | 0x7F800000 | (mantissa << 13));
    if (exponent == 0) {
        // Zero or subnormal: mantissa * 2^-24.
        const float magnitude = std::ldexp(static_cast<float>(mantissa), -24);
        return sign ? -magnitude : magnitude;
    }
    // 112 is the difference of the exponent biases, 127 - 15: for 0x3C00 the exponent 15 becomes
    // 127, which is 1.0.
    return bitsFloat(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

uint16_t floatToHalf(float value) {
    const uint32_t bits = floatBits(value);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
    const uint32_t magnitude = bits & 0x7FFFFFFF;
    // The set 0x200 bit keeps the result a NaN even when the payload bits that survive the shift
    // are all zero.
    if (magnitude > 0x7F800000) return sign | 0x7E00 | static_cast<uint16_t>((magnitude >> 13) & 0x3FF);
    // From halfway between 65504 and 65536 on, the nearest half is infinity.
    if (magnitude >= 0x477FF000) return sign | 0x7C00;
    if (magnitude >= 0x38800000) {
        // Normal: rebias the exponent, round the 13 dropped bits half away from zero.
        const uint32_t h = ((magnitude - 0x38000000) >> 13) + ((magnitude >> 12) & 1);
        return sign | static_cast<uint16_t>(h);
    }
    // Subnormal or zero: value / 2^-24 rounded half away from zero.
    const int exponent = static_cast<int>(magnitude >> 23);
    const int shift = 126 - exponent;
    // Below 2^-25 the result rounds to zero. At 2^-25 itself shift is 24 and the sum gives 1, the
    // smallest subnormal.
    if (shift > 24) return sign;
    const uint32_t mantissa = (magnitude & 0x7FFFFF) | 0x800000;
    return sign | static_cast<uint16_t>((mantissa + (1u << (shift - 1))) >> shift);
}

// Components the format lacks come out as zero, but an empty format returns early and leaves out
// untouched.
void decodeComponent(int format, const uint8_t* source, float out[4]) {
    const FormatInfo& f = info(format);
    if (f.storage == NONE) return;
    for (int i = 0; i < 4; ++i)
        out[i] = 0.0f;
    switch (f.storage) {
    case FLOAT:
        std::memcpy(out, source, f.size);
        break;
    case SHORT:
        for (int i = 0; i < f.count; ++i) {
            int16_t v;
            std::memcpy(&v, source + i * 2, 2);
            out[i] = static_cast<float>(v);
        }
        break;
    case BYTE:
        for (int i = 0; i < f.count; ++i)
            out[i] = static_cast<float>(static_cast<int8_t>(source[i]));
        break;
    case PACKED5551: {
        uint16_t v;
        std::memcpy(&v, source, 2);
        out[0] = static_cast<float>(v & 0x1F);
        out[1] = static_cast<float>((v >> 5) & 0x1F);
        out[2] = static_cast<float>((v >> 10) & 0x1F);
        out[3] = static_cast<float>(v >> 15);
        break;
    }
    case HALF:
        for (int i = 0; i < f.count; ++i) {
            uint16_t v;
            std::memcpy(&v, source + i * 2, 2);
            out[i] = halfToFloat(v);
        }
        break;
    case NONE:
        break;
    }
}

void encodeComponent(int format, uint8_t* destination, const float in[4]) {
    const FormatInfo& f = info(format);
    switch (f.storage) {
    case FLOAT:
        std::memcpy(destination, in, f.size);
        break;
    case SHORT:
        for (int i = 0; i < f.count; ++i) {
            const uint16_t v = static_cast<uint16_t>(truncatedLowBits(in[i], 16));
            std::memcpy(destination + i * 2, &v, 2);
        }
        break;
    case BYTE:
        for (int i = 0; i < f.count; ++i)
            destination[i] = static_cast<uint8_t>(truncatedLowBits(in[i], 8));
        break;
    case PACKED5551: {
        // The first three values keep their low five bits, and the fourth is one bit that any
        // nonzero value sets: {1, 2, 3, 1} packs to 0x8C41.
        const uint16_t v =
            static_cast<uint16_t>((truncatedLowBits(in[0], 5)) | (truncatedLowBits(in[1], 5) << 5) |
                                  (truncatedLowBits(in[2], 5) << 10) | (in[3] != 0.0f ? 0x8000 : 0));
        std::memcpy(destination, &v, 2);
        break;
    }
    case HALF:
        for (int i = 0; i < f.count; ++i) {
            const uint16_t v = floatToHalf(in[i]);
            std::memcpy(destination + i * 2, &v, 2);
        }
        break;
    case NONE:
        break;
    }
}

void convertComponents(uint8_t* destination, size_t destinationStride, int destinationFormat,
                       const uint8_t* source, size_t sourceStride, int sourceFormat, size_t count) {
    if (destinationFormat != sourceFormat) {
        for (size_t i = 0; i < count; ++i) {
            // Starts at zero because decodeComponent() writes nothing for an empty source format.
            float element[4] = {0, 0, 0, 0};
            decodeComponent(sourceFormat, source + i * sourceStride, element);
            encodeComponent(destinationFormat, destination + i * destinationStride, element);
        }
        return;
    }
    const size_t size = static_cast<size_t>(getComponentSize(sourceFormat));
    if (destinationStride == size && sourceStride == size) {
        // The count test avoids handing memcpy possibly null pointers for an empty range.
        if (count > 0) std::memcpy(destination, source, size * count);
        return;
    }
    for (size_t i = 0; i < count; ++i)
        std::memcpy(destination + i * destinationStride, source + i * sourceStride, size);
}

} // namespace gr
