/*
 * Tests GL_Primitive and the image batching built on it: which buffers an unlock uploads, how
 * triangles are counted, sorting by depth, and the effect a blit selects. Primitives are made and
 * filled under a lock, then drawn inside the passes of an effect, and the outcome is read from GL
 * call counts and the context's statistics. Blits go through the context's batcher instead and
 * reach GL at a flush.
 */
#include "gr/gles2/GL_Primitive.h"
#include "ContextFixture.h"
#include "GLCallCounter.h"
#include "gr/Image.h"
#include "gr/RenderBatcher.h"
#include "gr/Shader.h"

namespace gr::gles2 {
namespace {

class GL_PrimitiveTest : public test::ContextFixture {
protected:
    // With indices at 0 the primitive has no index buffer and draws its vertices in order.
    lang::Ptr<Primitive> make(int type, uint64_t vertices, uint64_t indices) {
        VertexFormat format;
        format.setPosition(7);
        format.setDiffuse(12);
        return context->createPrimitive(type, format, vertices, indices, 0);
    }

    // Draws the primitive in every pass of an effect.
    void draw(Primitive& primitive, Shader& effect) {
        const int passes = effect.begin();
        for (int i = 0; i < passes; ++i) {
            effect.beginPass(i);
            primitive.draw();
            effect.endPass();
        }
        effect.end();
    }

    // Initialised right after the base class, so the fixture's context must exist by the end of
    // the base constructor; one made in SetUp would come too late.
    lang::Ptr<Shader> effect = context->createShader("shaders/gles2/2d-vertexcolor", 0);
};

TEST_F(GL_PrimitiveTest, WritingVerticesOnlyLeavesTheIndexBuffer) {
    lang::Ptr<Primitive> primitive = make(3, 3, 3);
    test::GLCallCounter counter;
    primitive->lock(ContextObject::LOCK_WRITE | ContextObject::LOCK_VERTICES);
    primitive->unlock();
    EXPECT_EQ(counter.count("BufferData"), 2); // position and colour streams
    // Without LOCK_VERTICES the index buffer is uploaded as well, so three uploads bring the total
    // from 2 to 5. The read lock that follows adds none.
    primitive->lock(ContextObject::LOCK_WRITE);
    primitive->unlock();
    EXPECT_EQ(counter.count("BufferData"), 5);
    primitive->lock(ContextObject::LOCK_READ);
    primitive->unlock();
    EXPECT_EQ(counter.count("BufferData"), 5);
}

TEST_F(GL_PrimitiveTest, CountsTrianglesByPrimitiveType) {
    struct Case {
        int type;
        uint64_t vertices, indices, triangles;
        uint64_t indexBegin = 0;
    };
    // Type 3 uses three vertices or indices a triangle: 6 / 3 = 2, and starting at index 3 of 6
    // leaves one. Types 1, 2 and 4 share vertices and give two fewer triangles than vertices, 5 -
    // 2 = 3, down to 0 for two vertices. Types 5 and 0 give no triangles but still cost a draw
    // call.
    const Case cases[] = {{2, 5, 0, 3},    {3, 6, 0, 2}, {4, 5, 0, 3}, {3, 4, 6, 2}, {1, 4, 0, 2},
                          {3, 4, 6, 1, 3}, {1, 2, 0, 0}, {5, 2, 0, 0}, {0, 1, 0, 0}};
    for (const Case& c : cases) {
        lang::Ptr<Primitive> primitive = make(c.type, c.vertices, c.indices);
        if (c.indices) {
            const uint32_t indices[6] = {0, 1, 2, 2, 1, 3};
            primitive->lock(ContextObject::LOCK_WRITE);
            primitive->setIndices(0, indices, c.indices);
            primitive->unlock();
            // A later start in the index buffer is an offset into it.
            primitive->setIndexBegin(c.indexBegin);
        }
        context->clearStatistics();
        test::GLCallCounter counter;
        draw(*primitive, *effect);
        EXPECT_EQ(context->getStatistics().trianglesDrawn, c.triangles) << c.type;
        // The statistic is the primitive's vertex count, not its index count: 4 even when six
        // indices are drawn.
        EXPECT_EQ(context->getStatistics().verticesDrawn, c.vertices);
        EXPECT_EQ(context->getStatistics().drawCalls, 1u);
        EXPECT_EQ(counter.count(c.indices ? "DrawElements" : "DrawArrays"), 1);
        EXPECT_EQ(gl().GetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(GL_PrimitiveTest, SortsTrianglesForShadersWithASortMode) {
    lang::Ptr<Primitive> primitive = make(3, 6, 6);
    // Four floats a vertex. The first triangle lies at z = 0 and the second at z = 5; seen from
    // the camera at z = -10 they are 10 and 15 away, so indices 3, 4, 5 must move to the front.
    const float positions[] = {0, 0, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 0, 0, 5, 1, 1, 0, 5, 1, 0, 1, 5, 1};
    const uint32_t indices[6] = {0, 1, 2, 3, 4, 5};
    primitive->lock(ContextObject::LOCK_WRITE);
    primitive->setPositions(0, positions, 6);
    primitive->setIndices(0, indices, 6);
    primitive->unlock();
    // Sorting is switched on for a clone, which keeps the fixture's own effect unsorted.
    lang::Ptr<Shader> sorted = effect->clone();
    primitive->setShader(sorted.ptr());
    sorted->setSortMode(1);
    // Sorting by distance needs the camera position and the world matrix, so both are set before
    // the draw.
    sorted->setVector(ShaderSemantic::CAMERAP, math::float4(0, 0, -10, 1));
    sorted->setMatrix(ShaderSemantic::WORLDTM, math::float4x4(1.0f));
    test::GLCallCounter counter;
    draw(*primitive, *sorted);
    // Back to front: the far triangle (z 5) comes first and the sorted indices are uploaded.
    uint32_t first = 0;
    primitive->getIndices(0, &first, 1);
    EXPECT_EQ(first, 3u);
    EXPECT_GE(counter.count("BufferData"), 1);

    // Two indices do not make up one triangle, so there is nothing to reorder and nothing to
    // upload again.
    lang::Ptr<Primitive> two = make(3, 3, 2);
    two->setShader(sorted.ptr());
    counter.reset();
    draw(*two, *sorted);
    EXPECT_EQ(counter.count("BufferData"), 0);
}

TEST_F(GL_PrimitiveTest, BlitsPickTheirSpriteEffect) {
    lang::Ptr<Image> opaque = context->createImage(4, 4, 0, SurfaceFormat::B8G8R8, 0);
    const float corners[12] = {0, 0, 0, 4, 0, 0, 0, 4, 0, 4, 4, 0};
    const float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    context->getDrawState().alphaFactor = 0.5f;
    // The alpha factor of 0.5 does not sway blitQuad, which takes the plain effect, whereas blit
    // below switches to the alpha one. This call comes first because the next check needs the
    // alpha effect not to have been created yet.
    opaque->blitQuad(context.ptr(), corners, uv, nullptr, nullptr);
    context->flush();
    EXPECT_NE(context->findShader("2d-sprite"), nullptr);
    EXPECT_EQ(context->findShader("2d-sprite-alpha"), nullptr);
    opaque->blit(context.ptr(), 0, 0, 4, 4, 0, 0, 4, 4, nullptr, nullptr);
    context->flush();
    EXPECT_NE(context->findShader("2d-sprite-alpha"), nullptr);

    // In world space explicit texture coordinates skip the mapping and are never dropped.
    context->getDrawState().worldSpace = true;
    context->clearStatistics();
    // Position (500, 500) is outside the viewport. In world space the quad is counted all the
    // same; with the flag off the same call is dropped, so the count stays at 1.
    opaque->blitTexCoords(context.ptr(), 500, 500, 4, 4, uv, nullptr, nullptr);
    EXPECT_EQ(context->getStatistics().imageQuads, 1u);
    context->getDrawState().worldSpace = false;
    opaque->blitTexCoords(context.ptr(), 500, 500, 4, 4, uv, nullptr, nullptr);
    EXPECT_EQ(context->getStatistics().imageQuads, 1u);
}

TEST_F(GL_PrimitiveTest, AnImageBeingBatchedIsDrawnBeforeItGoes) {
    {
        // The inner scope gives up the test's own reference while the quad is still waiting in the
        // batch.
        lang::Ptr<Image> image = context->createImage(4, 4, 0, SurfaceFormat::B8G8R8, 0);
        image->blit(context.ptr(), 0, 0, 4, 4, 0, 0, 4, 4, nullptr, nullptr);
        EXPECT_EQ(context->getBatcher().getImage(), image.ptr());
    }
    // The batcher's own reference keeps it until the batch is drawn.
    test::GLCallCounter counter;
    context->flush();
    EXPECT_EQ(counter.count("DrawArrays"), 1);
    // After drawing, the batcher lets go of the image, so it does not keep it alive any longer.
    EXPECT_EQ(context->getBatcher().getImage(), nullptr);
}

} // namespace
} // namespace gr::gles2
