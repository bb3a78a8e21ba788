/*
 * Collects lines and image quads that share the same drawing settings and sends them to the
 * graphics context as one primitive. add() expands each item into flat vertex arrays and first
 * flushes the pending batch when the new item doesn't fit it. flush() draws the arrays through
 * draw() and empties them through reset(), on failure as well. The enabled flag is off while this
 * happens, so a nested flush() does nothing. The draw state is the one captured with the first
 * item, while view and projection are read at drawing time.
 */
#include "gr/RenderBatcher.h"

#include "gr/Context.h"
#include "gr/Image.h"
#include "gr/LockScope.h"
#include "gr/Primitive.h"
#include "gr/Shader.h"
#include "gr/VertexComponentFormat.h"
#include "gr/VertexDataType.h"

#include <cstring>
#include <iterator>

namespace gr {

namespace {

// Corner order of the two triangles of a quad.
const int QUAD_CORNERS[6] = {0, 1, 2, 2, 1, 3};

// The corner size is known here, so the copies are inlined: a batch of sprites appends thousands a frame.
template <int PER_CORNER> void appendItem(std::vector<float>& out, const float* values, int type) {
    // A line has two corners and needs no expansion, so with three floats per corner six values
    // are copied unchanged.
    if (type == RenderBatcher::BATCH_LINE) {
        out.insert(out.end(), values, values + 2 * PER_CORNER);
        return;
    }
    const size_t at = out.size();
    // Grows once for the entire quad, which keeps the write pointer valid through the loop. With
    // three floats per corner, 12 input floats for four corners become 18 for six vertices.
    out.resize(at + std::size(QUAD_CORNERS) * size_t(PER_CORNER));
    float* to = out.data() + at;
    for (int corner : QUAD_CORNERS) {
        std::memcpy(to, values + corner * PER_CORNER, sizeof(float) * PER_CORNER);
        to += PER_CORNER;
    }
}

} // namespace

RenderBatcher::RenderBatcher(Context* context) : m_context(context) {}

RenderBatcher::~RenderBatcher() = default;

// Image and shader are compared by identity. Colours must be present in the whole batch or in none
// of it, or the colour array would fall out of step with the positions.
bool RenderBatcher::matches(int type, Shader* shader, bool hasColors, Image* image,
                            const DrawState& state) const {
    return image == m_image.ptr() && shader == m_shader.ptr() && type == m_type &&
           state.clipRect == m_state.clipRect && state.alphaFactor == m_state.alphaFactor &&
           state.colorSaturation == m_state.colorSaturation && state.worldMatrix == m_state.worldMatrix &&
           hasColors == !m_colors.empty();
}

void RenderBatcher::add(int type, Shader* shader, const float* positions, const float* texCoords,
                        const float* colors, Image* image) {
    if (type == BATCH_IMAGE_QUAD) ++m_context->getStatistics().imageQuads;
    const DrawState& state = m_context->getDrawState();
    if (!isEmpty() && !matches(type, shader, colors != nullptr, image, state)) flush();
    if (isEmpty()) {
        m_type = type;
        m_shader = shader;
        m_image = image;
        m_state = state;
    }
    appendItem<3>(m_positions, positions, type);
    if (texCoords) appendItem<2>(m_texCoords, texCoords, type);
    if (colors) appendItem<4>(m_colors, colors, type);
}

void RenderBatcher::flush() {
    if (!m_enabled || (!m_image && !m_shader)) return;
    if (m_type == BATCH_IMAGE_QUAD) ++m_context->getStatistics().imageBatches;
    m_enabled = false;
    try {
        draw();
    } catch (...) {
        // Drop the batch so that the next frame draws normally.
        reset();
        throw;
    }
    reset();
}

void RenderBatcher::draw() {
    VertexFormat format;
    format.setPosition(VCF_FLOAT3);
    if (!m_texCoords.empty()) format.addTexCoord(VCF_FLOAT2);
    // The source data stays float; only the format stored in the primitive differs by platform.
    if (!m_colors.empty())
        format.setDiffuse(m_context->getPlatformType() == Context::DX11 ? VCF_FLOAT4 : VCF_BYTE4);

    // Two quads give 36 position floats, hence 12 vertices.
    const size_t vertices = m_positions.size() / 3;
    Primitive* primitive = m_context->getDynamicPrimitive(
        m_type == BATCH_LINE ? PRIMITIVE_LINES : PRIMITIVE_TRIANGLES, format, vertices, 0);
    {
        // The inner block ends the lock before the primitive is drawn.
        LockScope lock(primitive, ContextObject::LOCK_WRITE);
        primitive->setVertexData(DT_POSITION, 0, m_positions.data(), VCF_FLOAT3, vertices);
        if (!m_texCoords.empty())
            primitive->setVertexData(DT_TEX0, 0, m_texCoords.data(), VCF_FLOAT2, m_texCoords.size() / 2);
        if (!m_colors.empty())
            primitive->setVertexData(DT_DIFFUSE, 0, m_colors.data(), VCF_FLOAT4, m_colors.size() / 4);
        primitive->setVertexBegin(0);
        primitive->setVertexEnd(vertices);
    }
    m_context->setScissor(m_state.clipRect);

    Shader* shader = m_shader.ptr();
    shader->setFloat("ALPHA_FACTOR", m_state.alphaFactor);
    shader->setFloat("COLOR_SATURATION", m_state.colorSaturation);
    if (m_image) shader->setTexture("BASEMAP", m_image->getBaseTexture());
    primitive->setShader(shader);

    const int passes = shader->begin();
    bool inPass = false;
    try {
        const math::float4x4& world = m_state.worldMatrix;
        const math::float4x4& view = m_context->getView();
        const math::float4x4& projection = m_context->getProjection();
        shader->setMatrix(ShaderSemantic::WORLDTM, world);
        shader->setMatrix(ShaderSemantic::VIEWTM, view);
        shader->setMatrix(ShaderSemantic::PROJTM, projection);
        shader->setMatrix(ShaderSemantic::TOTALTM, math::mul(math::mul(projection, view), world));
        for (int i = 0; i < passes; ++i) {
            // A pass that fails to begin may have made its program current: it is ended too.
            inPass = true;
            shader->beginPass(i);
            primitive->draw();
            // Cleared before endPass() so that the handler doesn't end the same pass twice if
            // endPass() itself throws.
            inPass = false;
            shader->endPass();
        }
    } catch (...) {
        // Close what was opened; the first exception is the one the caller sees.
        try {
            if (inPass) shader->endPass();
            shader->end();
        } catch (...) {
        }
        throw;
    }
    shader->end();
}

void RenderBatcher::reset() {
    m_enabled = false;
    // clear() keeps the capacity, so the next batch can fill the arrays without allocating again.
    m_positions.clear();
    m_texCoords.clear();
    m_colors.clear();
    // Releasing the image may destroy it; its destructor finds the batcher disabled.
    m_image = nullptr;
    m_shader = nullptr;
    m_enabled = true;
}

} // namespace gr
