/*
 * Checks the two text stages below the effect loader, without a graphics context. tokenizeEffect
 * splits an effect into tokens and records the line of each in a parallel list. loadShaderSource
 * puts the directives before a shader file and expands its includes, reading from a temporary
 * bundle root.
 */
#include "BundleFolder.h"
#include "gr/GraphicsException.h"
#include "gr/gles2/EffectLoader.h"
#include "io/IOException.h"

#include <gtest/gtest.h>

namespace gr::gles2 {
namespace {

using Tokens = std::vector<std::string>;

TEST(EffectTokenizer, SplitsAtSeparatorsAndSingleByteTokens) {
    Tokens tokens;
    std::vector<int> lines;
    tokenizeEffect("# define X\ntechnique T{\r\n\tpass\"p\"{a=b;}}\n", tokens, lines);
    // A quote is an ordinary character, so pass"p" stays one token, while braces, =, ; and # stand
    // alone even without spaces around them.
    EXPECT_EQ(tokens, (Tokens{"#", "define", "X", "technique", "T", "{", "pass\"p\"", "{", "a", "=", "b", ";",
                              "}", "}"}));
    EXPECT_EQ(lines, (std::vector<int>{1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3}));
}

TEST(EffectTokenizer, StopsAtNulAndKeepsHighBytes) {
    Tokens tokens;
    std::vector<int> lines;
    // The length is given because the literal would otherwise end at its NUL. Nothing after that
    // byte becomes a token, and // does not start a comment.
    tokenizeEffect(std::string("a\xC3\xA9//c d\0e f", 12), tokens, lines);
    EXPECT_EQ(tokens, (Tokens{"a\xC3\xA9//c", "d"}));
    tokens.clear();
    lines.clear();
    tokenizeEffect("", tokens, lines);
    EXPECT_TRUE(tokens.empty());
}

class EffectSourceTest : public ::testing::Test {
protected:
    test::BundleFolder bundle;
};

TEST_F(EffectSourceTest, PutsDirectivesFirstAndExpandsNestedIncludes) {
    bundle.write("fx/a.vsh", "top\n#include \"b.glsl\"\nend");
    bundle.write("fx/b.glsl", "b1\n#include \"c.glsl\" trailing\nb2");
    bundle.write("fx/c.glsl", "c");
    // The rest of an include line after the closing quote is dropped, but its line break stays.
    EXPECT_EQ(loadShaderSource("fx/a.vsh", {"#version 100", "#define X"}),
              "#version 100\n#define X\ntop\nb1\nc\nb2\nend");
}

TEST_F(EffectSourceTest, ResolvesEveryIncludeBesideTheTopFile) {
    bundle.write("fx/a.vsh", "#include \"sub/b.glsl\"");
    bundle.write("fx/sub/b.glsl", "#include \"c.glsl\"");
    bundle.write("fx/c.glsl", "top-level c");
    bundle.write("fx/sub/c.glsl", "nested c");
    // The include inside fx/sub is resolved against fx, the folder of the top file, so the nested
    // c.glsl is not used.
    EXPECT_EQ(loadShaderSource("fx/a.vsh", {}), "top-level c");
}

TEST_F(EffectSourceTest, IncludeErrors) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"#include b.glsl\n", "File fx/a.vsh: Malformed #include!"},
        {"#include \"b.glsl\n\"", "File fx/a.vsh: Malformed #include!"},
        {"#include \"b.glsl", "File fx/a.vsh: Malformed #include!"},
        {"#include \"a.vsh\"", "File fx/a.vsh contains cyclic dependencies (a.vsh) which are not supported!"},
        {"#include \"twice.glsl\"",
         "File fx/a.vsh contains cyclic dependencies (b.glsl) which are not supported!"},
    };
    bundle.write("fx/b.glsl", "b");
    // There is no real cycle here: a file included a second time is refused just like one that
    // includes itself.
    bundle.write("fx/twice.glsl", "#include \"b.glsl\"\n#include \"b.glsl\"");
    for (const Case& c : cases) {
        bundle.write("fx/a.vsh", c.text);
        try {
            loadShaderSource("fx/a.vsh", {});
            // Without this, a case that throws nothing would pass unnoticed.
            ADD_FAILURE() << c.text;
        } catch (const GraphicsException& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
    }
}

TEST_F(EffectSourceTest, MissingFilesFailWithTheStreamError) {
    EXPECT_THROW(loadShaderSource("fx/none.vsh", {}), io::IOException);
    bundle.write("fx/a.vsh", "#include \"none.glsl\"");
    EXPECT_THROW(loadShaderSource("fx/a.vsh", {}), io::IOException);
}

} // namespace
} // namespace gr::gles2
