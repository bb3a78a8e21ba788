#pragma once

#include <cstdint>

namespace gr {

// The kinds of per-vertex data; the names are the vertex attribute names of the GLSL programs.
enum VertexDataType : int32_t {
    DT_POSITION,
    DT_POSITIONT,
    DT_BONEWEIGHTS,
    DT_BONEINDICES,
    DT_NORMAL,
    DT_DIFFUSE,
    DT_SPECULAR,
    DT_TEX0,
    DT_TEX1,
    DT_TEX2,
    DT_TEX3,
    DT_TANGENT,
    DT_COUNT
};

// "DT_POSITION" and so on; an empty text for a value out of range.
const char* getDataTypeName(int dataType);

} // namespace gr
