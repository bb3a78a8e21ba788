/*
 * Exercises the wrapper around one linked GL program: compiling, linking, looking up attributes
 * and uniforms, and setting uniform values. Each test starts with a headless context and a program
 * that is linked and in use. The setters remember what GL holds and skip repeated values, except
 * for matrix arrays. Counted GL calls show what was sent, and GetUniformfv shows what arrived.
 */
#include "gr/gles2/GL_Shader_Platform.h"
#include "GLCallCounter.h"
#include "gr/GraphicsException.h"
#include "gr/egl/ContextMaker.h"
#include "lang/Ptr.h"

#include <gtest/gtest.h>

#include <memory>

namespace gr::gles2 {
namespace {

// Every uniform takes part in the result, both BONES elements included, so that the linker keeps
// them active and they can be found.
const char* const VERTEX = R"(
uniform mat4 TOTALTM;
uniform vec4 A_VERY_LONG_UNIFORM_NAME_THAT_PASSES_THIRTY_TWO_BYTES;
uniform mat4 BONES[2];
attribute vec3 DT_POSITION;
attribute vec4 DT_DIFFUSE;
varying vec4 color;
void main() {
    gl_Position = TOTALTM * BONES[0] * BONES[1] * vec4(DT_POSITION, 1.0);
    color = DT_DIFFUSE + A_VERY_LONG_UNIFORM_NAME_THAT_PASSES_THIRTY_TWO_BYTES;
}
)";

const char* const FRAGMENT = R"(
precision mediump float;
uniform float ALPHA_FACTOR;
uniform sampler2D BASEMAP;
varying vec4 color;
void main() { gl_FragColor = texture2D(BASEMAP, vec2(0.5)) * color * ALPHA_FACTOR; }
)";

class GL_Shader_PlatformTest : public ::testing::Test {
protected:
    // Compiling needs a current context, which the maker member has created by the time this runs.
    // UseProgram comes last because GL uniform calls write to the program in use.
    void SetUp() override {
        program = new GL_Shader_Platform;
        uint32_t vs = GL_Shader_Platform::compileVertexShader(VERTEX, "a.vsh");
        uint32_t fs = GL_Shader_Platform::compileFragmentShader(FRAGMENT, "a.fsh");
        program->setVertexShader(vs);
        program->setFragmentShader(fs);
        program->link(vs, fs);
        gl().UseProgram(program->getProgram());
    }

    // Declared before program, so it is destroyed after it and the context outlives the program
    // object.
    std::unique_ptr<egl::ContextMaker> maker = egl::ContextMaker::makeHeadless(8, 8);
    lang::Ptr<GL_Shader_Platform> program;
};

TEST_F(GL_Shader_PlatformTest, FindsAttributesByDataTypeAndUniformsOfAnyLength) {
    EXPECT_GE(program->getAttributeLocation(DT_POSITION), 0);
    EXPECT_GE(program->getAttributeLocation(DT_DIFFUSE), 0);
    EXPECT_EQ(program->getAttributeLocation(DT_TEX0), -1);
    // DT_COUNT is no attribute in the shader; asking for it gives -1 like any absent one.
    EXPECT_EQ(program->getAttributeLocation(DT_COUNT), -1);
    EXPECT_GE(program->findUniform("A_VERY_LONG_UNIFORM_NAME_THAT_PASSES_THIRTY_TWO_BYTES"), 0);
    // GL reports an active array as BONES[0], but the wrapper files it under the bare name, so the
    // form with the index is not found.
    EXPECT_GE(program->findUniform("BONES"), 0);
    EXPECT_EQ(program->findUniform("BONES[0]"), -1);
    EXPECT_EQ(program->findUniform("MISSING"), -1);
}

TEST_F(GL_Shader_PlatformTest, SendsOnlyChangedValues) {
    test::GLCallCounter counter;
    program->setFloat("ALPHA_FACTOR", 0.0f); // GL starts every uniform at zero
    // A name the program lacks is ignored without an error and without a GL call.
    program->setFloat("MISSING", 1.0f);
    EXPECT_EQ(counter.count("Uniform1f"), 0);
    program->setFloat("ALPHA_FACTOR", 0.5f);
    program->setFloat("ALPHA_FACTOR", 0.5f);
    EXPECT_EQ(counter.count("Uniform1f"), 1);

    const std::string longName = "A_VERY_LONG_UNIFORM_NAME_THAT_PASSES_THIRTY_TWO_BYTES";
    program->setVector(longName, math::float4(1, 2, 3, 4));
    program->setVector(longName, math::float4(1, 2, 3, 4));
    // Only the last component differs, which is enough to send the vector again: the first and
    // third calls make up the count of 2.
    program->setVector(longName, math::float4(1, 2, 3, 5));
    EXPECT_EQ(counter.count("Uniform4f"), 2);
    float stored[4] = {};
    gl().GetUniformfv(program->getProgram(), program->findUniform(longName), stored);
    EXPECT_EQ(stored[3], 5.0f);

    program->setTexture("BASEMAP", 0, 3);
    program->setTexture("BASEMAP", 0, 3);
    EXPECT_EQ(counter.count("Uniform1i"), 1);
    EXPECT_EQ(counter.count("ActiveTexture"), 1);
}

TEST_F(GL_Shader_PlatformTest, MatricesGoTransposedAndArraysAsStored) {
    const math::float4x4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    test::GLCallCounter counter;
    // The constructor takes rows, and GL reads columns. Index 1 of what GL stores is row 1 of
    // column 0, so the 5 below proves the transposition.
    program->setMatrix("TOTALTM", m);
    program->setMatrix("TOTALTM", m);
    EXPECT_EQ(counter.count("UniformMatrix4fv"), 1);
    float stored[16] = {};
    gl().GetUniformfv(program->getProgram(), program->findUniform("TOTALTM"), stored);
    // GL holds columns: the first column of m is 1, 5, 9, 13.
    EXPECT_EQ(stored[1], 5.0f);

    const math::float4x4 bones[2] = {m, math::float4x4(1.0f)};
    program->setMatrixArray("BONES", bones, 2);
    // Arrays are sent on each call, even when equal: one call for TOTALTM and two for BONES make
    // 3. They also go untransposed, so index 1 of the first bone stays 2.
    program->setMatrixArray("BONES", bones, 2);
    EXPECT_EQ(counter.count("UniformMatrix4fv"), 3);
    gl().GetUniformfv(program->getProgram(), program->findUniform("BONES"), stored);
    EXPECT_EQ(stored[1], 2.0f);
}

TEST_F(GL_Shader_PlatformTest, CompileAndLinkErrorsCarryTheLog) {
    try {
        GL_Shader_Platform::compileVertexShader("void main() { nonsense; }", "bad.vsh");
        FAIL();
    } catch (const GraphicsException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Failed to compile vertex shader: bad.vsh\n\n", 0), 0u)
            << e.what();
        // The prefix checked above is 42 characters long, so a size over 45 means that some
        // compiler log follows it.
        EXPECT_GT(std::string(e.what()).size(), 45u);
    }
    EXPECT_THROW(GL_Shader_Platform::compileFragmentShader("x", "bad.fsh"), GraphicsException);

    // The fragment shader reads a varying the vertex shader does not write.
    uint32_t vs = GL_Shader_Platform::compileVertexShader("void main() { gl_Position = vec4(0.0); }", "v");
    uint32_t fs = GL_Shader_Platform::compileFragmentShader(
        "precision mediump float; varying vec4 other; void main() { gl_FragColor = other; }", "f");
    lang::Ptr<GL_Shader_Platform> failing = new GL_Shader_Platform;
    failing->setVertexShader(vs);
    failing->setFragmentShader(fs);
    try {
        failing->link(vs, fs);
        FAIL();
    } catch (const GraphicsException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Failed to link shader!\n\n", 0), 0u) << e.what();
    }
    // A failed link must leave no program id behind.
    EXPECT_EQ(failing->getProgram(), 0u);
}

} // namespace
} // namespace gr::gles2
