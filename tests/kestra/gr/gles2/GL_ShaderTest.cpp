/*
 * Checks how an effect shader picks techniques, keeps parameters and hands them to GL, using a
 * small effect written into the fixture's bundle. Values set on the shader are stored by name, and
 * beginPass() uploads those that the pass's program uses and GL does not already hold. Drawing
 * runs in the order begin(), beginPass(), draw, endPass(). The tests observe the result through
 * pass counts, counted GL calls and pixels read back.
 */
#include "gr/gles2/GL_Shader.h"
#include "ContextFixture.h"
#include "GLCallCounter.h"
#include "gr/GraphicsException.h"
#include "gr/Texture.h"
#include "gr/dev/Device.h"
#include "gr/gles2/GL_Pass.h"
#include "gr/gles2/GL_Technique.h"
#include "gr/gles2/GL_Texture.h"

namespace gr::gles2 {
namespace {

const char* const VERTEX =
    "uniform mat4 TOTALTM;\nuniform vec4 TINT;\nattribute vec3 DT_POSITION;\n"
    "attribute vec4 DT_DIFFUSE;\nvarying vec4 color;\n"
    "void main() { gl_Position = TOTALTM * vec4(DT_POSITION, 1.0); color = DT_DIFFUSE * TINT; }\n";
// Both samplers feed the output, because a linker may drop a uniform that has no influence on it.
// Their term is scaled by 0.01, so with GAIN at 1 it shifts a channel by less than 3 of 255.
const char* const FRAGMENT = "precision mediump float;\nuniform float GAIN;\nuniform sampler2D BASEMAP;\n"
                             "uniform sampler2D DETAIL;\nvarying vec4 color;\nvoid main() {\n"
                             " gl_FragColor = color * GAIN + texture2D(BASEMAP, vec2(0.5)) * "
                             "texture2D(DETAIL, vec2(0.5)) * GAIN * 0.01;\n}\n";

class GL_ShaderTest : public test::ContextFixture {
protected:
    GL_ShaderTest() {
        bundle.write("fx/v.vsh", VERTEX);
        bundle.write("fx/f.fsh", FRAGMENT);
        // The techniques differ in pass count, so begin() alone tells which one is selected: 1 for
        // Other, 2 for Default. Other stands first, and a new shader starts with it.
        bundle.write("fx/e.fx",
                     "technique Other { pass A { VertexShader = v.vsh; PixelShader = f.fsh; } }\n"
                     "technique Default { pass A { VertexShader = v.vsh; PixelShader = f.fsh; }\n"
                     " pass B { VertexShader = v.vsh; PixelShader = f.fsh; EnableBlending = TRUE; } }\n");
        shader = new GL_Shader(context.ptr(), "e", "fx/e.fx", 0);
    }

    lang::Ptr<GL_Shader> shader;
};

TEST_F(GL_ShaderTest, SelectsTechniquesByName) {
    EXPECT_TRUE(shader->isTechniqueSelected());
    EXPECT_EQ(shader->begin(), 1);
    // A null name selects Default, not the first technique in the file.
    shader->setTechnique(nullptr);
    EXPECT_EQ(shader->begin(), 2);
    // An unknown name clears the selection instead of keeping the earlier one, so begin() reports
    // 0 passes.
    shader->setTechnique("Missing");
    EXPECT_FALSE(shader->isTechniqueSelected());
    EXPECT_EQ(shader->begin(), 0);
    shader->setTechnique("Other");
    EXPECT_EQ(shader->begin(), 1);
    EXPECT_TRUE(shader->hasTechnique("Default"));
    EXPECT_FALSE(shader->hasTechnique(""));
    EXPECT_FALSE(shader->hasTechnique(nullptr));
}

TEST_F(GL_ShaderTest, StoresParametersByNameAndSemantic) {
    EXPECT_EQ(shader->getMatrix("NONE"), math::float4x4(0.0f));
    EXPECT_EQ(shader->getFloat("NONE"), 0.0f);
    shader->setFloat("GAIN", 2.0f);
    shader->setFloat("GAIN", 3.0f);
    EXPECT_EQ(shader->getFloat("GAIN"), 3.0f);
    // A semantic and its name reach the same parameter: the value set through the enum is read
    // back by string.
    shader->setVector(ShaderSemantic::CAMERAP, math::float4(1, 2, 3, 4));
    EXPECT_EQ(shader->getVector("CAMERAP"), math::float4(1, 2, 3, 4));
    EXPECT_EQ(context->getSortCameraPosition(), math::float4(0, 0, 0, 0)); // sort mode 0
    shader->setSortMode(1);
    shader->setMatrix(ShaderSemantic::WORLDTM, math::float4x4(2.0f));
    EXPECT_EQ(context->getSortWorldMatrix(), math::float4x4(2.0f));
    const math::float4x4 bones[3] = {math::float4x4(1.0f), math::float4x4(2.0f), math::float4x4(3.0f)};
    shader->setMatrixArray(ShaderSemantic::BONEWORLDTM, bones, 3);
    EXPECT_EQ(context->getBoneMatrices().size(), 3u);
    // In mode 3 the bone array is not passed on to the context, which keeps the 3 matrices from
    // before; forwarding would have left 1.
    shader->setSortMode(3);
    shader->setMatrixArray(ShaderSemantic::BONEWORLDTM, bones, 1);
    EXPECT_EQ(context->getBoneMatrices().size(), 3u);
}

TEST_F(GL_ShaderTest, UploadsChangedParametersWhenAPassBegins) {
    lang::Ptr<Texture> texture = context->createTexture(4, 4, 0, SurfaceFormat::A8B8G8R8, 0);
    shader->setFloat("GAIN", 0.0f);
    shader->setVector("TINT", math::float4(1, 1, 1, 1));
    shader->setMatrix(ShaderSemantic::TOTALTM, math::float4x4(1.0f));
    // No shader declares UNUSED, so it causes no upload. The Uniform1f count of 0 below covers
    // both it and GAIN.
    shader->setFloat("UNUSED", 5.0f);
    test::GLCallCounter counter;
    ASSERT_EQ(shader->begin(), 1);
    shader->beginPass(0);
    EXPECT_EQ(counter.count("Uniform1f"), 0); // zero is what GL starts with
    EXPECT_EQ(counter.count("Uniform4f"), 1);
    EXPECT_EQ(counter.count("UniformMatrix4fv"), 1);
    // Set during a pass: bound when the next pass begins.
    shader->setTexture("BASEMAP", texture.ptr());
    EXPECT_EQ(counter.count("BindTexture"), 0);
    shader->endPass();
    shader->beginPass(0);
    EXPECT_EQ(counter.count("BindTexture"), 1);
    EXPECT_EQ(counter.count("Uniform4f"), 1);
    shader->endPass();
    shader->end();
    EXPECT_EQ(GL_StateCache::current().boundTexture2D[0],
              static_cast<GL_Texture*>(texture.ptr())->getGLTexture());
}

TEST_F(GL_ShaderTest, ParametersHoldTheirTextures) {
    {
        // This pointer goes out of scope before the texture is asked for again, so the parameter
        // has to hold a reference of its own.
        lang::Ptr<Texture> texture = context->createTexture(4, 4, 0, SurfaceFormat::A8B8G8R8, 0);
        shader->setTexture("BASEMAP", texture.ptr());
    }
    ASSERT_NE(shader->getTexture("BASEMAP"), nullptr);
    EXPECT_EQ(shader->getTexture("BASEMAP")->getWidth(), 4);
    shader->begin();
    shader->beginPass(0);
    shader->endPass();
    // Eight units at most.
    for (int i = 1; i < GL_Shader::MAX_TEXTURES; ++i)
        shader->setTexture(std::string("T").append(std::to_string(i)).c_str(), nullptr);
    // BASEMAP and T1 to T7 fill the eight slots, and a null texture still takes one. A ninth name
    // throws, while setting BASEMAP again reuses its slot.
    EXPECT_THROW(shader->setTexture("NINTH", nullptr), GraphicsException);
    EXPECT_NO_THROW(shader->setTexture("BASEMAP", nullptr));
}

TEST_F(GL_ShaderTest, ClonesShareProgramsButNotStates) {
    shader->setFloat("GAIN", 1.5f);
    lang::Ptr<Shader> copy = shader->clone();
    auto* clone = static_cast<GL_Shader*>(copy.ptr());
    EXPECT_EQ(clone->getFloat("GAIN"), 1.5f);
    EXPECT_EQ(clone->getName(), "e");
    // Each shader has its own pass objects, so a render state changed in the clone stays there,
    // while both passes point to one linked program.
    GL_Pass* original = shader->getTechnique(1)->getPasses()[0].ptr();
    GL_Pass* cloned = clone->getTechnique(1)->getPasses()[0].ptr();
    EXPECT_NE(original, cloned);
    EXPECT_EQ(original->getProgram(), cloned->getProgram());
    cloned->setRenderState("EnableBlending", "TRUE");
    EXPECT_FALSE(original->getRenderState().blendEnable);
    clone->setFloat("GAIN", 9.0f);
    EXPECT_EQ(shader->getFloat("GAIN"), 1.5f);
    // Dropping the source must not delete the program, since the clone's pass still uses it.
    shader = nullptr;
    EXPECT_NE(cloned->getProgram()->getProgram(), 0u);
}

TEST_F(GL_ShaderTest, DeviceDrawsCallerDescribedVertices) {
    struct Vertex {
        float x, y, z;
        uint8_t rgba[4];
    };
    // Three floats take 12 bytes, so the colour starts at offset 12 and a vertex is 16 bytes long,
    // as the layout below states.
    const Vertex vertices[3] = {
        {-1, 1, 0, {255, 0, 255, 255}}, {1, 1, 0, {255, 0, 255, 255}}, {-1, -1, 0, {255, 0, 255, 255}}};
    const dev::VertexElement elements[2] = {{0, 0x52, 0x10, 0, 0}, {12, 0x23, 0x30, 0, 1}};
    const dev::VertexLayout layout{2, sizeof(Vertex), elements};
    context->clear(0xFF000000, true, true, false);
    shader->setFloat("GAIN", 1.0f);
    shader->setVector("TINT", math::float4(1, 1, 1, 1));
    shader->setMatrix(ShaderSemantic::TOTALTM, math::float4x4(1.0f));
    shader->setTechnique("Other");
    context->getDevice()->setShader(shader.ptr());
    shader->begin();
    shader->beginPass(0);
    context->getDevice()->drawTriangles(1, layout, vertices);
    shader->endPass();
    // The triangle fills the half above the diagonal from bottom left to top right. The first
    // pixel lies inside it, and the second lies beyond the diagonal and keeps the black clear
    // colour.
    EXPECT_TRUE(near(pixel(4, 4), {255, 0, 255, 255}));
    EXPECT_TRUE(near(pixel(60, 44), {0, 0, 0, 255}));
    context->getDevice()->setShader(nullptr);
    EXPECT_THROW(context->getDevice()->drawTriangles(1, layout, vertices), GraphicsException);
}

} // namespace
} // namespace gr::gles2
