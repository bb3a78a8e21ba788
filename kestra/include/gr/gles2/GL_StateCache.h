#pragma once

#include "gr/Rect.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <map>
#include <string>

namespace gr::gles2 {

// A record of OpenGL ES 2 state.
//
// In one role it is the program-wide cache of what has been set in GL (current()): the backend
// changes the state held here only through it, comparing first, so that a GL call is made only when
// a value changes. In the other role it is the render state of an effect pass, of which only the
// first ten fields (cullEnable to program) are read; applyRenderState brings GL in line with them.
//
// The cache has no lock and assumes one GL context: use it only on the thread owning that context.
struct GL_StateCache {
    bool cullEnable = true;
    uint32_t cullFace = GL_BACK;
    bool depthTestEnable = true;
    bool depthWriteEnable = true;
    uint32_t depthFunc = GL_LESS;
    bool blendEnable = false;
    uint32_t blendEquation = GL_FUNC_ADD;
    uint32_t blendSrc = GL_ONE;
    uint32_t blendDst = GL_ZERO;
    uint32_t program = 0;
    // Whether each capability is enabled in GL.
    std::map<uint32_t, bool> capabilities{
        {GL_CULL_FACE, false}, {GL_DEPTH_TEST, false}, {GL_BLEND, false}, {GL_SCISSOR_TEST, false}};
    // Out of any real range, so that the first boxes set always differ.
    Rect viewport{-10000, -10000, 10000, 10000};
    Rect scissor{-10000, -10000, 10000, 10000};
    uint32_t activeTexture = GL_TEXTURE0;
    uint32_t boundTexture2D[8] = {};
    uint32_t frontFace = GL_CCW;
    uint32_t arrayBuffer = 0;
    uint32_t elementArrayBuffer = 0;
    float clearColor[4] = {};

    // The program-wide cache of the current GL state.
    static GL_StateCache& current();

    // Enables or disables a capability in GL unless the record says it already is.
    void setCapability(uint32_t capability, bool enabled);
};

// Sets one render-state field of record from effect-file text ("EnableBlending", "TRUE"); keys and
// values match exactly. Throws gr::GraphicsException "Unsupported key \"{0}\"" or
// "Unsupported value \"{0}\"", leaving the field as it was.
void parseRenderState(GL_StateCache& record, const std::string& key, const std::string& value);
// "TRUE" or "FALSE".
bool parseBoolValue(const std::string& value);
// The GL value at the position of the first name equal to value; names ends with a null entry.
uint32_t parseEnumValue(const std::string& value, const char* const* names, const uint32_t* values);

// Brings the current-state cache and GL in line with the first ten fields of a pass's record.
void applyRenderState(const GL_StateCache& record);

} // namespace gr::gles2
