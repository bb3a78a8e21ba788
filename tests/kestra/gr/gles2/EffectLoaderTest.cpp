/*
 * Loads small effect files through GL_Shader and checks the techniques, passes and render states
 * built from them, or the exact error text. Each test writes its effect and GLSL files into the
 * temporary bundle of ContextFixture, and the GL_Shader constructor then parses the effect and
 * compiles its shaders on a real headless context. Successful loads are inspected through the
 * returned shader, failed ones through the message that error extracts. Further tests cover the
 * scope of directives, the choice of conditional branches and the expansion of includes in shader
 * files.
 */
#include "gr/gles2/EffectLoader.h"
#include "ContextFixture.h"
#include "gr/GraphicsException.h"
#include "gr/gles2/GL_Pass.h"
#include "gr/gles2/GL_Shader.h"
#include "gr/gles2/GL_Technique.h"

namespace gr::gles2 {
namespace {

const char* const VERTEX =
    "attribute vec3 DT_POSITION;\nvoid main() { gl_Position = vec4(DT_POSITION, 1.0); }\n";
const char* const FRAGMENT = "void main() { gl_FragColor = vec4(1.0); }\n";
// A complete pass, so that a case built around it can fail only because of the text that surrounds
// it.
const char* const PASS = "pass P { VertexShader = v.vsh; PixelShader = f.fsh; }";

class EffectLoaderTest : public test::ContextFixture {
protected:
    // The base fixture has already made its bundle the root, so these files can be written here.
    // Effects name them without a folder because shader names are looked up beside the effect
    // file.
    EffectLoaderTest() {
        bundle.write("fx/v.vsh", VERTEX);
        bundle.write("fx/f.fsh", FRAGMENT);
    }

    lang::Ptr<GL_Shader> load(const std::string& text) {
        // Each call overwrites the same effect file. The constructor below does the loading, so a
        // bad effect throws from there and no shader is returned.
        bundle.write("fx/e.fx", text);
        return new GL_Shader(context.ptr(), "e", "fx/e.fx", 0);
    }

    // The inner message of a failed load.
    std::string error(const std::string& text) {
        // Only GraphicsException is caught, so any other kind of exception escapes and fails the
        // test. A load that succeeds falls through to "no error", which cannot be mistaken for a
        // loader message.
        try {
            load(text);
        } catch (const GraphicsException& e) {
            const std::string prefix = "Error in effect: e\n\n";
            std::string message = e.what();
            EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
            return message.substr(prefix.size());
        }
        return "no error";
    }
};

TEST_F(EffectLoaderTest, BuildsTechniquesPassesAndRenderStates) {
    lang::Ptr<GL_Shader> shader =
        load("#version 100\nsort = BackToFront;\nPRIORITY = 300;\n"
             "technique First { }\n"
             "technique Default {\n pass A { VertexShader = v.vsh; PixelShader = f.fsh;\n"
             "  EnableBlending = TRUE; BlendFuncSrc = SRC_ALPHA; DepthFunc = GEQUAL; }\n"
             " pass B { PixelShader = f.fsh; VertexShader = v.vsh; }\n}\n");
    EXPECT_EQ(shader->getName(), "e");
    EXPECT_EQ(shader->getFileName(), "fx/e.fx");
    EXPECT_EQ(shader->getSortMode(), 1);
    // The priority keeps its low eight bits: 300 - 256 = 44.
    EXPECT_EQ(shader->getPriority(), 44);
    ASSERT_EQ(shader->getTechniqueCount(), 2);
    EXPECT_EQ(shader->getTechnique(0)->getPasses().size(), 0u);
    const auto& passes = shader->getTechnique(1)->getPasses();
    ASSERT_EQ(passes.size(), 2u);
    const GL_StateCache& state = passes[0]->getRenderState();
    EXPECT_TRUE(state.blendEnable);
    EXPECT_EQ(state.blendSrc, uint32_t(GL_SRC_ALPHA));
    EXPECT_EQ(state.depthFunc, uint32_t(GL_GEQUAL));
    EXPECT_NE(state.program, 0u);
    EXPECT_EQ(state.program, passes[0]->getProgram()->getProgram());
    // A pass does not inherit render states from the one before it: blending was enabled in A
    // alone.
    EXPECT_FALSE(passes[1]->getRenderState().blendEnable);
    // Both passes name the same two shader files, yet each links a program of its own.
    EXPECT_NE(passes[1]->getRenderState().program, state.program);
    // The first technique is selected after loading, and it has no passes.
    EXPECT_EQ(shader->begin(), 0);
    // begin answers the pass count of the selected technique, so the step from 0 to 2 shows that
    // the selection moved from First to Default.
    shader->setTechnique("");
    EXPECT_EQ(shader->begin(), 2);
}

// An effect without any text is not an error. With no technique selected, begin must still be
// callable and answer 0.
TEST_F(EffectLoaderTest, EmptyFileGivesNoTechniques) {
    lang::Ptr<GL_Shader> shader = load("");
    EXPECT_EQ(shader->getTechniqueCount(), 0);
    EXPECT_FALSE(shader->isTechniqueSelected());
    EXPECT_EQ(shader->begin(), 0);
}

TEST_F(EffectLoaderTest, ParseErrors) {
    struct Case {
        std::string text;
        std::string message;
    };
    // Some cases depend on how the text is split. The NUL ends the text, so the brace behind it is
    // not seen. Carriage returns do not advance the line number. A byte order mark sticks to the
    // first word, which then no longer reads as technique. #define takes one word, so the 1 after
    // it is read as the start of the next statement.
    const Case cases[] = {
        {"technique T", "Line 1: Unexpected EOF while parsing 'technique'"},
        {"technique ; {", "Line 1: Malformed or missing name ';' for 'technique'"},
        {"technique T x", "Line 1: Expected '{' instead of: x"},
        {"\n}", "Line 2: Unexpected '}' encountered"},
        {"technique T {\n foo", "Line 2: Unexpected token 'foo', expecting 'pass'"},
        {"technique T { pass", "Line 1: Unexpected EOF while parsing 'pass'"},
        {"technique T { pass = {", "Line 1: Malformed or missing name '=' for 'pass'"},
        {"technique T { pass P ( }", "Line 1: Expected '{' instead of: ("},
        {"technique T { pass P {\n}", "Line 2: Pass missing vertex shader!"},
        {"technique T { pass P { VertexShader = v.vsh;\n\n}", "Line 3: Pass missing pixel shader!"},
        {"technique T {", "Unexpected EOF while parsing file"},
        {"technique T { " + std::string(PASS), "Unexpected EOF while parsing file"},
        {"a = b", "Line 1: Unexpected EOF while parsing property"},
        {"technique T { pass P { a = b", "Line 1: Unexpected EOF while parsing pass property"},
        {"a = b c ;", "Line 1: Malformed property! Expecting ';' instead of c"},
        {"\nx\n=\ny\nz", "Line 2: Malformed property! Expecting ';' instead of z"},
        {"a b c ;", "Line 1: Malformed property! Expecting '=' instead of b"},
        {"= = c ;", "Line 1: Malformed name '=' for property!"},
        {"a = ; ;", "Line 1: Malformed value ';' for property!"},
        {"pass P { }", "Line 1: Malformed property! Expecting '=' instead of P"},
        {"sort = back;", "Unknown sort mode back"},
        {"VertexShader = v.vsh;", "Unknown property for shader: VertexShader"},
        {"technique T { pass P { Foo = BAR; } }", "Unsupported key \"Foo\""},
        {"technique T { pass P { EnableBlending = true; } }", "Unsupported value \"true\""},
        {"technique T { pass P { BlendFuncSrc = SRC_COLOR; } }", "Unsupported value \"SRC_COLOR\""},
        {"#", "Line 1: Unexpected EOF while parsing pre-prosessor directive"},
        {"\n# define", "Line 2: Unexpected EOF while parsing pre-prosessor directive"},
        {"# foo x", "Line 1: Unsupported pre-prosessor directive foo"},
        {"#define X 1", "Line 1: Unexpected EOF while parsing property"},
        {"technique T {\n#define X 1\n}", "Line 2: Unexpected token '1', expecting 'pass'"},
        // Cut short or corrupted files.
        {std::string("technique T {\0 }", 16), "Unexpected EOF while parsing file"},
        {"#ifdef", "Line 1: Unexpected EOF while parsing pre-prosessor directive"},
        {"\n\n#pragma", "Line 3: Unexpected EOF while parsing pre-prosessor directive"},
        {"technique T { pass P { VertexShader =", "Line 1: Unexpected EOF while parsing pass property"},
        {"technique T { pass P {\n VertexShader = v.vsh",
         "Line 2: Unexpected EOF while parsing pass property"},
        {"technique T { pass P { VertexShader = v.vsh;", "Unexpected EOF while parsing file"},
        {"technique T { " + std::string(PASS), "Unexpected EOF while parsing file"},
        {"technique T { #ifdef X pass P {", "Unexpected EOF while parsing file"},
        {"technique T { pass P { VertexShader = ; ; } }", "Line 1: Malformed value ';' for property!"},
        {"technique T { pass P { = = x ; } }", "Line 1: Malformed name '=' for property!"},
        {"technique { {", "Line 1: Malformed or missing name '{' for 'technique'"},
        {"\xFF\xFE\x01\x02", "Line 1: Unexpected EOF while parsing property"},
        {"\xEF\xBB\xBFtechnique T { }", "Line 1: Malformed property! Expecting '=' instead of T"},
        {"\r\r}", "Line 1: Unexpected '}' encountered"},
        {"}}}}", "Line 1: Unexpected '}' encountered"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error(c.text), c.message) << c.text;
}

TEST_F(EffectLoaderTest, GLSLFailuresAreWrapped) {
    bundle.write("fx/bad.vsh", "void main() { nonsense; }");
    // The pass also lacks a pixel shader, but the compile error wins: a shader is compiled when
    // its property is read, before the closing brace is checked. The compiler's own text follows
    // the prefix and differs between drivers, so just the prefix is compared.
    const std::string compile = error("technique T { pass P { VertexShader = bad.vsh; } }");
    EXPECT_EQ(compile.rfind("Failed to compile vertex shader: fx/bad.vsh\n\n", 0), 0u) << compile;
    // Quotes belong to the file name.
    const std::string missing = error("technique T { pass P { VertexShader = \"v.vsh\"; } }");
    // The file is looked up with its quotes and not found. The failure must arrive as a
    // GraphicsException with the effect's prefix, or error would not catch it.
    EXPECT_NE(missing.find("\"v.vsh\""), std::string::npos) << missing;
}

TEST_F(EffectLoaderTest, FailedLoadDropsEveryTechnique) {
    lang::Ptr<GL_Shader> shader = load("technique A { " + std::string(PASS) + " }");
    ASSERT_EQ(shader->getTechniqueCount(), 1);
    // Technique B is complete before the surplus brace is met, so the failure comes after a
    // technique has been built. Neither B nor the earlier A may remain.
    bundle.write("fx/e.fx", "technique B { " + std::string(PASS) + " } }");
    EXPECT_THROW(loadEffect("e", "fx/e.fx", *shader), GraphicsException);
    EXPECT_EQ(shader->getTechniqueCount(), 0);
    EXPECT_FALSE(shader->isTechniqueSelected());
}

TEST_F(EffectLoaderTest, DirectivesOfOpenScopesReachTheShaders) {
    // Compiles only when the effect defined NEEDED before naming it.
    bundle.write("fx/needs.vsh", std::string("#ifndef NEEDED\n#error NEEDED missing\n#endif\n") + VERTEX);
    // The vertex shader is named first, so whatever it needs must be defined by then.
    const std::string uses = "VertexShader = needs.vsh; PixelShader = f.fsh;";
    EXPECT_NO_THROW(load("#define NEEDED\ntechnique T { pass P { " + uses + " } }"));
    EXPECT_NO_THROW(load("technique T { #define NEEDED pass P { " + uses + " } }"));
    // Here the define follows the property, and the shader has already been compiled without it.
    EXPECT_NE(error("technique T { pass P { " + uses + " #define NEEDED } }"), "no error");
    // A define of a closed pass is gone.
    EXPECT_NE(error("technique T { pass Q { #define NEEDED VertexShader = v.vsh; PixelShader = f.fsh; }"
                    " pass P { " +
                    uses + " } }"),
              "no error");
}

TEST_F(EffectLoaderTest, ConditionalsPickTheBranch) {
    struct Case {
        std::string text;
        std::vector<std::string> techniques;
    };
    // The trailing spaces keep neighbouring pieces apart as separate tokens when they are joined.
    const std::string a = "technique A { } ", b = "technique B { } ", c = "technique C { } ";
    const Case cases[] = {
        {"#define X #ifdef X " + a + "#else " + b + "#endif " + c, {"A", "C"}},
        {"#ifdef X " + a + "#else " + b + "#endif " + c, {"B", "C"}},
        {"#pragma X #ifdef X " + a + "#endif", {"A"}},
        {"#version 100 #ifdef 100 " + a + "#endif", {}},
        {"#ifdef X #ifdef Y " + a + "#endif " + b + "#else " + c + "#endif", {"C"}},
        {"#endif " + a, {"A"}},
        {"#else " + a + "endif " + b, {"B"}},
        {"#ifdef X " + a, {}},
    };
    for (const Case& k : cases) {
        lang::Ptr<GL_Shader> shader = load(k.text);
        std::vector<std::string> names;
        for (int i = 0; i < shader->getTechniqueCount(); ++i)
            names.push_back(shader->getTechnique(i)->getName());
        EXPECT_EQ(names, k.techniques) << k.text;
    }
}

TEST_F(EffectLoaderTest, IncludesAreExpandedPerShaderFile) {
    // The attribute is declared only in the included file, so inc.vsh cannot compile unless the
    // include is expanded. The second pass includes it again, which would be refused as a cycle if
    // the names already seen were kept from one shader file to the next.
    bundle.write("fx/common.glsl", "attribute vec3 DT_POSITION;\n");
    bundle.write("fx/inc.vsh",
                 "#include \"common.glsl\"\nvoid main() { gl_Position = vec4(DT_POSITION, 1.0); }\n");
    EXPECT_NO_THROW(load("technique T { pass P { VertexShader = inc.vsh; PixelShader = f.fsh; }"
                         " pass Q { VertexShader = inc.vsh; PixelShader = f.fsh; } }"));
}

} // namespace
} // namespace gr::gles2
