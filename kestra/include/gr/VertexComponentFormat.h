#pragma once

#include <cstddef>
#include <cstdint>

namespace gr {

// How one vertex data type is stored. Integer formats hold unscaled values; VCF_PACKED5551 holds
// red, green and blue in five bits each (from bit 0 up) and alpha in bit 15.
enum VertexComponentFormat : int32_t {
    VCF_NONE,
    VCF_FLOAT1,
    VCF_SHORT1,
    VCF_BYTE1,
    VCF_FLOAT2,
    VCF_SHORT2,
    VCF_BYTE2,
    VCF_FLOAT3,
    VCF_SHORT3,
    VCF_BYTE3,
    VCF_FLOAT4,
    VCF_SHORT4,
    VCF_BYTE4,
    VCF_PACKED5551,
    VCF_HALF2,
    VCF_HALF3,
    VCF_HALF4,
    VCF_END
};

// Bytes of one element, and its number of components; both 0 above VCF_END.
int getComponentSize(int format);
int getComponentCount(int format);
// The size raised to the next multiple of alignment.
int getAlignedComponentSize(int format, int alignment);

// One element in format to four floats (missing components 0); unknown formats write nothing.
void decodeComponent(int format, const uint8_t* source, float out[4]);
// Four floats to one element in format: integers truncate toward zero and keep their low bits,
// halves round to nearest.
void encodeComponent(int format, uint8_t* destination, const float in[4]);
// Copies count elements, converting between the formats when they differ.
void convertComponents(uint8_t* destination, size_t destinationStride, int destinationFormat,
                       const uint8_t* source, size_t sourceStride, int sourceFormat, size_t count);

// IEEE 754 half precision.
float halfToFloat(uint16_t half);
uint16_t floatToHalf(float value);

} // namespace gr
