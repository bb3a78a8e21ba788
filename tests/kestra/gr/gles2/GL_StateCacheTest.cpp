/*
 * Covers the two halves of render state handling: parsing key and value strings into a record, and
 * applying such a record to GL. GL_StateCache serves both as the record of a pass and, through
 * current(), as the program-wide note of what GL holds. applyRenderState() sends only what differs
 * from that note, so the note and the real context have to start out in agreement. The parse tests
 * need no GL context.
 */
#include "gles2/GLCallCounter.h"

#include "gr/GraphicsException.h"
#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_StateCache.h"

#include <gtest/gtest.h>

using namespace gr::gles2;
using gr::gles2::test::GLCallCounter;

namespace {

// A fresh GL context with the program-wide cache at its start values, as GL is after creation.
class GL_StateCacheTest : public ::testing::Test {
protected:
    // A new context starts with GL's defaults, so the shared cache is reset with it. Values left
    // from an earlier test would make applyRenderState() skip calls that this context still needs.
    void SetUp() override {
        m_context = gr::egl::ContextMaker::makeHeadless(8, 8);
        GL_StateCache::current() = GL_StateCache();
    }
    void TearDown() override { GL_StateCache::current() = GL_StateCache(); }

    GLboolean isEnabled(GLenum capability) { return gl().IsEnabled(capability); }
    GLint integer(GLenum name) {
        // The start value of -1 keeps a query that writes nothing from passing as GL_ZERO.
        GLint v = -1;
        gl().GetIntegerv(name, &v);
        return v;
    }

    std::unique_ptr<gr::egl::ContextMaker> m_context;
};

void expectError(const std::string& key, const std::string& value, const std::string& message) {
    GL_StateCache record;
    // A value other than the default GL_ONE, so that a parser which resets or half writes the
    // field before throwing is noticed too.
    record.blendSrc = GL_DST_ALPHA;
    try {
        parseRenderState(record, key, value);
        ADD_FAILURE() << key << " = " << value << " was accepted";
    } catch (const gr::GraphicsException& e) {
        EXPECT_EQ(e.what(), message);
    }
    // The field keeps its earlier value.
    EXPECT_EQ(record.blendSrc, static_cast<uint32_t>(GL_DST_ALPHA));
}

} // namespace

TEST(RenderStateParseTest, EveryKeySetsItsField) {
    GL_StateCache r;
    // The values are chosen to differ from the record's defaults; a key that was silently ignored
    // would otherwise pass.
    parseRenderState(r, "EnableCulling", "FALSE");
    parseRenderState(r, "CullFace", "FRONT_AND_BACK");
    parseRenderState(r, "EnableDepthTest", "FALSE");
    parseRenderState(r, "EnableDepthMask", "FALSE");
    parseRenderState(r, "DepthFunc", "GEQUAL");
    parseRenderState(r, "EnableBlending", "TRUE");
    parseRenderState(r, "BlendEquation", "FUNC_REVERSE_SUBTRACT");
    parseRenderState(r, "BlendFuncSrc", "SRC_ALPHA_SATURATE");
    parseRenderState(r, "BlendFuncDst", "ONE_MINUS_SRC_ALPHA");
    EXPECT_FALSE(r.cullEnable);
    EXPECT_EQ(r.cullFace, static_cast<uint32_t>(GL_FRONT_AND_BACK));
    EXPECT_FALSE(r.depthTestEnable);
    EXPECT_FALSE(r.depthWriteEnable);
    EXPECT_EQ(r.depthFunc, 0x0206u);
    EXPECT_TRUE(r.blendEnable);
    EXPECT_EQ(r.blendEquation, static_cast<uint32_t>(GL_FUNC_REVERSE_SUBTRACT));
    EXPECT_EQ(r.blendSrc, static_cast<uint32_t>(GL_SRC_ALPHA_SATURATE));
    EXPECT_EQ(r.blendDst, 0x0303u);
    // A key given twice keeps its last value.
    parseRenderState(r, "DepthFunc", "NEVER");
    EXPECT_EQ(r.depthFunc, static_cast<uint32_t>(GL_NEVER));
}

TEST(RenderStateParseTest, RejectsWhatIsNotInTheLists) {
    expectError("BlendFuncSrc", "SRC_COLOR", "Unsupported value \"SRC_COLOR\"");
    expectError("BlendFuncDst", "DST_COLOR", "Unsupported value \"DST_COLOR\"");
    // The lists belong to the key: the same word is accepted for BlendFuncSrc above and refused
    // here.
    expectError("BlendFuncDst", "SRC_ALPHA_SATURATE", "Unsupported value \"SRC_ALPHA_SATURATE\"");
    // Values and keys are case-sensitive. A bad value is reported as such only under a known key;
    // otherwise the message names the key.
    expectError("EnableBlending", "true", "Unsupported value \"true\"");
    expectError("DepthFunc", "", "Unsupported value \"\"");
    expectError("blendfuncsrc", "ONE", "Unsupported key \"blendfuncsrc\"");
    expectError("StencilFunc", "ALWAYS", "Unsupported key \"StencilFunc\"");
}

TEST_F(GL_StateCacheTest, DefaultPassTurnsOnCullingAndDepthAndLeavesBlendingOff) {
    // This record equals the freshly reset cache, yet culling and depth test still have to be
    // switched on, because a new GL context has both off. Comparing the enable fields alone would
    // skip those calls.
    applyRenderState(GL_StateCache());
    EXPECT_TRUE(isEnabled(GL_CULL_FACE));
    EXPECT_TRUE(isEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(isEnabled(GL_BLEND));
    EXPECT_EQ(integer(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LESS);
    EXPECT_EQ(integer(GL_BLEND_SRC_RGB), GL_ONE);
    EXPECT_EQ(integer(GL_BLEND_DST_RGB), GL_ZERO);
    EXPECT_EQ(integer(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
}

TEST_F(GL_StateCacheTest, SamePassTwiceIssuesNoCallTheSecondTime) {
    GL_StateCache pass;
    parseRenderState(pass, "EnableBlending", "TRUE");
    parseRenderState(pass, "BlendFuncSrc", "SRC_ALPHA");
    parseRenderState(pass, "BlendFuncDst", "ONE_MINUS_SRC_ALPHA");
    parseRenderState(pass, "EnableDepthTest", "FALSE");
    GLCallCounter counter;
    applyRenderState(pass);
    EXPECT_EQ(counter.count("Enable"), 2); // culling and blending
    // Source and destination factor are two keys but go to GL in a single call.
    EXPECT_EQ(counter.count("BlendFunc"), 1);
    EXPECT_EQ(counter.count("Disable"), 0); // depth test is off already
    counter.reset();
    applyRenderState(pass);
    // The cache was updated by the first apply, so an identical pass costs nothing.
    EXPECT_EQ(counter.total(), 0);
    EXPECT_TRUE(isEnabled(GL_BLEND));
    EXPECT_EQ(integer(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
}

TEST_F(GL_StateCacheTest, SwitchingPassesCallsOnlyForFieldsThatDiffer) {
    GL_StateCache a, b;
    parseRenderState(a, "EnableCulling", "FALSE");
    parseRenderState(b, "EnableCulling", "FALSE");
    parseRenderState(b, "CullFace", "FRONT");
    applyRenderState(a);
    GLCallCounter counter;
    // The cull face is sent even while culling is off.
    applyRenderState(b);
    EXPECT_EQ(counter.count("CullFace"), 1);
    EXPECT_EQ(counter.total(), 1);
    EXPECT_EQ(integer(GL_CULL_FACE_MODE), GL_FRONT);
    EXPECT_FALSE(isEnabled(GL_CULL_FACE));

    counter.reset();
    GL_StateCache c = b;
    c.program = 0;
    // Two fields differ from b in a way that needs GL, which gives two calls. The blend equation
    // is sent although blending is off, just as the cull face was.
    c.blendEquation = GL_FUNC_SUBTRACT;
    c.depthWriteEnable = false;
    applyRenderState(c);
    EXPECT_EQ(counter.count("BlendEquation"), 1);
    EXPECT_EQ(counter.count("DepthMask"), 1);
    EXPECT_EQ(counter.total(), 2);
}

TEST_F(GL_StateCacheTest, CapabilitiesChangeOnlyWhenTheRecordDiffers) {
    GLCallCounter counter;
    // Has to be a reference: on a copy, the shared record would no longer match GL after these
    // calls.
    GL_StateCache& cache = GL_StateCache::current();
    cache.setCapability(GL_SCISSOR_TEST, true);
    cache.setCapability(GL_SCISSOR_TEST, true);
    EXPECT_EQ(counter.count("Enable"), 1);
    EXPECT_TRUE(isEnabled(GL_SCISSOR_TEST));
    cache.setCapability(GL_SCISSOR_TEST, false);
    EXPECT_EQ(counter.count("Disable"), 1);
    EXPECT_FALSE(isEnabled(GL_SCISSOR_TEST));
}
