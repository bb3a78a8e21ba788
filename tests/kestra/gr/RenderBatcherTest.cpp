/*
 * Drives the batcher through a recording context and checks which quads and lines share a draw,
 * what vertices and parameters reach it, and what state is left after a flush, an exception or a
 * reset. Adding only collects: draws grows when a flush or present comes, or when the next item no
 * longer fits the batch. Most tests therefore add items, flush, and then count draws and vertices.
 * The tests at the end cover the context itself: platform names, statistics and loading an image
 * by path.
 */
#include "RecordingContext.h"

#include "gr/VertexComponentFormat.h"
#include "gr/VertexDataType.h"

#include "io/Roots.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace gr;
using namespace gr::test;

namespace {

// Three floats for each corner of a unit square.
const float QUAD[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}; // top-left, top-right, bottom-left, bottom-right
const float UV[8] = {0, 0, 1, 0, 0, 1, 1, 1};
// Two end points of three floats each, (0, 0, 0) and (0.5, 0.5, 0).
const float LINE[6] = {0, 0, 0, 0.5f, 0.5f, 0};

// Gives each test its own context, two shaders for telling batches apart, and two images without a
// blit log. The helpers add the same unit square each time, so only the argument a test varies can
// split a batch.
class RenderBatcherTest : public ::testing::Test {
protected:
    RenderBatcherTest()
        : context(new RecordingContext), shader(new RecordingShader), other(new RecordingShader),
          image(new RecordingImage(context.ptr())), image2(new RecordingImage(context.ptr())) {}
    // Runs before the members are destroyed, so quads left behind by a failed test are dropped
    // instead of being flushed by an image's destructor.
    ~RenderBatcherTest() override { context->getBatcher().reset(); }

    RenderBatcher& batcher() { return context->getBatcher(); }
    // Uses the fixture's default shader when none is given.
    void imageQuad(Image* img, Shader* s = nullptr) {
        batcher().add(RenderBatcher::BATCH_IMAGE_QUAD, s ? s : shader.ptr(), QUAD, UV, nullptr, img);
    }
    void quad(Shader* s, const float* colors = nullptr) {
        batcher().add(RenderBatcher::BATCH_QUAD, s, QUAD, nullptr, colors, nullptr);
    }

    // Declared first and so destroyed last: the images hold a plain pointer to it and use it in
    // their destructors.
    lang::Ptr<RecordingContext> context;
    lang::Ptr<RecordingShader> shader;
    lang::Ptr<RecordingShader> other;
    lang::Ptr<RecordingImage> image;
    lang::Ptr<RecordingImage> image2;
};

} // namespace

TEST_F(RenderBatcherTest, QuadsOfOneImageBecomeOneDraw) {
    imageQuad(image.ptr());
    imageQuad(image.ptr());
    EXPECT_TRUE(context->draws.empty());
    imageQuad(image2.ptr()); // another image: the first two are drawn now
    ASSERT_EQ(context->draws.size(), 1u);
    const RecordedDraw& d = context->draws[0];
    EXPECT_EQ(d.primitiveType, PRIMITIVE_TRIANGLES);
    // Two quads of two triangles each: 2 * 2 * 3 = 12 vertices.
    EXPECT_EQ(d.vertexCount, 12u);
    EXPECT_EQ(d.texture, image->getBaseTexture());
    EXPECT_EQ(d.shader, shader.ptr());
    context->present();
    ASSERT_EQ(context->draws.size(), 2u);
    EXPECT_EQ(context->draws[1].vertexCount, 6u);
    EXPECT_EQ(context->draws[1].texture, image2->getBaseTexture());
    EXPECT_EQ(context->getStatistics().imageQuads, 3u);
    EXPECT_EQ(context->getStatistics().imageBatches, 2u);
}

TEST_F(RenderBatcherTest, QuadCornersMakeTwoTrianglesWithTheirTexCoords) {
    // Four values per corner, all distinct so that a swapped corner shows. The 13.9 tests the
    // conversion to bytes, which must give 13 and not 14.
    const float colors[16] = {10, 20, 30, 40, 11, 21, 31, 41, 12, 22, 32, 42, 13.9f, 23, 33, 127};
    batcher().add(RenderBatcher::BATCH_IMAGE_QUAD, shader.ptr(), QUAD, UV, colors, image.ptr());
    batcher().flush();
    ASSERT_EQ(context->draws.size(), 1u);
    const RecordedDraw& d = context->draws[0];
    // The corner used by each of the six vertices. The triangles 0, 1, 2 and 2, 1, 3 share the
    // edge between corners 1 and 2 and wind the same way; vertex 3, for instance, is corner 2 at
    // (0, 1, 0).
    const int order[6] = {0, 1, 2, 2, 1, 3};
    for (int v = 0; v < 6; ++v) {
        const int c = order[v];
        EXPECT_EQ(d.positions[v * 4], QUAD[c * 3]) << v;
        EXPECT_EQ(d.positions[v * 4 + 1], QUAD[c * 3 + 1]) << v;
        EXPECT_EQ(d.texCoords[v * 4], UV[c * 2]) << v;
        EXPECT_EQ(d.texCoords[v * 4 + 1], UV[c * 2 + 1]) << v;
        EXPECT_EQ(d.colors[v * 4], static_cast<int>(colors[c * 4])) << v; // truncated to bytes
        EXPECT_EQ(d.colors[v * 4 + 3], colors[c * 4 + 3]) << v;
    }
    EXPECT_EQ(d.format.getFormat(DT_POSITION), VCF_FLOAT3);
    EXPECT_EQ(d.format.getFormat(DT_TEX0), VCF_FLOAT2);
    EXPECT_EQ(d.format.getFormat(DT_DIFFUSE), VCF_BYTE4);

    // The colour format is chosen by platform: bytes above, floats on DX11.
    context->platform = Context::DX11;
    quad(shader.ptr(), colors);
    batcher().flush();
    EXPECT_EQ(context->draws.back().format.getFormat(DT_DIFFUSE), VCF_FLOAT4);
    // Index 23 is 5 * 4 + 3, the fourth component of the last vertex, which is corner 3 and so
    // colors[15].
    EXPECT_EQ(context->draws.back().colors[23], 127);
    EXPECT_EQ(context->draws.back().format.getFormat(DT_TEX0), 0);
}

TEST_F(RenderBatcherTest, KeyChangesSplitTheBatch) {
    struct Case {
        const char* what;
        void (*change)(DrawState&);
    };
    // Each case changes one field of the draw state between two otherwise equal quads. The world
    // matrix has to stay last, because the checks after the loop read the draws of the final case.
    const Case cases[] = {
        {"alpha factor", [](DrawState& s) { s.alphaFactor = 0.5f; }},
        {"clip rectangle", [](DrawState& s) { s.clipRect = Rect(10, 10); }},
        {"colour saturation", [](DrawState& s) { s.colorSaturation = 0.0f; }},
        {"world matrix", [](DrawState& s) { s.worldMatrix.m[0][3] = 5.0f; }},
    };
    for (const Case& c : cases) {
        context->draws.clear();
        // Undoes the previous case's change, so that each split has a single cause.
        context->setDrawState(DrawState());
        imageQuad(image.ptr());
        // The first quad is still waiting here, so its batch must have kept the state it was added
        // with.
        c.change(context->getDrawState());
        imageQuad(image.ptr());
        context->flush();
        ASSERT_EQ(context->draws.size(), 2u) << c.what;
        EXPECT_EQ(context->draws[0].vertexCount, 6u) << c.what;
    }
    // A later quad is drawn with its own world matrix, never the earlier quad's.
    EXPECT_EQ(context->draws[0].world.m[0][3], 0.0f);
    EXPECT_EQ(context->draws[1].world.m[0][3], 5.0f);
}

TEST_F(RenderBatcherTest, TypeImageShaderAndColoursSplitTheBatch) {
    // All zeros, since only the presence of colours matters here: a quad with them cannot join a
    // batch without them.
    const float colors[16] = {};
    quad(shader.ptr());
    imageQuad(image.ptr()); // same shader, but type and image differ
    imageQuad(image.ptr(), other.ptr());
    imageQuad(image.ptr(), other.ptr());
    quad(shader.ptr());
    quad(shader.ptr(), colors);
    quad(shader.ptr(), colors);
    batcher().add(RenderBatcher::BATCH_LINE, shader.ptr(), LINE, nullptr, colors, nullptr);
    context->flush();
    std::vector<uint64_t> counts;
    for (const RecordedDraw& d : context->draws)
        counts.push_back(d.vertexCount);
    // Eight adds give six draws: a plain quad (6), an image quad (6), two image quads with the
    // other shader (12), a plain quad (6), two coloured quads (12) and a line (2).
    EXPECT_EQ(counts, (std::vector<uint64_t>{6, 6, 12, 6, 12, 2}));
    EXPECT_EQ(context->draws[2].shader, other.ptr());
    EXPECT_EQ(context->draws.back().primitiveType, PRIMITIVE_LINES);
    // Only image quads enter these statistics: one with the first shader and two with the other
    // make three quads in two batches.
    EXPECT_EQ(context->getStatistics().imageQuads, 3u);
    EXPECT_EQ(context->getStatistics().imageBatches, 2u);
}

TEST_F(RenderBatcherTest, LinesAreDrawnAsALineList) {
    batcher().add(RenderBatcher::BATCH_LINE, shader.ptr(), LINE, nullptr, nullptr, nullptr);
    batcher().add(RenderBatcher::BATCH_LINE, shader.ptr(), LINE, nullptr, nullptr, nullptr);
    context->flush();
    ASSERT_EQ(context->draws.size(), 1u);
    EXPECT_EQ(context->draws[0].primitiveType, PRIMITIVE_LINES);
    // Each line brings both its end points, so two lines give four vertices. Index 4 below is the
    // x of the second vertex, the end of the first line.
    EXPECT_EQ(context->draws[0].vertexCount, 4u);
    EXPECT_EQ(context->draws[0].positions[4], 0.5f);
    EXPECT_EQ(context->getStatistics().imageQuads, 0u);
}

TEST_F(RenderBatcherTest, EmptyFlushDoesNothing) {
    batcher().flush();
    context->present();
    EXPECT_TRUE(context->draws.empty());
    // An empty batch must return before the clip rectangle is applied, not merely skip the draw.
    EXPECT_EQ(context->scissorCalls, 0);
    EXPECT_EQ(context->getStatistics().imageBatches, 0u);
}

TEST_F(RenderBatcherTest, DrawSetsTheShaderParametersAndRunsEveryPass) {
    lang::Ptr<RecordingShader> twoPass(new RecordingShader(2));
    math::float4x4 projection(2.0f), view(1.0f), world(1.0f);
    // Different entries in the view and world matrices let each be recognised under its own
    // semantic.
    view.m[0][3] = 3;
    world.m[1][3] = 4;
    context->setProjection(projection);
    context->setView(view);
    DrawState& state = context->getDrawState();
    state.worldMatrix = world;
    state.alphaFactor = 0.25f;
    state.colorSaturation = 0.5f;
    state.clipRect = Rect(1, 2, 30, 40);
    imageQuad(image.ptr(), twoPass.ptr());
    context->present();
    // One batch, but the primitive is drawn once in each of the two passes.
    ASSERT_EQ(context->draws.size(), 2u);
    EXPECT_EQ(context->scissor, Rect(1, 2, 30, 40));
    EXPECT_EQ(twoPass->floats["ALPHA_FACTOR"], 0.25f);
    EXPECT_EQ(twoPass->floats["COLOR_SATURATION"], 0.5f);
    EXPECT_EQ(twoPass->matrices["VIEWTM"], view);
    EXPECT_EQ(twoPass->matrices["PROJTM"], projection);
    // Translations sit in the last column, so the world matrix on the right is applied first, then
    // the view, then the projection.
    EXPECT_EQ(twoPass->matrices["TOTALTM"], math::mul(math::mul(projection, view), world));
    EXPECT_EQ(twoPass->calls,
              (std::vector<std::string>{"begin", "beginPass 0", "endPass", "beginPass 1", "endPass", "end"}));
}

TEST_F(RenderBatcherTest, ExceptionInFlushEndsThePassAndLeavesTheBatcherUsable) {
    lang::Ptr<RecordingShader> failing(new RecordingShader(2));
    // Fails in the second pass, when the first has already been drawn.
    failing->throwInPass = 1;
    imageQuad(image.ptr(), failing.ptr());
    EXPECT_THROW(context->flush(), std::runtime_error);
    // The pass whose beginPass threw is still closed with endPass, and end still follows, before
    // the exception reaches the caller.
    EXPECT_EQ(failing->calls,
              (std::vector<std::string>{"begin", "beginPass 0", "endPass", "beginPass 1", "endPass", "end"}));
    // The failed batch is discarded, not kept for another try. The next quad therefore gives 6
    // vertices below, not 12.
    EXPECT_TRUE(batcher().isEmpty());
    EXPECT_EQ(batcher().getImage(), nullptr);

    context->draws.clear();
    imageQuad(image.ptr());
    context->flush();
    ASSERT_EQ(context->draws.size(), 1u);
    EXPECT_EQ(context->draws[0].vertexCount, 6u);
}

TEST_F(RenderBatcherTest, AnImageHeldOnlyByTheBatchIsReleasedAfterTheDraw) {
    // No local pointer holds this image, so the batch's reference is the last one. Its destructor
    // runs once the batch lets go, and a single draw shows that it did not flush the same quad
    // again.
    imageQuad(new RecordingImage(context.ptr()));
    context->flush();
    EXPECT_EQ(context->draws.size(), 1u);
    EXPECT_EQ(batcher().getImage(), nullptr);
    // Released by reset, an image finds the batcher disabled and draws nothing.
    {
        lang::Ptr<RecordingImage> doomed(new RecordingImage(context.ptr()));
        imageQuad(doomed.ptr());
        // Discards the waiting quad without drawing it, so the count below is still 1 after the
        // image is destroyed at the end of the block.
        batcher().reset();
    }
    EXPECT_EQ(context->draws.size(), 1u);
}

TEST(ContextTest, PlatformNamesAndStatistics) {
    lang::Ptr<RecordingContext> context(new RecordingContext);
    EXPECT_STREQ(context->getPlatformName(), "gles2");
    context->platform = Context::METAL;
    EXPECT_STREQ(context->getPlatformName(), "metal");
    context->getStatistics().trianglesDrawn = 7;
    context->getStatistics().imagesCreated = 2;
    context->clearStatistics();
    EXPECT_EQ(context->getStatistics().trianglesDrawn, 0u);
    EXPECT_EQ(context->getStatistics().imagesCreated, 0u);
    EXPECT_FALSE(context->isShadowingEnabled());
    EXPECT_EQ(context->getDevice(), nullptr);
}

namespace {

// Remembers what loadImage(stream, name) was given.
class LoadingContext : public RecordingContext {
public:
    std::string name;
    std::string content;
    // Reads at most 16 bytes, enough for the test's file. The count returned by read sets the
    // length, so "pixels" gives six characters without the buffer's zero padding.
    Image* loadImage(io::InputStream* stream, const std::string& n) override {
        name = n;
        char buffer[16] = {};
        content.assign(buffer, stream->read(buffer, sizeof buffer));
        return nullptr;
    }
    using Context::loadImage;
};

} // namespace

// The overload taking only a path is expected to open the file under the bundle root and pass the
// stream, with the path as its name, to the virtual overload that LoadingContext replaces.
TEST(ContextTest, LoadImageByPathOpensItInTheBundle) {
    // A writable array, because mkdtemp replaces the X characters in place with the name it
    // creates.
    char folder[] = "/tmp/grtestXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string root = std::string(folder) + "/";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded.
    std::ofstream(root + "sprite.png") << "pixels";
    // The root is shared by the whole process, so it is put back before the checks for the sake of
    // later tests.
    const std::string savedRoot = io::getBundleRoot();
    io::setBundleRoot(root);
    lang::Ptr<LoadingContext> context(new LoadingContext);
    context->loadImage(std::string("sprite.png"));
    io::setBundleRoot(savedRoot);
    std::remove((root + "sprite.png").c_str());
    // Removes the folder only if it is empty, hence after the file.
    std::remove(folder);
    EXPECT_EQ(context->name, "sprite.png");
    EXPECT_EQ(context->content, "pixels");
}
