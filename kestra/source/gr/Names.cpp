/*
 * Maps shader semantics and vertex data types to their printable names by using the enum value as
 * an index into a constant table, with an empty string for values outside the table.
 */
#include "gr/ShaderSemantic.h"
#include "gr/VertexDataType.h"

namespace gr {

namespace {

const char* const SEMANTIC_NAMES[] = {
    "NONE",    "CAMERAP",     "WORLDTM", "VIEWTM",  "VIEWTMINV", "VIEWPROJTM", "PROJTM",
    "TOTALTM", "BONEWORLDTM", "TIME",    "LIGHTP0", "LIGHTP1",   "LIGHTP2",    "LIGHTP3",
    "LIGHTP4", "LIGHTP5",     "LIGHTP6", "LIGHTP7", "LIGHTC0",   "LIGHTC1",    "LIGHTC2",
    "LIGHTC3", "LIGHTC4",     "LIGHTC5", "LIGHTC6", "LIGHTC7"};

const char* const DATA_TYPE_NAMES[] = {"DT_POSITION", "DT_POSITIONT", "DT_BONEWEIGHTS", "DT_BONEINDICES",
                                       "DT_NORMAL",   "DT_DIFFUSE",   "DT_SPECULAR",    "DT_TEX0",
                                       "DT_TEX1",     "DT_TEX2",      "DT_TEX3",        "DT_TANGENT"};

// The asserts compare lengths only: a missing or extra name stops the build, but two swapped names
// would compile, so keep the tables in enum order.
static_assert(sizeof(SEMANTIC_NAMES) / sizeof(SEMANTIC_NAMES[0]) == static_cast<int>(ShaderSemantic::COUNT));
static_assert(sizeof(DATA_TYPE_NAMES) / sizeof(DATA_TYPE_NAMES[0]) == DT_COUNT);

} // namespace

const char* getSemanticName(ShaderSemantic semantic) {
    const int i = static_cast<int>(semantic);
    return i >= 0 && i < static_cast<int>(ShaderSemantic::COUNT) ? SEMANTIC_NAMES[i] : "";
}

const char* getDataTypeName(int dataType) {
    return dataType >= 0 && dataType < DT_COUNT ? DATA_TYPE_NAMES[dataType] : "";
}

} // namespace gr
