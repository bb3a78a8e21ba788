#pragma once

#include <cstdint>

namespace gr {

// Parameter semantics; each names the shader parameter that receives its value.
enum class ShaderSemantic : int32_t {
    NONE,
    CAMERAP,
    WORLDTM,
    VIEWTM,
    VIEWTMINV,
    VIEWPROJTM,
    PROJTM,
    TOTALTM,
    BONEWORLDTM,
    TIME,
    LIGHTP0,
    LIGHTP1,
    LIGHTP2,
    LIGHTP3,
    LIGHTP4,
    LIGHTP5,
    LIGHTP6,
    LIGHTP7,
    LIGHTC0,
    LIGHTC1,
    LIGHTC2,
    LIGHTC3,
    LIGHTC4,
    LIGHTC5,
    LIGHTC6,
    LIGHTC7,
    COUNT
};

// The parameter name of a semantic ("WORLDTM"); an empty text for a value out of range.
const char* getSemanticName(ShaderSemantic semantic);

} // namespace gr
