/*
 * Reads render states from key and value text into a record, and brings GL to the state of a
 * record with as few calls as possible. One type plays both parts: a record is a wanted state,
 * while the instance from current() mirrors what GL has now. parseRenderState() finds the field
 * for a key in a table and makes no GL calls; applyRenderState() compares a record with the mirror
 * and sends only the differences. This holds only as long as changes to these states update the
 * mirror too, since a stale entry makes a needed call look redundant.
 */
#include "gr/gles2/GL_StateCache.h"

#include "gr/GraphicsException.h"
#include "gr/gles2/GL_Dispatch.h"

namespace gr::gles2 {

namespace {

// Names and values are paired by position, and the null ends the search in parseEnumValue(). The
// value tables have no end mark, so each needs an entry for every name.
const char* const CULL_FACE_NAMES[] = {"FRONT", "BACK", "FRONT_AND_BACK", nullptr};
const uint32_t CULL_FACE_VALUES[] = {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};

// "LEQUAL" is at position 3 in both tables; a name added to one needs its value at the same place
// in the other.
const char* const DEPTH_FUNC_NAMES[] = {"NEVER",   "ALWAYS", "LESS",     "LEQUAL", "EQUAL",
                                        "GREATER", "GEQUAL", "NOTEQUAL", nullptr};
const uint32_t DEPTH_FUNC_VALUES[] = {GL_NEVER, GL_ALWAYS,  GL_LESS,   GL_LEQUAL,
                                      GL_EQUAL, GL_GREATER, GL_GEQUAL, GL_NOTEQUAL};

const char* const BLEND_EQUATION_NAMES[] = {"FUNC_ADD", "FUNC_SUBTRACT", "FUNC_REVERSE_SUBTRACT", nullptr};
const uint32_t BLEND_EQUATION_VALUES[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT};

// Source and destination factors have separate lists because they accept different names:
// DST_COLOR and SRC_ALPHA_SATURATE are taken only as source, SRC_COLOR only as destination.
const char* const BLEND_SRC_NAMES[] = {"ZERO",
                                       "ONE",
                                       "DST_COLOR",
                                       "ONE_MINUS_DST_COLOR",
                                       "SRC_ALPHA_SATURATE",
                                       "SRC_ALPHA",
                                       "ONE_MINUS_SRC_ALPHA",
                                       "DST_ALPHA",
                                       "ONE_MINUS_DST_ALPHA",
                                       nullptr};
const uint32_t BLEND_SRC_VALUES[] = {GL_ZERO,
                                     GL_ONE,
                                     GL_DST_COLOR,
                                     GL_ONE_MINUS_DST_COLOR,
                                     GL_SRC_ALPHA_SATURATE,
                                     GL_SRC_ALPHA,
                                     GL_ONE_MINUS_SRC_ALPHA,
                                     GL_DST_ALPHA,
                                     GL_ONE_MINUS_DST_ALPHA};

const char* const BLEND_DST_NAMES[] = {"ZERO",      "ONE",
                                       "SRC_COLOR", "ONE_MINUS_SRC_COLOR",
                                       "SRC_ALPHA", "ONE_MINUS_SRC_ALPHA",
                                       "DST_ALPHA", "ONE_MINUS_DST_ALPHA",
                                       nullptr};
const uint32_t BLEND_DST_VALUES[] = {GL_ZERO,      GL_ONE,
                                     GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                     GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                     GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};

// One render-state key: a bool field, or an enumerated field with its names and values.
struct RenderStateKey {
    const char* key;
    // Pointer to a bool member, or null when the key is an enumerated one; parseRenderState()
    // decides between the two by this field.
    bool GL_StateCache::*boolField;
    uint32_t GL_StateCache::*enumField;
    // Used only together with enumField, and null for bool keys.
    const char* const* names;
    const uint32_t* values;
};

// A new row is enough to make a key readable, but applyRenderState() needs its own step before the
// field has an effect. The program field has no key, so text cannot set it.
const RenderStateKey RENDER_STATE_KEYS[] = {
    {"EnableCulling", &GL_StateCache::cullEnable, nullptr, nullptr, nullptr},
    {"CullFace", nullptr, &GL_StateCache::cullFace, CULL_FACE_NAMES, CULL_FACE_VALUES},
    {"EnableDepthTest", &GL_StateCache::depthTestEnable, nullptr, nullptr, nullptr},
    {"EnableDepthMask", &GL_StateCache::depthWriteEnable, nullptr, nullptr, nullptr},
    {"DepthFunc", nullptr, &GL_StateCache::depthFunc, DEPTH_FUNC_NAMES, DEPTH_FUNC_VALUES},
    {"EnableBlending", &GL_StateCache::blendEnable, nullptr, nullptr, nullptr},
    {"BlendEquation", nullptr, &GL_StateCache::blendEquation, BLEND_EQUATION_NAMES, BLEND_EQUATION_VALUES},
    {"BlendFuncSrc", nullptr, &GL_StateCache::blendSrc, BLEND_SRC_NAMES, BLEND_SRC_VALUES},
    {"BlendFuncDst", nullptr, &GL_StateCache::blendDst, BLEND_DST_NAMES, BLEND_DST_VALUES},
};

// Marked as not returning so that the parse functions may end with it and need no dummy result.
[[noreturn]] void throwUnsupportedValue(const std::string& value) {
    throw GraphicsException(lang::Format("Unsupported value \"{0}\"", value));
}

} // namespace

// Created on first use and shared by all callers. Its starting values have to agree with GL's
// state at that time, or the first change may be skipped.
GL_StateCache& GL_StateCache::current() {
    static GL_StateCache cache;
    return cache;
}

// The mirror and GL change together here, and a capability already in the wanted state costs no
// call.
void GL_StateCache::setCapability(uint32_t capability, bool enabled) {
    bool& state = capabilities[capability];
    if (state == enabled) return;
    state = enabled;
    if (enabled)
        gl().Enable(capability);
    else
        gl().Disable(capability);
}

// Only the exact upper-case words count; "true" or "1" throws.
bool parseBoolValue(const std::string& value) {
    if (value == "TRUE") return true;
    if (value == "FALSE") return false;
    throwUnsupportedValue(value);
}

// With the cull tables, "BACK" matches at position 1 and gives GL_BACK. The comparison is exact,
// and a name that is not listed throws.
uint32_t parseEnumValue(const std::string& value, const char* const* names, const uint32_t* values) {
    for (int i = 0; names[i]; ++i)
        if (value == names[i]) return values[i];
    throwUnsupportedValue(value);
}

// Sets one field of the record. On an unknown key or a bad value it throws before the assignment,
// so the record stays as it was.
void parseRenderState(GL_StateCache& record, const std::string& key, const std::string& value) {
    for (const RenderStateKey& k : RENDER_STATE_KEYS) {
        if (key != k.key) continue;
        if (k.boolField)
            record.*k.boolField = parseBoolValue(value);
        else
            record.*k.enumField = parseEnumValue(value, k.names, k.values);
        return;
    }
    throw GraphicsException(lang::Format("Unsupported key \"{0}\"", key));
}

// The record itself is not changed and can be applied again. The active unit and bound textures
// are not part of this step.
void applyRenderState(const GL_StateCache& record) {
    GL_StateCache& cache = GL_StateCache::current();
    cache.setCapability(GL_CULL_FACE, record.cullEnable);
    // The face is sent even while culling is disabled, so enabling it later needs no second look
    // at this value.
    if (record.cullFace != cache.cullFace) {
        cache.cullFace = record.cullFace;
        gl().CullFace(record.cullFace);
    }
    cache.setCapability(GL_DEPTH_TEST, record.depthTestEnable);
    if (record.depthWriteEnable != cache.depthWriteEnable) {
        cache.depthWriteEnable = record.depthWriteEnable;
        gl().DepthMask(record.depthWriteEnable ? GL_TRUE : GL_FALSE);
    }
    if (record.depthFunc != cache.depthFunc) {
        cache.depthFunc = record.depthFunc;
        gl().DepthFunc(record.depthFunc);
    }
    cache.setCapability(GL_BLEND, record.blendEnable);
    // GL takes both factors in one call, so a change to either one sends the pair.
    if (record.blendSrc != cache.blendSrc || record.blendDst != cache.blendDst) {
        cache.blendSrc = record.blendSrc;
        cache.blendDst = record.blendDst;
        gl().BlendFunc(record.blendSrc, record.blendDst);
    }
    // This puts the program in use in GL but does not touch the pointer behind
    // GL_Shader_Platform::getCurrent().
    if (record.program != cache.program) {
        cache.program = record.program;
        gl().UseProgram(record.program);
    }
    if (record.blendEquation != cache.blendEquation) {
        cache.blendEquation = record.blendEquation;
        gl().BlendEquation(record.blendEquation);
    }
}

} // namespace gr::gles2
