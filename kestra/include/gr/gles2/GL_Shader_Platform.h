#pragma once

#include "gr/VertexDataType.h"
#include "lang/Object.h"
#include "math/Matrix.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace gr::gles2 {

// One linked GLSL program of an effect pass. Vertex inputs are found by the vertex data type
// names (DT_POSITION, ...) and uniforms by name; values go through per-program caches, so a value
// that a program already holds costs no GL call.
class GL_Shader_Platform : public lang::Object {
public:
    struct Uniform {
        int32_t location;
        std::string name;
    };

    GL_Shader_Platform();
    ~GL_Shader_Platform() override;

    GL_Shader_Platform(const GL_Shader_Platform&) = delete;
    GL_Shader_Platform& operator=(const GL_Shader_Platform&) = delete;

    // Return the shader object name; a source that does not compile throws gr::GraphicsException
    // with the path and the compiler's log.
    static uint32_t compileVertexShader(const std::string& source, const std::string& path);
    static uint32_t compileFragmentShader(const std::string& source, const std::string& path);

    // The program owns the shader objects stored here; one replaced is deleted.
    void setVertexShader(uint32_t shader);
    void setFragmentShader(uint32_t shader);
    // Links the program and collects its attribute locations and active uniforms.
    void link(uint32_t vertexShader, uint32_t fragmentShader);

    uint32_t getProgram() const { return m_program; }
    // The attribute location of a vertex data type, -1 when the program lacks it.
    int32_t getAttributeLocation(int dataType) const;
    const std::vector<Uniform>& getUniforms() const { return m_uniforms; }
    // The location of the first uniform of that name, -1 when there is none.
    int32_t findUniform(const std::string& name) const;

    void setFloat(const std::string& name, float value);
    void setVector(const std::string& name, const math::float4& value);
    // Sent transposed; arrays are sent as stored.
    void setMatrix(const std::string& name, const math::float4x4& value);
    void setMatrixArray(const std::string& name, const math::float4x4* matrices, int count);
    // Binds the GL texture on unit and points the sampler at it; nothing when the program lacks it.
    void setTexture(const std::string& name, uint32_t glTexture, int unit);

    // The program of the pass being drawn, null between passes.
    static GL_Shader_Platform* getCurrent();
    static void setCurrent(GL_Shader_Platform* program);

private:
    int32_t m_attributeLocations[DT_COUNT];
    uint32_t m_vertexShader = 0;
    uint32_t m_fragmentShader = 0;
    uint32_t m_program = 0;
    std::vector<Uniform> m_uniforms;
    std::map<int32_t, float> m_floatCache;
    std::map<int32_t, math::float4> m_vectorCache;
    std::map<int32_t, math::float4x4> m_matrixCache;
    std::map<int32_t, int> m_textureUnitCache;
};

} // namespace gr::gles2
