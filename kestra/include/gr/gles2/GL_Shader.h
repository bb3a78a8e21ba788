#pragma once

#include "gr/Shader.h"
#include "lang/Ptr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gr::gles2 {

class GL_Context;
class GL_Pass;
class GL_Technique;

// An effect loaded from an effect file: techniques of GLSL passes and the parameters set by name
// or semantic, sent to each pass's program when the pass begins.
class GL_Shader : public Shader {
public:
    // A shader has at most this many texture parameters, one per texture unit.
    static constexpr int MAX_TEXTURES = 8;

    // Loads the effect file at path; a failed load throws out of the constructor.
    GL_Shader(GL_Context* context, const std::string& name, const std::string& path, int flags);
    GL_Shader(const GL_Shader& other);
    ~GL_Shader() override;

    GL_Shader& operator=(const GL_Shader&) = delete;

    Shader* clone() const override;
    void setTechnique(const char* name) override;
    bool hasTechnique(const char* name) const override;
    void setTexture(ShaderSemantic semantic, BaseTexture* texture) override;
    void setTexture(const char* name, BaseTexture* texture) override;
    void setMatrix(ShaderSemantic semantic, const math::float4x4& m) override;
    void setMatrix(const char* name, const math::float4x4& m) override;
    void setMatrixArray(ShaderSemantic semantic, const math::float4x4* matrices, int count) override;
    void setVector(ShaderSemantic semantic, const math::float4& v) override;
    void setVector(const char* name, const math::float4& v) override;
    void setFloat(ShaderSemantic semantic, float value) override;
    void setFloat(const char* name, float value) override;
    BaseTexture* getTexture(const char* name) const override;
    math::float4x4 getMatrix(const char* name) const override;
    math::float4 getVector(const char* name) const override;
    float getFloat(const char* name) const override;
    int begin() override;
    void beginPass(int index) override;
    void endPass() override;
    void end() override;
    void setName(const std::string& name) override;
    void setSortMode(int mode) override;
    int getPriority() const override;
    int getSortMode() const override;
    bool isTechniqueSelected() const override;
    const std::string& getName() const override;

    void addTechnique(GL_Technique* technique);
    void clearTechniques();
    GL_Technique* getTechnique(int index) const;
    int getTechniqueCount() const { return static_cast<int>(m_techniques.size()); }
    void setFileName(const std::string& fileName);
    const std::string& getFileName() const { return m_fileName; }
    int getCreationFlags() const { return m_flags; }
    // A top-level property of the effect file ("priority", "sort").
    void setShaderProperty(const std::string& name, const std::string& value);
    void setMatrixArray(const char* name, const math::float4x4* matrices, int count);

private:
    template <class T> struct Param {
        std::string name;
        T value;
    };

    template <class T> static void store(std::vector<Param<T>>& list, const char* name, const T& value);
    template <class T> static const T* find(const std::vector<Param<T>>& list, const char* name);

    GL_Context* m_context;
    std::vector<lang::Ptr<GL_Technique>> m_techniques;
    std::string m_name;
    std::string m_fileName;
    int m_flags;
    int m_sortMode = 0;
    int8_t m_priority = 0;
    uint8_t m_techniqueIndex = 0;
    GL_Pass* m_currentPass = nullptr;
    bool m_techniqueSelected = false;
    std::vector<Param<float>> m_floatParams;
    std::vector<Param<math::float4>> m_vectorParams;
    std::vector<Param<math::float4x4>> m_matrixParams;
    std::vector<Param<std::vector<math::float4x4>>> m_matrixArrayParams;
    // Counted, so a texture destroyed by its other owners stays valid while it is a parameter.
    std::vector<Param<lang::Ptr<BaseTexture>>> m_textureParams;
};

} // namespace gr::gles2
