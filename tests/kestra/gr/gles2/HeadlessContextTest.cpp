/*
 * Checks the ground that the other GL tests stand on: a headless context that can draw, be
 * released, be made current again and fail cleanly. It also checks the table of GL functions
 * reached through gl(), and the fake driver that overrides selected answers of that table. Pixels
 * and limits are read back from GL itself.
 */
#include "gles2/GLFakeDriver.h"

#include "gr/GraphicsException.h"
#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using gr::egl::ContextMaker;
using gr::gles2::gl;
using gr::gles2::GL_Dispatch;

TEST(HeadlessContextTest, DrawsAndReadsPixelsBack) {
    auto context = ContextMaker::makeHeadless(16, 8);
    ASSERT_NE(context->getHandles().context, nullptr);
    EXPECT_EQ(context->getWidth(), 16);
    EXPECT_STRNE(reinterpret_cast<const char*>(gl().GetString(GL_VERSION)), "");

    gl().ClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    gl().Clear(GL_COLOR_BUFFER_BIT);
    gl().Enable(GL_SCISSOR_TEST);
    // Clear respects the scissor box, so only the 4x4 corner at the origin turns blue and the far
    // pixel stays red.
    gl().Scissor(0, 0, 4, 4);
    gl().ClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    gl().Clear(GL_COLOR_BUFFER_BIT);
    gl().Disable(GL_SCISSOR_TEST);

    unsigned char corner[4] = {}, far[4] = {};
    gl().ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
    gl().ReadPixels(15, 7, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, far);
    EXPECT_EQ(std::memcmp(corner, "\x00\x00\xff\xff", 4), 0);
    EXPECT_EQ(std::memcmp(far, "\xff\x00\x00\xff", 4), 0);
    EXPECT_EQ(gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(HeadlessContextTest, ReleaseAndMakeCurrentAgain) {
    auto first = ContextMaker::makeHeadless(4, 4);
    auto second = ContextMaker::makeHeadless(4, 4);
    // The context made last is the current one, so it is released before the first takes over.
    second->release();
    first->makeCurrent();
    gl().ClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    gl().Clear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    gl().ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[1], 255);
    // Destroying one context leaves the shared display usable for the other.
    second.reset();
    gl().Clear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(gl().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(HeadlessContextTest, DispatchTableIsFilledFromTheLibrary) {
    const GL_Dispatch table = GL_Dispatch::fromLibrary();
// The function list applies this macro to each entry, so a function added to the list is checked
// without touching the test.
#define KESTRA_EXPECT_FILLED(name) EXPECT_NE(table.name, nullptr) << #name;
    KESTRA_GLES2_FUNCTIONS(KESTRA_EXPECT_FILLED)
#undef KESTRA_EXPECT_FILLED
}

TEST(HeadlessContextTest, AFailedBringUpThrowsAndLeavesNoContext) {
    try {
        ContextMaker::makeHeadless(-1, 4);
        ADD_FAILURE() << "a negative width was accepted";
    } catch (const gr::GraphicsException& e) {
        // The message has to name the EGL call that failed, which shows how far the setup got.
        EXPECT_NE(std::string(e.what()).find("eglCreatePbufferSurface failed"), std::string::npos)
            << e.what();
    }
    // The next one still comes up.
    auto context = ContextMaker::makeHeadless(2, 2);
    EXPECT_NE(context->getHandles().surface, nullptr);
}

TEST(HeadlessContextTest, TestsCanFakeTheExtensionStringAndLimits) {
    auto context = ContextMaker::makeHeadless(2, 2);
    // Read before the fake is installed, to prove that limits it was not given still come from the
    // driver.
    GLint realVertexAttribs = 0;
    gl().GetIntegerv(GL_MAX_VERTEX_ATTRIBS, &realVertexAttribs);
    {
        gr::gles2::test::GLFakeDriver fake("GL_OES_texture_npot");
        fake.setInteger(GL_MAX_TEXTURE_SIZE, 64);
        EXPECT_STREQ(reinterpret_cast<const char*>(gl().GetString(GL_EXTENSIONS)), "GL_OES_texture_npot");
        GLint size = 0, attribs = 0;
        gl().GetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        gl().GetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attribs);
        EXPECT_EQ(size, 64);
        EXPECT_EQ(attribs, realVertexAttribs);
    }
    // The fake's string lacked this extension, so finding it shows that leaving the scope restored
    // the real driver.
    const std::string real = reinterpret_cast<const char*>(gl().GetString(GL_EXTENSIONS));
    EXPECT_NE(real.find("GL_OES_compressed_ETC1_RGB8_texture"), std::string::npos);
}
