#pragma once

#include "gr/ContextObject.h"
#include "gr/ShaderSemantic.h"
#include "math/Matrix.h"

#include <string>

namespace gr {

class BaseTexture;

// An effect: techniques of passes and named parameters. Drawing is begin(), then beginPass(i), the
// draws and endPass() for each of the passes begin() returned, then end(). The operations taking a
// semantic set the parameter named after it (getSemanticName).
class Shader : public ContextObject {
public:
    Shader() : ContextObject(CLASSID_SHADER) {}

    // A private copy; its parameters and render states change without touching this shader.
    virtual Shader* clone() const = 0;
    virtual void setTechnique(const char* name) = 0;
    virtual bool hasTechnique(const char* name) const = 0;
    virtual void setTexture(ShaderSemantic semantic, BaseTexture* texture) = 0;
    virtual void setTexture(const char* name, BaseTexture* texture) = 0;
    virtual void setMatrix(ShaderSemantic semantic, const math::float4x4& m) = 0;
    virtual void setMatrix(const char* name, const math::float4x4& m) = 0;
    virtual void setMatrixArray(ShaderSemantic semantic, const math::float4x4* matrices, int count) = 0;
    virtual void setVector(ShaderSemantic semantic, const math::float4& v) = 0;
    virtual void setVector(const char* name, const math::float4& v) = 0;
    virtual void setFloat(ShaderSemantic semantic, float value) = 0;
    virtual void setFloat(const char* name, float value) = 0;
    virtual BaseTexture* getTexture(const char* name) const = 0;
    virtual math::float4x4 getMatrix(const char* name) const = 0;
    virtual math::float4 getVector(const char* name) const = 0;
    virtual float getFloat(const char* name) const = 0;
    // Returns the number of passes of the selected technique.
    virtual int begin() = 0;
    virtual void beginPass(int index) = 0;
    virtual void endPass() = 0;
    virtual void end() = 0;
    virtual void setName(const std::string& name) = 0;
    virtual void setSortMode(int mode) = 0;
    virtual int getPriority() const = 0;
    virtual int getSortMode() const = 0;
    virtual bool isTechniqueSelected() const = 0;
    virtual const std::string& getName() const = 0;
};

} // namespace gr
