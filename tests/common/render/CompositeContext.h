#pragma once

#include "RecordingContext.h"

#include <map>
#include <string>
#include <vector>

namespace render::test {

// A recording effect that also keeps its vector parameters.
class VectorShader : public gr::test::RecordingShader {
public:
    std::map<std::string, math::float4> vectors;
    void setVector(const char* name, const math::float4& v) override { vectors[name] = v; }
    math::float4 getVector(const char* name) const override {
        auto it = vectors.find(name);
        return it == vectors.end() ? math::float4{0, 0, 0, 0} : it->second;
    }
};

// A recording context whose effects are vector-keeping recording effects, remembered by path.
class CompositeContext : public gr::test::RecordingContext {
public:
    std::map<std::string, lang::Ptr<VectorShader>> shaders;

    gr::Shader* createShader(const std::string& name, int) override {
        lang::Ptr<VectorShader>& shader = shaders[name];
        if (!shader) {
            shader = new VectorShader;
            shader->setName(name.substr(name.rfind('/') + 1));
        }
        return shader.ptr();
    }
};

} // namespace render::test
