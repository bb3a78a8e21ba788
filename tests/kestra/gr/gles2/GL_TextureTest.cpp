/*
 * Tests textures and images from creation to the screen: which format is stored for a requested
 * one, how texels arrive, which filters and wrap modes are set, and which requests are refused.
 * Most checks go through the public context and read back pixels, GL parameters or statistics.
 * Where the outcome depends on driver abilities, a fake driver replaces the extension string or a
 * limit while it is in scope.
 */
#include "gr/gles2/GL_Texture.h"
#include "ContextFixture.h"
#include "GLFakeDriver.h"
#include "gr/GraphicsException.h"
#include "gr/Image.h"

#include <vector>

namespace gr::gles2 {
namespace {

using Pixel = std::array<int, 4>;

class GL_TextureTest : public test::ContextFixture {
protected:
    // Blits a 2 x 2 image of one texel value, repeated, over a white screen and reads the middle.
    Pixel drawSolid(SurfaceFormat format, const std::vector<uint8_t>& texel) {
        context->clear(0xFFFFFFFF, true, true, false);
        lang::Ptr<Image> image = context->createImage(2, 2, 0, format, 0);
        std::vector<uint8_t> pixels;
        // Four equal texels make the result independent of filtering and row order.
        for (int i = 0; i < 4; ++i)
            pixels.insert(pixels.end(), texel.begin(), texel.end());
        // A row holds two texels, so the pitch is twice the texel size, for example 6 bytes for a
        // 3-byte format. The bytes are declared to be in the image's own format, which may differ
        // from the one asked for, so no conversion between the two is tested here.
        image->upload(0, 0, pixels.data(), texel.size() * 2, 0, 2, 2, image->getFormat());
        image->blit(context.ptr(), 0, 0, 2, 2, 0, 0, 16, 16, nullptr, nullptr);
        context->flush();
        return pixel(8, 8);
    }

    // Binds behind the state cache's back. It therefore ends with nothing bound in GL and in the
    // cache alike; a stale entry could make a later bind be skipped. Only entry 0 is corrected, so
    // texture unit 0 must be the active one.
    static GLint parameter(const Texture* texture, GLenum name) {
        gl().BindTexture(GL_TEXTURE_2D, static_cast<const GL_Texture*>(texture)->getGLTexture());
        GLint value = 0;
        gl().GetTexParameteriv(GL_TEXTURE_2D, name, &value);
        gl().BindTexture(GL_TEXTURE_2D, 0);
        GL_StateCache::current().boundTexture2D[0] = 0;
        return value;
    }
};

TEST_F(GL_TextureTest, UploadsEveryUncompressedFormat) {
    struct Case {
        SurfaceFormat::SurfaceFormatType format;
        std::vector<uint8_t> texel;
        Pixel expected;
    };
    // 16-bit texels are listed low byte first: 0x00, 0xF8 is 0xF800, whose top five bits are red.
    // For A8, the colour is black at about 0.5 alpha, so white falls to 127. Alpha blends as 0.5 *
    // 0.5 + 1 * 0.5 = 0.75, which is 191.
    const Case cases[] = {
        {SurfaceFormat::R8G8B8, {200, 100, 50}, {200, 100, 50, 255}},
        {SurfaceFormat::B8G8R8, {200, 100, 50}, {200, 100, 50, 255}},
        {SurfaceFormat::A8R8G8B8, {200, 100, 50, 255}, {200, 100, 50, 255}},
        {SurfaceFormat::A8B8G8R8, {50, 100, 200, 255}, {50, 100, 200, 255}},
        {SurfaceFormat::R5G6B5, {0x00, 0xF8}, {255, 0, 0, 255}},
        {SurfaceFormat::L8, {0x80}, {128, 128, 128, 255}},
        {SurfaceFormat::A8L8, {0x40, 0xFF}, {64, 64, 64, 255}},
        {SurfaceFormat::R4G4B4A4, {0xFF, 0xF0}, {255, 0, 255, 255}},
        {SurfaceFormat::R5G5B5A1, {0xC1, 0x07}, {0, 255, 0, 255}},
        // Half covered, over white; blending mixes alpha too.
        {SurfaceFormat::A8, {0x80}, {127, 127, 127, 191}},
    };
    for (const Case& c : cases) {
        const Pixel got = drawSolid(c.format, c.texel);
        EXPECT_TRUE(near(got, c.expected, 4))
            << SurfaceFormat(c.format).toString() << ": " << got[0] << " " << got[1] << " " << got[2];
    }
}

TEST_F(GL_TextureTest, StoresFormatsTheDriverCanSample) {
    struct Case {
        SurfaceFormat::SurfaceFormatType asked, stored;
    };
    const Case cases[] = {
        {SurfaceFormat::R8G8B8, SurfaceFormat::B8G8R8},
        {SurfaceFormat::A8R8G8B8, SurfaceFormat::A8B8G8R8},
        {SurfaceFormat::P8, SurfaceFormat::A8B8G8R8},
        {SurfaceFormat::RGBA_PVRTC_GL_4BPP, SurfaceFormat::A8B8G8R8},
        {SurfaceFormat::ETC1_RGB_4BPP, SurfaceFormat::ETC1_RGB_4BPP},
        {SurfaceFormat::R5G6B5, SurfaceFormat::R5G6B5},
    };
    // The ETC1 row below holds only with this extension, so the test stops here if it is absent.
    ASSERT_TRUE(context->hasExtension("GL_OES_compressed_ETC1_RGB8_texture"));
    for (const Case& c : cases)
        EXPECT_EQ(context->getStorageFormat(c.asked), SurfaceFormat(c.stored));
    // From here the same context answers differently, so the extension is looked up when a format
    // is asked for. Without it, ETC1 falls back to a 16-bit format.
    test::GLFakeDriver driver("GL_OES_texture_npot");
    EXPECT_EQ(context->getStorageFormat(SurfaceFormat::ETC1_RGB_4BPP), SurfaceFormat(SurfaceFormat::R5G6B5));
}

TEST_F(GL_TextureTest, UploadsETC1Compressed) {
    // One block: base colour (16, 8, 24) in five bits each, differential mode, table 0.
    const uint8_t block[8] = {0x80, 0x40, 0xC0, 0x02, 0, 0, 0, 0};
    uint8_t decoded[4 * 4 * 4];
    // The software decoder supplies the expected colour, so the test compares it with the GL
    // driver's decoding instead of relying on fixed numbers. The target pitch is 4 pixels of 4
    // bytes.
    SurfaceFormat(SurfaceFormat::A8B8G8R8)
        .copyRect(decoded, 16, SurfaceFormat(), nullptr, SurfaceFormat::ETC1_RGB_4BPP, block, 8,
                  SurfaceFormat(), nullptr, 4, 4);

    context->clear(0xFF000000, true, true, false);
    lang::Ptr<Image> image = context->createImage(4, 4, 0, SurfaceFormat::ETC1_RGB_4BPP, 0);
    // If the image had fallen back to another format, the 8-byte block would be too short for the
    // upload below.
    ASSERT_EQ(image->getFormat(), SurfaceFormat(SurfaceFormat::ETC1_RGB_4BPP));
    image->upload(0, 0, block, 8, 0, 4, 4, image->getFormat());
    EXPECT_EQ(gl().GetError(), GLenum(GL_NO_ERROR));
    image->blit(context.ptr(), 0, 0, 4, 4, 0, 0, 16, 16, nullptr, nullptr);
    context->flush();
    EXPECT_TRUE(near(pixel(8, 8), {decoded[0], decoded[1], decoded[2], 255}, 4));
}

TEST_F(GL_TextureTest, FiltersAndWrapModes) {
    lang::Ptr<Texture> full = context->createTexture(256, 256, 8, SurfaceFormat::A8B8G8R8, 0);
    EXPECT_EQ(parameter(full.ptr(), GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    lang::Ptr<Texture> single = context->createTexture(256, 256, 0, SurfaceFormat::A8B8G8R8, 0);
    EXPECT_EQ(parameter(single.ptr(), GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    lang::Ptr<Texture> npot = context->createTexture(5, 3, 2, SurfaceFormat::A8B8G8R8, 0);
    EXPECT_EQ(parameter(npot.ptr(), GL_TEXTURE_WRAP_S), GL_REPEAT);

    // With this extension string, non power-of-two support is gone, and such a texture has to be
    // clamped to be usable in GLES 2.
    test::GLFakeDriver driver("GL_OES_compressed_ETC1_RGB8_texture");
    lang::Ptr<Texture> clamped = context->createTexture(100, 60, 0, SurfaceFormat::A8B8G8R8, 0);
    EXPECT_EQ(parameter(clamped.ptr(), GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(context->getStatistics().texturesCreated, 4u);
    // Only the base level is counted: 524288 for the two large textures, 60 for 5x3 and 24000 for
    // 100x60. The extra mipmap levels add nothing.
    EXPECT_EQ(context->getStatistics().textureBytes, 2u * 256 * 256 * 4 + 5 * 3 * 4 + 100 * 60 * 4);
}

TEST_F(GL_TextureTest, CreationErrors) {
    auto message = [&](int w, int h, int levels, SurfaceFormat format) -> std::string {
        try {
            lang::Ptr<Texture> texture = context->createTexture(w, h, levels, format, 0);
        } catch (const GraphicsException& e) {
            return e.what();
        }
        return "no error";
    };
    test::GLFakeDriver driver("");
    driver.setInteger(GL_MAX_TEXTURE_SIZE, 2048);
    // Both sides are powers of two, so the size limit is the only reason to refuse.
    EXPECT_EQ(message(4096, 16, 0, SurfaceFormat::A8B8G8R8),
              "Texture is too large: 4096x16, maximum supported size: 2048x2048");
    // The same size is accepted with 0 levels, as the clamped texture above shows; the mipmap
    // request is what fails.
    EXPECT_EQ(message(100, 60, 1, SurfaceFormat::A8B8G8R8),
              "Mipmapping is not supported with non power-of-two textures");
    EXPECT_EQ(message(4, 4, 0, SurfaceFormat::DXT1), "Unsupported texture format: DXT1");
    EXPECT_EQ(message(4, 4, 0, SurfaceFormat::R32F), "Unsupported texture format: R32F");
    // Refused textures must not show up in the statistics.
    EXPECT_EQ(context->getStatistics().texturesCreated, 0u);
}

TEST_F(GL_TextureTest, LockingAndReadback) {
    lang::Ptr<Texture> texture = context->createTexture(4, 4, 0, SurfaceFormat::A8B8G8R8, 0);
    auto* gl_texture = static_cast<GL_Texture*>(texture.ptr());
    texture->lock(ContextObject::LOCK_READ);
    EXPECT_TRUE(gl_texture->isLocked());
    texture->unlock();
    EXPECT_FALSE(gl_texture->isLocked());
    // Only reading may be locked. Writing and readback throw instead of returning without effect.
    EXPECT_THROW(texture->lock(ContextObject::LOCK_WRITE), lang::Exception);
    uint8_t pixels[64];
    EXPECT_THROW(texture->readback(pixels, 16, SurfaceFormat::A8B8G8R8, 0), lang::Exception);
    EXPECT_EQ(texture->getSize(), Rect(0, 0, 4, 4));
}

TEST_F(GL_TextureTest, RendersIntoATarget) {
    lang::Ptr<Texture> target = context->createTexture(16, 8, 0, SurfaceFormat::A8B8G8R8, 8);
    context->setRenderTarget(target.ptr());
    EXPECT_EQ(context->getViewport(), Rect(0, 0, 16, 8));
    context->clear(0xFF00FF00, true, true, false);
    context->fillRect(0xFFFF0000, 0, 0, 4, 4, 0);
    context->flush();
    uint8_t topLeft[4] = {}, bottomRight[4] = {};
    // GL counts rows from the bottom, so y = 6 in a target 8 high is row 1 from the top, inside
    // the red square. Without the vertical flip it would be green. The reads come before the
    // target is reset, since ReadPixels uses the bound framebuffer.
    gl().ReadPixels(1, 6, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, topLeft);
    gl().ReadPixels(15, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bottomRight);
    EXPECT_TRUE(near({topLeft[0], topLeft[1], topLeft[2], topLeft[3]}, {255, 0, 0, 255}));
    EXPECT_TRUE(near({bottomRight[0], bottomRight[1], bottomRight[2], bottomRight[3]}, {0, 255, 0, 255}));
    context->setRenderTarget(nullptr);
    EXPECT_EQ(context->getViewport(), Rect(0, 0, WIDTH, HEIGHT));
}

} // namespace
} // namespace gr::gles2
