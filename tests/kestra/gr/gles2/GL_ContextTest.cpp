/*
 * Drives the GLES2 context through shapes, blits, captures, file loading and raw primitives, then
 * checks pixels read back, statistics and the number of GL calls made. Shapes and blits are
 * batched, so the tests flush, present or capture before looking at their result. The GL function
 * table behind gl() and the cache behind GL_StateCache::current() are shared state: a test that
 * swaps a table entry puts it back before it draws.
 */
#include "ContextFixture.h"
#include "GLCallCounter.h"
#include "GLFakeDriver.h"
#include "gr/GraphicsException.h"
#include "gr/Image.h"
#include "gr/Shader.h"
#include "gr/Texture.h"
#include "gr/gles2/GL_Primitive.h"
#include "img/ImageReader.h"
#include "img/ImageWriter.h"
#include "io/ByteArrayOutputStream.h"
#include "io/FileInputStream.h"
#include "io/MemoryAliasInputStream.h"

#include <vector>

namespace gr::gles2 {
namespace {

using Pixel = std::array<int, 4>;
// Pixels are read back as red, green, blue, alpha, while colours passed to the context are packed
// as 0xAARRGGBB, so 0xFF000000 reads back as this value.
const Pixel BLACK{0, 0, 0, 255};

class GL_ContextTest : public test::ContextFixture {
protected:
    // The colour is packed alpha first: 0xFF0000FF clears to opaque blue, which reads back as {0,
    // 0, 255, 255}.
    void clearTo(uint32_t color) { context->clear(color, true, true, false); }

    // A w x h R8G8B8 image whose left half is red and right half blue.
    lang::Ptr<Image> twoColourImage(int w, int h) {
        lang::Ptr<Image> image = context->createImage(w, h, 0, SurfaceFormat::R8G8B8, 0);
        std::vector<uint8_t> texels;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Integer division gives the middle column of an odd width to the blue half: for w
                // = 5 columns 0 and 1 are red and 2 to 4 are blue.
                const bool left = x < w / 2;
                texels.insert(texels.end(), {uint8_t(left ? 255 : 0), 0, uint8_t(left ? 0 : 255)});
            }
        // Rows are packed without padding, so a row takes w * 3 bytes, 12 for a width of 4.
        image->upload(0, 0, texels.data(), size_t(w) * 3, 0, w, h, image->getFormat());
        return image;
    }
};

TEST_F(GL_ContextTest, CreatesOrientedContexts) {
    // The size is passed in portrait order and the landscape orientation swaps it, so 320 x 480
    // becomes a context 480 wide and 320 high, with a viewport to match.
    lang::Ptr<GL_Context> landscape = createContext(320, 480, Context::LANDSCAPE_RIGHT, nullptr, nullptr);
    EXPECT_EQ(landscape->getWidth(), 480);
    EXPECT_EQ(landscape->getHeight(), 320);
    EXPECT_EQ(landscape->getViewport(), Rect(0, 0, 480, 320));
    EXPECT_TRUE(isBackendAvailable());
    EXPECT_STREQ(context->getPlatformName(), "gles2");
    EXPECT_FALSE(context->getVendor().empty());
    EXPECT_FALSE(context->getRenderer().empty());
    // Searching backwards from position 0 can match at the very start and nowhere else, which
    // makes this a test for a prefix.
    EXPECT_EQ(context->getVersion().rfind("OpenGL ES", 0), 0u);
}

TEST_F(GL_ContextTest, FillRectDrawLineAndFillCircle) {
    clearTo(0xFF000000);
    // The arguments are x, y, width and height, so this covers columns 8 to 23 and rows 8 to 15.
    // Pixel (23, 15) below is its last corner and (25, 10) lies just outside.
    context->fillRect(0xFFFF0000, 8, 8, 16, 8, 0);
    // Alpha 0x80 is about one half, so white over black gives about 128 in each colour channel.
    context->fillRect(0x80FFFFFF, 40, 0, 8, 8, 0);
    context->drawLine(0xFF00FF00, 4, 40, 60, 40, 2);
    context->fillCircle(0xFF0000FF, 32, 24, 8);
    context->present();
    EXPECT_EQ(presents, 1);

    EXPECT_TRUE(near(pixel(10, 10), {255, 0, 0, 255}));
    EXPECT_TRUE(near(pixel(23, 15), {255, 0, 0, 255}));
    EXPECT_TRUE(near(pixel(25, 10), BLACK));
    // Blending also mixes alpha: 0.5 * 0.5 + 1 * 0.5.
    EXPECT_TRUE(near(pixel(44, 4), {128, 128, 128, 191}, 4));
    EXPECT_TRUE(near(pixel(30, 39), {0, 255, 0, 255}) || near(pixel(30, 40), {0, 255, 0, 255}));
    EXPECT_TRUE(near(pixel(30, 43), BLACK));
    EXPECT_TRUE(near(pixel(32, 24), {0, 0, 255, 255}));
    // The circle has radius 8 around (32, 24). This probe and the next are 5 pixels from the
    // centre and must be blue; the one at (42, 24) is 10 away and must not be.
    EXPECT_TRUE(near(pixel(37, 24), {0, 0, 255, 255}));
    EXPECT_TRUE(near(pixel(32, 19), {0, 0, 255, 255}));
    EXPECT_TRUE(near(pixel(42, 24), BLACK));
}

TEST_F(GL_ContextTest, ShapesChooseTheirEffectAndOffScreenOnesAreDropped) {
    struct Case {
        uint32_t color;
        int blend;
        float alphaFactor;
        const char* effect;
    };
    // With blend 0 the alpha effect is needed as soon as the colour's alpha is below 0xFF or the
    // alpha factor is below 1. Blend 1 needs it even for an opaque colour, while blend 2 keeps the
    // plain effect although the colour's alpha is 0x80.
    const Case cases[] = {
        {0xFF112233, 0, 1.0f, "2d-vertexcolor"},       {0x80112233, 0, 1.0f, "2d-vertexcolor-alpha"},
        {0xFF112233, 0, 0.5f, "2d-vertexcolor-alpha"}, {0xFF112233, 1, 1.0f, "2d-vertexcolor-alpha"},
        {0x80112233, 2, 1.0f, "2d-vertexcolor"},
    };
    for (const Case& c : cases) {
        context->getDrawState().alphaFactor = c.alphaFactor;
        // A new counter for each case starts from zero, so the expected count of 1 belongs to this
        // rectangle alone.
        test::GLCallCounter counter;
        context->fillRect(c.color, 0, 0, 4, 4, c.blend);
        context->flush();
        EXPECT_EQ(counter.count("DrawArrays"), 1);
        const Shader* used = context->findShader(c.effect);
        ASSERT_NE(used, nullptr) << c.effect;
    }
    context->getDrawState().alphaFactor = 1.0f;
    test::GLCallCounter counter;
    // None of these three may reach GL: the rectangle spans x from -20 to -10, the line has no
    // length, and the circle begins at 190 on both axes, past the viewport.
    context->fillRect(0xFFFFFFFF, -20, 0, 10, 10, 0);
    context->drawLine(0xFFFFFFFF, 5, 5, 5, 5, 3);
    context->fillCircle(0xFFFFFFFF, 200, 200, 10);
    context->flush();
    EXPECT_EQ(counter.count("DrawArrays"), 0);
}

TEST_F(GL_ContextTest, BlitsAnImageAndCountsTheFrame) {
    clearTo(0xFF000000);
    lang::Ptr<Image> image = twoColourImage(4, 4);
    // Cleared after the image is made, so the figures checked below come from the blits alone.
    context->clearStatistics();
    // The source rectangle comes first, then the destination. Four texels stretch over 16 pixels,
    // so red fills columns 40 to 47 and blue 48 to 55, and the probes at 42 and 53 stay clear of
    // the seam.
    image->blit(context.ptr(), 0, 0, 4, 4, 40, 8, 16, 16, nullptr, nullptr);
    // Takes the two red columns of the source alone, so the whole 8 x 8 destination at (4, 30) is
    // red.
    image->blit(context.ptr(), 0, 0, 2, 4, 4, 30, 8, 8, nullptr, nullptr);
    image->blit(context.ptr(), 0, 0, 4, 4, -40, 0, 16, 16, nullptr, nullptr); // left of the viewport
    context->present();
    EXPECT_TRUE(near(pixel(42, 12), {255, 0, 0, 255}));
    EXPECT_TRUE(near(pixel(53, 20), {0, 0, 255, 255}));
    EXPECT_TRUE(near(pixel(6, 33), {255, 0, 0, 255}));
    EXPECT_TRUE(near(pixel(20, 33), BLACK));

    const Context::Statistics& s = context->getStatistics();
    // The third blit ends at x = -24 and is dropped before it is counted. The other two share an
    // image and so one batch and one draw call; each quad is two triangles with six vertices of
    // its own, giving 4 and 12.
    EXPECT_EQ(s.imageQuads, 2u);
    EXPECT_EQ(s.imageBatches, 1u);
    EXPECT_EQ(s.drawCalls, 1u);
    EXPECT_EQ(s.trianglesDrawn, 4u);
    EXPECT_EQ(s.verticesDrawn, 12u);
    ASSERT_NE(context->findShader("2d-sprite"), nullptr);
    // The image has no alpha channel and the alpha factor is 1, so the alpha variant is never even
    // created.
    EXPECT_EQ(context->findShader("2d-sprite-alpha"), nullptr);
}

TEST_F(GL_ContextTest, CapturesTheFrameAsPNG) {
    clearTo(0xFF0000FF);
    context->fillRect(0xFFFF0000, 0, 0, 8, 4, 0);
    const std::string path = bundle.root() + "/frame.png";
    context->capture(path);

    lang::Ptr<io::InputStream> file = new io::FileInputStream(path);
    img::ImageReader reader(file, io::FILEFORMAT_PNG);
    ASSERT_EQ(reader.getWidth(), unsigned(WIDTH));
    ASSERT_EQ(reader.getHeight(), unsigned(HEIGHT));
    std::vector<uint8_t> rgba;
    reader.readSurface(rgba, SurfaceFormat::A8B8G8R8);
    auto at = [&](int x, int y) {
        // Rows follow each other without padding at four bytes a pixel, so pixel (2, 1) starts at
        // byte (WIDTH + 2) * 4.
        const uint8_t* p = &rgba[(size_t(y) * WIDTH + size_t(x)) * 4];
        return Pixel{p[0], p[1], p[2], p[3]};
    };
    EXPECT_TRUE(near(at(2, 1), {255, 0, 0, 255}));
    // The red strip covers rows 0 to 3, so a blue last row shows that the file is written top row
    // first, although GL reads its rows from the bottom up.
    EXPECT_TRUE(near(at(2, HEIGHT - 1), {0, 0, 255, 255}));
}

TEST_F(GL_ContextTest, LoadsTexturesAndImagesFromFiles) {
    // A 4 x 2 picture, left half red and right half blue.
    std::vector<uint8_t> rgba;
    // i % 4 is the column, so texel 5 is column 1 of the second row and is red.
    for (int i = 0; i < 8; ++i)
        rgba.insert(rgba.end(), {uint8_t(i % 4 < 2 ? 255 : 0), 0, uint8_t(i % 4 < 2 ? 0 : 255), 255});
    io::ByteArrayOutputStream png;
    img::ImageWriter::write(png, io::FILEFORMAT_PNG, rgba.data(), 4, 2, SurfaceFormat::A8B8G8R8);
    const std::vector<uint8_t>& bytes = png.buffer();
    bundle.write("pic.png", std::string(bytes.begin(), bytes.end()));

    lang::Ptr<Texture> texture = context->loadTexture("pic.png");
    EXPECT_EQ(texture->getName(), "pic.png");
    EXPECT_EQ(texture->getWidth(), 4);
    EXPECT_EQ(context->getStatistics().texturesCreated, 1u);

    io::MemoryAliasInputStream stream(bytes.data(), bytes.size(), "pic");
    // A stream is loaded under the name passed beside it, and that name ends up on the image's
    // texture.
    lang::Ptr<Image> image = context->loadImage(&stream, "pic");
    EXPECT_EQ(image->getTexture()->getName(), "pic");
    EXPECT_EQ(context->getStatistics().imagesCreated, 1u);
    clearTo(0xFF000000);
    // Each texel becomes 8 x 8 pixels, so red fills columns 0 to 15 and blue 16 to 31. The probes
    // at 4 and 22 keep away from the seam, where filtering could mix the two.
    image->blit(context.ptr(), 0, 0, 4, 2, 0, 0, 32, 16, nullptr, nullptr);
    context->flush();
    EXPECT_TRUE(near(pixel(4, 8), {255, 0, 0, 255}));
    EXPECT_TRUE(near(pixel(22, 8), {0, 0, 255, 255}));

    // Cut short: the reader's error, and no image.
    bundle.write("cut.png", std::string(bytes.begin(), bytes.begin() + 40));
    EXPECT_THROW(context->loadTexture("cut.png"), lang::Exception);
    EXPECT_THROW(context->loadTexture("missing.png"), lang::Exception);
}

// A version 3 PVR file of a 2 x 2 "A8B8G8R8" picture whose header claims mips levels; the data
// holds each level that a full chain has.
std::string pvrClaimingMipLevels(uint32_t mips) {
    // Thirteen 32-bit words, 52 bytes. The claimed level count is the twelfth, and the zero after
    // it says that no metadata follows, so the texels start right behind the header.
    const uint32_t header[13] = {
        0x03525650, 0, 'r' | 'g' << 8 | 'b' << 16 | 'a' << 24, 0x08080808, 0, 0, 2, 2, 1, 1, 1, mips, 0};
    std::string file(reinterpret_cast<const char*>(header), sizeof header);
    // At four bytes a texel the 2 x 2 level takes 16 bytes and the 1 x 1 level 4. The data keeps
    // this size whatever the header claims.
    file.append(16 + 4, '\x7F');
    return file;
}

TEST_F(GL_ContextTest, ImageFilesClaimingMoreMipLevelsThanTheirSizeAreRefused) {
    struct Case {
        uint32_t mips;
        bool loads;
    };
    // A 2 x 2 picture halves once to 1 x 1, so 1 and 2 levels are valid, and 0 or anything above 2
    // is refused. The largest value shows that the count is handled as unsigned: the message must
    // print 4294967295, not -1.
    const Case cases[] = {{1, true}, {2, true}, {0, false}, {3, false}, {40, false}, {0xFFFFFFFF, false}};
    for (const Case& c : cases) {
        const std::string file = pvrClaimingMipLevels(c.mips);
        bundle.write("mips.pvr", file);
        io::MemoryAliasInputStream stream(file.data(), file.size(), "mips");
        if (c.loads) {
            lang::Ptr<Texture> texture = context->loadTexture("mips.pvr");
            EXPECT_EQ(texture->getWidth(), 2);
            lang::Ptr<Image> image = context->loadImage(&stream, "mips");
            EXPECT_EQ(image->getWidth(), 2);
            continue;
        }
        // Both loaders must give the same text, ending in the name each was given: the file name
        // for the texture, the stream's name for the image.
        const std::string message =
            "Invalid mip level count " + std::to_string(c.mips) + " for a 2x2 image: ";
        try {
            context->loadTexture("mips.pvr");
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << c.mips;
        } catch (const GraphicsException& e) {
            EXPECT_EQ(e.what(), message + "mips.pvr");
        }
        try {
            context->loadImage(&stream, "mips");
            ADD_FAILURE() << c.mips;
        } catch (const GraphicsException& e) {
            EXPECT_EQ(e.what(), message + "mips");
        }
    }
    // The refusals must not leave a GL error behind for later calls to trip over.
    EXPECT_EQ(gl().GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GL_ContextTest, CapturesIntoImages) {
    lang::Ptr<Image> target;
    // A null target asks for a new image, which comes back as the result while the caller's
    // pointer stays null.
    lang::Ptr<Image> captured = context->captureToImage(target);
    EXPECT_EQ(target, nullptr);
    ASSERT_NE(captured, nullptr);
    EXPECT_TRUE(captured->isCaptured());
    EXPECT_EQ(captured->getWidth(), WIDTH);
    EXPECT_EQ(context->getStatistics().imagesCreated, 1u);

    lang::Ptr<Image> small = context->createImage(8, 8, 0, SurfaceFormat::B8G8R8, 0);
    // A second reference to compare with: a refused capture must leave the caller's pointer on the
    // same image.
    lang::Ptr<Image> keep = small;
    try {
        context->captureToImage(small);
        FAIL();
    } catch (const lang::Exception& e) {
        EXPECT_STREQ(e.what(), "Wrong size capture target image");
    }
    EXPECT_EQ(small, keep);
}

TEST_F(GL_ContextTest, CachesEffectsByBaseName) {
    lang::Ptr<Shader> first = context->createShader("shaders/gles2/2d-sprite", 0);
    // A second request gives a separate Shader object under the same base name, while the cache
    // goes on returning the first.
    lang::Ptr<Shader> second = context->createShader("shaders/gles2/2d-sprite", 0);
    EXPECT_EQ(context->findShader("2d-sprite"), first.ptr());
    EXPECT_NE(second, first);
    EXPECT_EQ(second->getName(), "2d-sprite");
    // A private effect is handed to the caller without replacing the cached one.
    lang::Ptr<Shader> own = context->createShader("shaders/gles2/2d-sprite", Context::SHADER_PRIVATE);
    EXPECT_NE(own, first);
    EXPECT_EQ(context->findShader("2d-sprite"), first.ptr());
    EXPECT_EQ(context->findShader("none"), nullptr);
    // A failed load leaves an empty entry that the next request fills.
    EXPECT_THROW(context->createShader("shaders/gles2/none", 0), lang::Exception);
    EXPECT_EQ(context->findShader("none"), nullptr);
    EXPECT_THROW(context->createCubeTexture(4, 0, SurfaceFormat::A8B8G8R8, 0), GraphicsException);
}

TEST_F(GL_ContextTest, ReusesDynamicPrimitivesInStepsOf32) {
    VertexFormat format;
    format.setPosition(7);
    Primitive* ten = context->getDynamicPrimitive(3, format, 10, 0);
    // Vertex counts round up to a multiple of 32: 10 becomes 32, so the request for 30 fits the
    // same primitive, while 40 needs 64 and gets another. The primitive type is part of the match
    // too, as the last check shows.
    EXPECT_EQ(ten->getVertexCount(), 32u);
    EXPECT_EQ(context->getDynamicPrimitive(3, format, 30, 0), ten);
    Primitive* forty = context->getDynamicPrimitive(3, format, 40, 0);
    EXPECT_NE(forty, ten);
    EXPECT_EQ(forty->getVertexCount(), 64u);
    EXPECT_NE(context->getDynamicPrimitive(1, format, 10, 0), ten);
}

TEST_F(GL_ContextTest, FindsExtensionsAsWholeWords) {
    // The list has a name at its start, one in the middle and one at its end, so a match cannot
    // depend on a space on both sides. A prefix, a suffix, an empty name and two names joined by a
    // space must all fail.
    test::GLFakeDriver driver("GL_A GL_OES_texture_npot GL_B");
    EXPECT_FALSE(context->hasExtension("GL_OES_texture"));
    EXPECT_FALSE(context->hasExtension("texture_npot"));
    EXPECT_TRUE(context->hasExtension("GL_OES_texture_npot"));
    EXPECT_TRUE(context->hasExtension("GL_A"));
    EXPECT_TRUE(context->hasExtension("GL_B"));
    EXPECT_FALSE(context->hasExtension(""));
    EXPECT_FALSE(context->hasExtension("GL_A GL_OES_texture_npot"));
}

TEST_F(GL_ContextTest, ScissorAndViewportBoxesCountFromTheBottom) {
    lang::Ptr<GL_Context> tall = createContext(200, 480, Context::PORTRAIT, nullptr, nullptr);
    tall->setScissor(Rect(10, 20, 110, 70));
    GLint box[4] = {};
    gl().GetIntegerv(GL_SCISSOR_BOX, box);
    // The Rect holds left, top, right and bottom, while GL wants a corner and a size measured from
    // the bottom edge. In a height of 480 the box's bottom at 70 becomes y = 480 - 70 = 410, with
    // size 100 x 50.
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{10, 410, 100, 50}));
    // Counting starts after the first setScissor, so repeating that box and setting the viewport
    // the context already has must both be absorbed without a GL call.
    test::GLCallCounter counter;
    tall->setScissor(Rect(10, 20, 110, 70));
    tall->setViewport(Rect(0, 0, 200, 480));
    EXPECT_EQ(counter.count("Scissor") + counter.count("Viewport"), 0);
    tall->setSize(200, 480);
    tall->flipFrontFace();
    EXPECT_EQ(counter.count("FrontFace"), 1);
}

TEST_F(GL_ContextTest, SavesAndRestoresTheStateCache) {
    context->saveState("before");
    // Changes the cached value alone and makes no GL call, which is enough to see whether a
    // restore brings the old value back.
    GL_StateCache::current().blendEnable = true;
    // Restoring a name that was never saved changes nothing and does not throw.
    context->restoreState("missing");
    EXPECT_TRUE(GL_StateCache::current().blendEnable);
    context->restoreState("before");
    EXPECT_FALSE(GL_StateCache::current().blendEnable);
    GL_StateCache::current().program = 7;
    context->resetStateCache();
    EXPECT_EQ(GL_StateCache::current().program, 0u);
}

// A cyan triangle over the top-left half of the viewport.
lang::Ptr<Primitive> colouredTriangle(GL_Context& context, int usage) {
    VertexFormat format;
    format.setPosition(7);
    format.setDiffuse(12);
    lang::Ptr<Primitive> primitive = context.createPrimitive(3, format, 3, 0, usage);
    // Four floats a vertex, already in clip space: the top left, top right and bottom left corners
    // of the viewport.
    const float positions[] = {-1, 1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1};
    const float colours[] = {0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255};
    // The streams are filled between lock and unlock; with buffer objects, unlock is what uploads
    // them.
    primitive->lock(ContextObject::LOCK_WRITE);
    primitive->setPositions(0, positions, 3);
    primitive->setDiffuse(0, colours, 3);
    primitive->unlock();
    return primitive;
}

void drawWith(GL_Context& context, Primitive& primitive) {
    lang::Ptr<Shader> effect = context.createShader("shaders/gles2/2d-vertexcolor", 0);
    // The matrix leaves the positions as they are, so clip space coordinates reach the rasteriser
    // unchanged.
    effect->setMatrix(ShaderSemantic::TOTALTM, math::float4x4(1.0f));
    effect->setFloat("ALPHA_FACTOR", 1.0f);
    effect->setFloat("COLOR_SATURATION", 1.0f);
    const int passes = effect->begin();
    for (int i = 0; i < passes; ++i) {
        effect->beginPass(i);
        // A draw is valid between beginPass and endPass; outside them it throws GraphicsException.
        primitive.draw();
        effect->endPass();
    }
    effect->end();
}

TEST_F(GL_ContextTest, PrimitivesDrawFromBufferObjects) {
    clearTo(0xFF000000);
    test::GLCallCounter counter;
    lang::Ptr<Primitive> triangle = colouredTriangle(*context, 0);
    // One upload each for the position and colour streams over creation and filling together;
    // without indices there is no third.
    EXPECT_EQ(counter.count("BufferData"), 2);
    drawWith(*context, *triangle);
    EXPECT_TRUE(near(pixel(4, 4), {0, 255, 255, 255}));
    // This pixel lies on the other side of the diagonal from the top right to the bottom left
    // corner, so the triangle must leave it black.
    EXPECT_TRUE(near(pixel(60, 44), BLACK));
    EXPECT_EQ(context->getStatistics().trianglesDrawn, 1u);
}

// A desktop GL driver without the buffer-object extensions.
const GLubyte* oldDriverString(GLenum name) {
    if (name == GL_VERSION) return reinterpret_cast<const GLubyte*>("1.4 Old");
    return reinterpret_cast<const GLubyte*>(name == GL_EXTENSIONS ? "GL_OES_texture_npot" : "x");
}

TEST_F(GL_ContextTest, PrimitivesDrawFromClientMemoryWithoutBufferObjects) {
    clearTo(0xFF000000);
    lang::Ptr<Shader> effect = context->createShader("shaders/gles2/2d-vertexcolor", 0);
    lang::Ptr<Primitive> triangle;
    {
        test::GLCallCounter counter;
        // The whole table is copied and put back once the primitive exists, so the false answers
        // affect its creation and filling but not the drawing below.
        const GL_Dispatch saved = gl();
        gl().GetString = &oldDriverString;
        triangle = colouredTriangle(*context, 0);
        gl() = saved;
        EXPECT_EQ(counter.count("BufferData") + counter.count("GenBuffers"), 0);
    }
    // The primitive was asked for with usage 0 and chose client memory itself. The choice is made
    // while the old driver answers and holds after the real table is back.
    EXPECT_EQ(static_cast<GL_Primitive*>(triangle.ptr())->getUsage(), GL_Primitive::USAGE_CLIENT_MEMORY);
    drawWith(*context, *triangle);
    EXPECT_TRUE(near(pixel(4, 4), {0, 255, 255, 255}));
    EXPECT_TRUE(near(pixel(60, 44), BLACK));
}

TEST_F(GL_ContextTest, DrawingOutsideAPassIsRefused) {
    lang::Ptr<Primitive> triangle = colouredTriangle(*context, 0);
    EXPECT_THROW(triangle->draw(), GraphicsException);
}

} // namespace
} // namespace gr::gles2
