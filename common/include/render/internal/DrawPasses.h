#pragma once

#include "gr/Context.h"
#include "gr/Primitive.h"
#include "gr/Shader.h"
#include "gr/ShaderSemantic.h"

namespace internal {

// WORLDTM from the context's 2D transform, VIEWTM, PROJTM and their product TOTALTM.
inline void setMatrices(gr::Shader* effect, gr::Context* context) {
    const math::float4x4& world = context->getDrawState().worldMatrix;
    const math::float4x4& view = context->getView();
    const math::float4x4& projection = context->getProjection();
    effect->setMatrix(gr::ShaderSemantic::WORLDTM, world);
    effect->setMatrix(gr::ShaderSemantic::VIEWTM, view);
    effect->setMatrix(gr::ShaderSemantic::PROJTM, projection);
    effect->setMatrix(gr::ShaderSemantic::TOTALTM, math::mul(math::mul(projection, view), world));
}

// Draws the primitive once per pass of its effect, ending the effect even when a pass fails.
inline void drawPasses(gr::Shader* effect, gr::Primitive* primitive) {
    primitive->setShader(effect);
    const int passes = effect->begin();
    try {
        for (int i = 0; i < passes; ++i) {
            effect->beginPass(i);
            primitive->draw();
            effect->endPass();
        }
    } catch (...) {
        effect->end();
        throw;
    }
    effect->end();
}

} // namespace internal
