/*
 * Compiles GLSL sources, links them into a program and sets its uniforms by name. link() records
 * the attribute locations and active uniforms, and the setters look names up in that table,
 * ignoring those the program does not use. Float, vector, matrix and sampler values are remembered
 * by location, so an unchanged value costs no GL call. The setters need this program to be the one
 * in use, since GL uniform calls carry no program. Compile and link errors surface as
 * GraphicsException with the GL log in the message.
 */
#include "gr/gles2/GL_Shader_Platform.h"

#include "GL_Bindings.h"

#include "gr/GraphicsException.h"
#include "gr/gles2/GL_Dispatch.h"

#include <cstring>

namespace gr::gles2 {

namespace {

// Not owned. The destructor clears it when the current program dies, so it does not dangle.
GL_Shader_Platform* currentProgram = nullptr;

// The info log of a shader or a program, read through that object's own pair of queries.
std::string infoLog(GLuint object, decltype(&::glGetShaderiv) getParameter,
                    decltype(&::glGetShaderInfoLog) getLog) {
    GLint logLength = 0;
    getParameter(object, GL_INFO_LOG_LENGTH, &logLength);
    std::string log(logLength > 0 ? static_cast<size_t>(logLength) : 0, '\0');
    GLsizei written = 0;
    if (logLength > 0) getLog(object, logLength, &written, log.data());
    // GL counts the closing null in the log length but not in the written count, so this trims it
    // off. With no log, written stays 0 and the result is empty.
    log.resize(static_cast<size_t>(written));
    return log;
}

// The caller owns the returned shader object. In message, {0} takes the path and {1} the log.
uint32_t compileShader(GLenum type, const std::string& source, const std::string& path, const char* message) {
    GLuint shader = gl().CreateShader(type);
    const GLchar* text = source.c_str();
    GLint length = static_cast<GLint>(source.size());
    gl().ShaderSource(shader, 1, &text, &length);
    gl().CompileShader(shader);
    GLint status = GL_FALSE;
    gl().GetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) return shader;

    // The log belongs to the shader object, so it is read before the delete.
    const std::string log = infoLog(shader, gl().GetShaderiv, gl().GetShaderInfoLog);
    gl().DeleteShader(shader);
    throw GraphicsException(lang::Format(message, path, log));
}

// The slot takes ownership of the new shader, and 0 just empties it. Passing the shader already
// held must change nothing, or the slot would keep a deleted object.
void replaceShader(uint32_t& slot, uint32_t shader, uint32_t program) {
    if (slot == shader) return;
    if (slot) {
        // GL only marks an attached shader for deletion; detaching it first lets it go at once.
        if (program) gl().DetachShader(program, slot);
        gl().DeleteShader(slot);
    }
    slot = shader;
}

} // namespace

GL_Shader_Platform::GL_Shader_Platform() {
    // GL uses -1 for an attribute that was not found, so before link() each data type reads as
    // absent.
    for (int32_t& location : m_attributeLocations)
        location = -1;
}

GL_Shader_Platform::~GL_Shader_Platform() {
    if (currentProgram == this) currentProgram = nullptr;
    // The shaders go first, while the program they are detached from still exists.
    replaceShader(m_vertexShader, 0, m_program);
    replaceShader(m_fragmentShader, 0, m_program);
    if (m_program) gl().DeleteProgram(m_program);
}

uint32_t GL_Shader_Platform::compileVertexShader(const std::string& source, const std::string& path) {
    return compileShader(GL_VERTEX_SHADER, source, path, "Failed to compile vertex shader: {0}\n\n{1}");
}

uint32_t GL_Shader_Platform::compileFragmentShader(const std::string& source, const std::string& path) {
    return compileShader(GL_FRAGMENT_SHADER, source, path, "Failed to compile fragment shader: {0}\n\n{1}");
}

void GL_Shader_Platform::setVertexShader(uint32_t shader) {
    replaceShader(m_vertexShader, shader, m_program);
}

void GL_Shader_Platform::setFragmentShader(uint32_t shader) {
    replaceShader(m_fragmentShader, shader, m_program);
}

// The new program is built to the side and replaces m_program only after linking succeeds, so a
// failed link throws with the earlier program still in place. The shader slots are not touched
// here; they are filled through setVertexShader() and setFragmentShader().
void GL_Shader_Platform::link(uint32_t vertexShader, uint32_t fragmentShader) {
    GLuint program = gl().CreateProgram();
    gl().AttachShader(program, fragmentShader);
    gl().AttachShader(program, vertexShader);
    gl().LinkProgram(program);
    GLint status = GL_FALSE;
    gl().GetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        const std::string log = infoLog(program, gl().GetProgramiv, gl().GetProgramInfoLog);
        gl().DeleteProgram(program);
        throw GraphicsException(lang::Format("Failed to link shader!\n\n{0}", log));
    }
    gl().ValidateProgram(program);
    GLint valid = GL_FALSE;
    gl().GetProgramiv(program, GL_VALIDATE_STATUS, &valid);

    if (m_program) gl().DeleteProgram(m_program);
    m_program = program;

    for (int i = 0; i < DT_COUNT; ++i)
        m_attributeLocations[i] = gl().GetAttribLocation(program, getDataTypeName(i));

    // Names of any length: the buffer is as long as the longest active name.
    GLint count = 0, maxLength = 0;
    gl().GetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    gl().GetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
    // If GL reports a maximum length of 0, the buffer still has two characters.
    std::vector<GLchar> buffer(static_cast<size_t>(maxLength > 0 ? maxLength : 1) + 1, '\0');
    m_uniforms.clear();
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        buffer.assign(buffer.size(), '\0');
        gl().GetActiveUniform(program, static_cast<GLuint>(i), static_cast<GLsizei>(buffer.size()), &length,
                              &size, &type, buffer.data());
        // When no length comes back, the name is measured up to its null, which works because the
        // buffer is zeroed before each query.
        if (length == 0) length = static_cast<GLsizei>(std::strlen(buffer.data()));
        std::string name(buffer.data(), static_cast<size_t>(length));
        // An array uniform is known by its bare name.
        size_t bracket = name.find('[');
        // "bones[0]" becomes "bones". GL resolves the bare name to the first element, where an
        // array upload starts.
        if (bracket != std::string::npos) name.resize(bracket);
        m_uniforms.push_back({gl().GetUniformLocation(program, name.c_str()), name});
    }
}

// An out-of-range data type gives -1, the same answer as an attribute the program does not use.
int32_t GL_Shader_Platform::getAttributeLocation(int dataType) const {
    return dataType >= 0 && dataType < DT_COUNT ? m_attributeLocations[dataType] : -1;
}

int32_t GL_Shader_Platform::findUniform(const std::string& name) const {
    for (const Uniform& uniform : m_uniforms)
        if (uniform.name == name) return uniform.location;
    return -1;
}

void GL_Shader_Platform::setFloat(const std::string& name, float value) {
    int32_t location = findUniform(name);
    if (location == -1) return;
    // A linked program starts with its uniforms at zero, so the cache does too: a first value of 0
    // sends nothing, a first 0.5 is sent, and a second 0.5 is skipped.
    float& cached = m_floatCache.try_emplace(location, 0.0f).first->second;
    if (cached == value) return;
    cached = value;
    gl().Uniform1f(location, value);
}

void GL_Shader_Platform::setVector(const std::string& name, const math::float4& value) {
    int32_t location = findUniform(name);
    if (location == -1) return;
    math::float4& cached = m_vectorCache.try_emplace(location, math::float4(0, 0, 0, 0)).first->second;
    if (cached == value) return;
    cached = value;
    gl().Uniform4f(location, value.x, value.y, value.z, value.w);
}

void GL_Shader_Platform::setMatrix(const std::string& name, const math::float4x4& value) {
    int32_t location = findUniform(name);
    if (location == -1) return;
    math::float4x4& cached = m_matrixCache.try_emplace(location, math::float4x4(0.0f)).first->second;
    if (cached == value) return;
    cached = value;
    // OpenGL ES 2 reads matrices by column and requires GL_FALSE for its own transpose flag, so
    // the transpose is made here. The cache keeps the caller's layout, which is what the next call
    // is compared with.
    math::float4x4 columns = math::transpose(value);
    gl().UniformMatrix4fv(location, 1, GL_FALSE, &columns.m[0][0]);
}

// Arrays are not cached, so each call with a positive count reaches GL. An empty array leaves the
// uniform at its previous values.
void GL_Shader_Platform::setMatrixArray(const std::string& name, const math::float4x4* matrices, int count) {
    int32_t location = findUniform(name);
    if (location == -1 || count <= 0) return;
    gl().UniformMatrix4fv(location, count, GL_FALSE, &matrices[0].m[0][0]);
}

void GL_Shader_Platform::setTexture(const std::string& name, uint32_t glTexture, int unit) {
    int32_t location = findUniform(name);
    if (location == -1) return;
    // The texture is bound even if the sampler already points at this unit, because the unit may
    // hold another texture by now. Only the sampler's unit number is cached, starting from GL's
    // default of 0.
    setActiveTextureUnit(unit);
    bindTexture2D(glTexture);
    int& cached = m_textureUnitCache.try_emplace(location, 0).first->second;
    if (cached == unit) return;
    cached = unit;
    gl().Uniform1i(location, unit);
}

GL_Shader_Platform* GL_Shader_Platform::getCurrent() {
    return currentProgram;
}

// Only the pointer changes; no GL call is made to put the program in use.
void GL_Shader_Platform::setCurrent(GL_Shader_Platform* program) {
    currentProgram = program;
}

} // namespace gr::gles2
