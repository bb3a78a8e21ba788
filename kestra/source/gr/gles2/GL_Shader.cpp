/*
 * Holds the techniques and parameter values of one effect and plays them into a GL program when a
 * pass starts. Setters record values by name in one list per type, and beginPass() sends the lists
 * to the program of the chosen pass. A drawing caller selects a technique, calls begin() for the
 * number of passes, then brackets the geometry of each with beginPass() and endPass(). While a
 * sort mode is set, some semantic setters also hand world, bone and camera data to the context at
 * the time of the call.
 */
#include "gr/gles2/GL_Shader.h"

#include "gr/BaseTexture.h"
#include "gr/GraphicsException.h"
#include "gr/gles2/EffectLoader.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_Pass.h"
#include "gr/gles2/GL_Shader_Platform.h"
#include "gr/gles2/GL_Technique.h"
#include "gr/gles2/GL_Texture.h"
#include "lang/String.h"

#include <cstdlib>
#include <cstring>

namespace gr::gles2 {

namespace {

// The position in this table is the number kept in m_sortMode, so the order must not change:
// "insideout" is 3, the value that setMatrixArray() tests for.
const char* const SORT_MODES[] = {"none", "backtofront", "fronttoback", "insideout", "outsidein"};

bool isEmpty(const char* name) {
    return !name || !*name;
}

} // namespace

// The effect loader receives this object before the constructor has finished and fills it. The
// first technique is then selected, so begin() works without a call to setTechnique().
GL_Shader::GL_Shader(GL_Context* context, const std::string& name, const std::string& path, int flags)
    : m_context(context), m_name(name), m_fileName(path), m_flags(flags) {
    loadEffect(name, path, *this);
    if (!m_techniques.empty()) {
        m_techniqueIndex = 0;
        m_techniqueSelected = true;
    }
}

// Parameter values and the technique choice carry over, but an open pass does not: m_currentPass
// is left out of the list.
GL_Shader::GL_Shader(const GL_Shader& other)
    : Shader(), m_context(other.m_context), m_name(other.m_name), m_fileName(other.m_fileName),
      m_flags(other.m_flags), m_sortMode(other.m_sortMode), m_priority(other.m_priority),
      m_techniqueIndex(other.m_techniqueIndex), m_techniqueSelected(other.m_techniqueSelected),
      m_floatParams(other.m_floatParams), m_vectorParams(other.m_vectorParams),
      m_matrixParams(other.m_matrixParams), m_matrixArrayParams(other.m_matrixArrayParams),
      m_textureParams(other.m_textureParams) {
    // The order is kept, so the copied m_techniqueIndex picks the matching technique in the new
    // object.
    for (const auto& technique : other.m_techniques)
        m_techniques.push_back(new GL_Technique(*technique));
}

GL_Shader::~GL_Shader() = default;

Shader* GL_Shader::clone() const {
    return new GL_Shader(*this);
}

// A null or empty name asks for "Default". When nothing matches, the earlier choice is dropped as
// well, and begin() then reports 0 passes, so a pass loop draws nothing.
void GL_Shader::setTechnique(const char* name) {
    std::string wanted = isEmpty(name) ? "Default" : name;
    for (size_t i = 0; i < m_techniques.size(); ++i) {
        if (m_techniques[i]->getName() == wanted) {
            m_techniqueIndex = static_cast<uint8_t>(i);
            m_techniqueSelected = true;
            return;
        }
    }
    m_techniqueIndex = 255;
    m_techniqueSelected = false;
}

// Unlike setTechnique(), an empty name does not stand for "Default" here; it gives false.
bool GL_Shader::hasTechnique(const char* name) const {
    if (isEmpty(name)) return false;
    for (const auto& technique : m_techniques)
        if (technique->getName() == name) return true;
    return false;
}

// A known name is overwritten in place and a new one goes to the end, so an entry keeps its
// position for good. Textures depend on this, because their position is their texture unit.
template <class T> void GL_Shader::store(std::vector<Param<T>>& list, const char* name, const T& value) {
    for (Param<T>& param : list) {
        if (param.name == name) {
            param.value = value;
            return;
        }
    }
    list.push_back({name, value});
}

// The result points into the list and is valid only until store() appends to that list.
template <class T> const T* GL_Shader::find(const std::vector<Param<T>>& list, const char* name) {
    for (const Param<T>& param : list)
        if (param.name == name) return &param.value;
    return nullptr;
}

// The semantic is turned into its name, so a value set by semantic and one set under that same
// name share one entry.
void GL_Shader::setTexture(ShaderSemantic semantic, BaseTexture* texture) {
    setTexture(getSemanticName(semantic), texture);
}

void GL_Shader::setTexture(const char* name, BaseTexture* texture) {
    // The limit applies to new names only; a full list still accepts a replacement. A null texture
    // keeps its entry and still counts.
    if (!find(m_textureParams, name) && m_textureParams.size() >= MAX_TEXTURES)
        throw GraphicsException(lang::Format("Too many texture parameters for shader: {0}", name));
    store(m_textureParams, name, lang::Ptr<BaseTexture>(texture));
}

void GL_Shader::setMatrix(ShaderSemantic semantic, const math::float4x4& m) {
    // The matrix is forwarded only if the sort mode is already set at this moment; one stored
    // while the mode is 0 is not passed on later.
    if (semantic == ShaderSemantic::WORLDTM && m_sortMode != 0) m_context->setSortWorldMatrix(m);
    setMatrix(getSemanticName(semantic), m);
}

void GL_Shader::setMatrix(const char* name, const math::float4x4& m) {
    store(m_matrixParams, name, m);
}

void GL_Shader::setMatrixArray(ShaderSemantic semantic, const math::float4x4* matrices, int count) {
    // Bones reach the context in modes 1, 2 and 4, but not in 0 ("none") or 3 ("insideout").
    if (semantic == ShaderSemantic::BONEWORLDTM && m_sortMode != 0 && m_sortMode != 3)
        m_context->setBoneMatrices(matrices, count);
    setMatrixArray(getSemanticName(semantic), matrices, count);
}

void GL_Shader::setMatrixArray(const char* name, const math::float4x4* matrices, int count) {
    std::vector<math::float4x4> copy;
    // The matrices are copied, so the caller may reuse its array at once. A null pointer or a
    // count of 0 or less stores an empty array, which the program skips when the pass starts.
    if (matrices && count > 0) copy.assign(matrices, matrices + count);
    store(m_matrixArrayParams, name, copy);
}

void GL_Shader::setVector(ShaderSemantic semantic, const math::float4& v) {
    if (semantic == ShaderSemantic::CAMERAP && m_sortMode != 0) m_context->setSortCameraPosition(v);
    setVector(getSemanticName(semantic), v);
}

void GL_Shader::setVector(const char* name, const math::float4& v) {
    store(m_vectorParams, name, v);
}

void GL_Shader::setFloat(ShaderSemantic semantic, float value) {
    setFloat(getSemanticName(semantic), value);
}

void GL_Shader::setFloat(const char* name, float value) {
    store(m_floatParams, name, value);
}

// Null means either that the name is unknown or that a null texture was stored under it.
BaseTexture* GL_Shader::getTexture(const char* name) const {
    const lang::Ptr<BaseTexture>* texture = find(m_textureParams, name);
    return texture ? texture->ptr() : nullptr;
}

math::float4x4 GL_Shader::getMatrix(const char* name) const {
    const math::float4x4* m = find(m_matrixParams, name);
    return m ? *m : math::float4x4(0.0f);
}

math::float4 GL_Shader::getVector(const char* name) const {
    const math::float4* v = find(m_vectorParams, name);
    return v ? *v : math::float4(0, 0, 0, 0);
}

float GL_Shader::getFloat(const char* name) const {
    const float* value = find(m_floatParams, name);
    return value ? *value : 0.0f;
}

// Without a selected technique this returns before the flush, so the queue stays as it was.
int GL_Shader::begin() {
    if (!m_techniqueSelected) return 0;
    // Quads queued before are drawn first.
    m_context->flush();
    return static_cast<int>(m_techniques[m_techniqueIndex]->getPasses().size());
}

// The index is not checked: it must lie between 0 and one less than the result of begin(), with a
// technique selected.
void GL_Shader::beginPass(int index) {
    GL_Pass* pass = m_techniques[m_techniqueIndex]->getPasses()[static_cast<size_t>(index)].ptr();
    m_currentPass = pass;
    // GL uniform calls write to the program in use, so the pass has to begin before any parameter
    // is sent.
    pass->begin();
    GL_Shader_Platform& program = *pass->getProgram();
    for (const auto& p : m_floatParams)
        program.setFloat(p.name, p.value);
    for (const auto& p : m_vectorParams)
        program.setVector(p.name, p.value);
    for (const auto& p : m_matrixParams)
        program.setMatrix(p.name, p.value);
    // The unit is the position in the list: the third texture ever named goes to unit 2.
    for (size_t unit = 0; unit < m_textureParams.size(); ++unit) {
        // A null texture unbinds its unit.
        auto* texture = dynamic_cast<GL_Texture*>(m_textureParams[unit].value.ptr());
        program.setTexture(m_textureParams[unit].name, texture ? texture->getGLTexture() : 0,
                           static_cast<int>(unit));
    }
    for (const auto& p : m_matrixArrayParams)
        program.setMatrixArray(p.name, p.value.data(), static_cast<int>(p.value.size()));
}

void GL_Shader::endPass() {
    if (m_currentPass) m_currentPass->end();
    m_currentPass = nullptr;
}

void GL_Shader::end() {}

void GL_Shader::setName(const std::string& name) {
    m_name = name;
}

void GL_Shader::setSortMode(int mode) {
    m_sortMode = mode;
}

int GL_Shader::getPriority() const {
    return m_priority;
}

int GL_Shader::getSortMode() const {
    return m_sortMode;
}

bool GL_Shader::isTechniqueSelected() const {
    return m_techniqueSelected;
}

const std::string& GL_Shader::getName() const {
    return m_name;
}

void GL_Shader::addTechnique(GL_Technique* technique) {
    m_techniques.push_back(technique);
}

// Techniques added afterwards are not selected by themselves; setTechnique() has to run before
// begin() reports passes again.
void GL_Shader::clearTechniques() {
    m_techniques.clear();
    m_techniqueIndex = 0;
    m_techniqueSelected = false;
}

GL_Technique* GL_Shader::getTechnique(int index) const {
    return m_techniques[static_cast<size_t>(index)].ptr();
}

void GL_Shader::setFileName(const std::string& fileName) {
    m_fileName = fileName;
}

// Names and sort modes match in any letter case, so "Sort" with "BackToFront" stores 1. An unknown
// property or mode throws, quoting the text as it was given.
void GL_Shader::setShaderProperty(const std::string& name, const std::string& value) {
    std::string key = lang::toLower(name);
    if (key == "priority") {
        // Text without a leading number gives 0. The result is kept in 8 bits, so values belong
        // between -128 and 127.
        m_priority = static_cast<int8_t>(std::strtol(value.c_str(), nullptr, 10));
        return;
    }
    if (key == "sort") {
        std::string mode = lang::toLower(value);
        for (int i = 0; i < 5; ++i) {
            if (mode == SORT_MODES[i]) {
                m_sortMode = i;
                return;
            }
        }
        throw GraphicsException(lang::Format("Unknown sort mode {0}", value));
    }
    throw GraphicsException(lang::Format("Unknown property for shader: {0}", name));
}

} // namespace gr::gles2
