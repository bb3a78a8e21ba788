/*
 * Draws shapes and images through GL_Context and compares pixels read back from the framebuffer
 * with expected colours. Draw calls are collected in a batch, so a test must call present or flush
 * before it reads what was drawn. The mutable draw state supplies transform, clip rectangle, alpha
 * factor and saturation to the draws that follow a change, which is why tests with several cases
 * reset or overwrite it. Other tests cover orientation, render targets, captures, inner viewports
 * and the statistics that show how draws were merged.
 */
#include "ContextFixture.h"
#include "gr/Image.h"
#include "gr/Texture.h"
#include "img/ImageReader.h"
#include "io/ByteArrayOutputStream.h"
#include "io/MemoryAliasInputStream.h"

#include <cmath>
#include <vector>

namespace gr::gles2 {
namespace {

using Pixel = std::array<int, 4>;
// Pixels are listed as red, green, blue, alpha, whereas the colours passed to drawing calls are
// packed as 0xAARRGGBB.
const Pixel BLACK{0, 0, 0, 255};
const Pixel RED{255, 0, 0, 255};
const Pixel GREEN{0, 255, 0, 255};
const Pixel BLUE{0, 0, 255, 255};
const Pixel WHITE{255, 255, 255, 255};

class GL_Context2DTest : public test::ContextFixture {
protected:
    void clearTo(GL_Context& on, uint32_t color) { on.clear(color, true, true, false); }

    // RGBA of the pixel (x, y) of the bound framebuffer, y counted from the top of a target h high.
    static Pixel pixelOf(int x, int y, int h) {
        uint8_t rgba[4] = {};
        // GL counts rows from the bottom: in a target 16 high, y = 2 is read from row 13. The
        // fixture's pixel does the same but assumes the height of the display.
        gl().ReadPixels(x, h - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2], rgba[3]};
    }

    struct Probe {
        int x, y;
        Pixel want;
    };
    // Each probed pixel of the display within tolerance of its colour.
    void expectPixels(std::initializer_list<Probe> probes) {
        for (const Probe& p : probes)
            EXPECT_TRUE(near(pixel(p.x, p.y), p.want)) << "at " << p.x << "," << p.y;
    }

    // A w x h image of one colour in the given format (R8G8B8 or A8B8G8R8 texels as r, g, b, a).
    lang::Ptr<Image> plainImage(int w, int h, SurfaceFormat format, Pixel texel) {
        lang::Ptr<Image> image = context->createImage(w, h, 0, format, 0);
        // The created image is asked for its format, so that the bytes per texel built here agree
        // with the row size and format given to upload.
        const bool alpha = image->getFormat().hasAlpha();
        std::vector<uint8_t> texels;
        for (int i = 0; i < w * h; ++i) {
            texels.insert(texels.end(), {uint8_t(texel[0]), uint8_t(texel[1]), uint8_t(texel[2])});
            if (alpha) texels.push_back(uint8_t(texel[3]));
        }
        // The rows are tightly packed: a 4 x 4 image has 16 bytes in a row with alpha and 12
        // without.
        image->upload(0, 0, texels.data(), size_t(w) * (alpha ? 4 : 3), 0, w, h, image->getFormat());
        return image;
    }
};

// Portrait and both landscape orientations, made directly or reached by setOrientation and setSize:
// each corner of the display is where the mapping puts it, unturned.
TEST_F(GL_Context2DTest, ViewportCornersInEveryOrientation) {
    // Width and height are those of the unturned surface. In landscape the context reports them
    // swapped, so 48 x 64 becomes the 64 x 48 of the display.
    struct Case {
        int width, height;
        Context::OrientationType made;
        Context::OrientationType turned; // then setSize (48, 64)
    };
    const Case cases[] = {
        {64, 48, Context::PORTRAIT, Context::PORTRAIT},
        {48, 64, Context::LANDSCAPE_RIGHT, Context::LANDSCAPE_RIGHT},
        {48, 64, Context::LANDSCAPE_LEFT, Context::LANDSCAPE_LEFT},
        {32, 16, Context::PORTRAIT, Context::LANDSCAPE_RIGHT},
        {16, 32, Context::PORTRAIT, Context::LANDSCAPE_LEFT},
        {64, 48, Context::PORTRAIT, Context::LANDSCAPE_LEFT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.made << " " << c.turned);
        // A second GL_Context over the fixture's GL context. It draws into the same framebuffer,
        // so the fixture's pixel can read its output.
        lang::Ptr<GL_Context> ctx = createContext(c.width, c.height, c.made, nullptr, nullptr);
        ctx->setEffectFolder("shaders/gles2");
        if (c.turned != c.made) {
            // The new size is given in the unturned measure as well, so after the turn 48 x 64 has
            // to read as 64 x 48 again.
            ctx->setOrientation(c.turned);
            ctx->setSize(48, 64);
        }
        ASSERT_EQ(ctx->getWidth(), WIDTH);
        ASSERT_EQ(ctx->getHeight(), HEIGHT);
        EXPECT_EQ(ctx->getViewport(), Rect(0, 0, WIDTH, HEIGHT));
        GLint box[4] = {};
        // The viewport the context reports and the one set in GL are held separately, so both are
        // checked.
        gl().GetIntegerv(GL_VIEWPORT, box);
        EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{0, 0, WIDTH, HEIGHT}));

        clearTo(*ctx, 0xFF000000);
        // Four different colours, one in each corner, tell a turned or mirrored mapping from the
        // right one.
        ctx->fillRect(0xFFFF0000, 0, 0, 4, 4, 0);
        ctx->fillRect(0xFF00FF00, WIDTH - 4, 0, 4, 4, 0);
        ctx->fillRect(0xFF0000FF, 0, HEIGHT - 4, 4, 4, 0);
        ctx->fillRect(0xFFFFFFFF, WIDTH - 4, HEIGHT - 4, 4, 4, 0);
        ctx->present();
        // The pair (3, 3) and (4, 4) pins the edge of a 4 x 4 square to the exact pixel.
        expectPixels({{0, 0, RED},
                      {3, 3, RED},
                      {4, 4, BLACK},
                      {WIDTH - 1, 0, GREEN},
                      {0, HEIGHT - 1, BLUE},
                      {WIDTH - 1, HEIGHT - 1, WHITE},
                      {WIDTH - 5, HEIGHT - 5, BLACK}});
    }
}

// The draw state's translation, scale and rotation about the pivot move shapes and blits alike; blits
// are unturned while the angle is 0.
TEST_F(GL_Context2DTest, DrawStateTransformsShapesAndBlits) {
    // Expected places follow from the rectangle's corner (8, 8). Scaling by 2 also scales that
    // corner, giving x 16 to 31 and y 16 to 23. A quarter turn about the corner gives x 4 to 7 and
    // y 8 to 15. The pivot is relative to the corner, so (4, 2) is the centre (12, 10), and the
    // turned shape covers x 10 to 13 and y 6 to 13.
    struct Case {
        const char* name;
        float tx, ty, sx, sy, angle, px, py;
        bool blit;
        // Pixel serves as a plain pair here; its last two numbers stay 0 and are not used.
        Pixel inside[2]; // x, y of two pixels that must be red
        Pixel outside[2];
    };
    // An 8 x 4 rectangle at (8, 8).
    const Case cases[] = {
        {"plain", 0, 0, 1, 1, 0, 0, 0, false, {{8, 8}, {15, 11}}, {{16, 8}, {8, 12}}},
        {"translated", 20, 10, 1, 1, 0, 0, 0, false, {{28, 18}, {35, 21}}, {{8, 8}, {36, 18}}},
        {"scaled", 0, 0, 2, 2, 0, 0, 0, false, {{16, 16}, {31, 23}}, {{15, 16}, {16, 24}}},
        // Turned a quarter clockwise about its top-left corner: u runs down, v runs left.
        {"turned", 0, 0, 1, 1, float(M_PI / 2), 0, 0, false, {{4, 8}, {7, 15}}, {{8, 8}, {4, 16}}},
        {"turned about its centre",
         0,
         0,
         1,
         1,
         float(M_PI / 2),
         4,
         2,
         false,
         {{10, 6}, {13, 13}},
         {{9, 6}, {14, 9}}},
        {"blit translated", 20, 10, 1, 1, 0, 0, 0, true, {{28, 18}, {35, 21}}, {{8, 8}, {36, 18}}},
        {"blit scaled", 0, 0, 2, 2, 0, 0, 0, true, {{16, 16}, {31, 23}}, {{15, 16}, {16, 24}}},
        {"blit turned", 0, 0, 1, 1, float(M_PI / 2), 0, 0, true, {{4, 8}, {7, 15}}, {{8, 8}, {4, 16}}},
    };
    lang::Ptr<Image> red = plainImage(4, 4, SurfaceFormat::R8G8B8, RED);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset comes before the clear because clearing obeys the clip rectangle of the draw
        // state.
        context->getDrawState() = DrawState();
        clearTo(*context, 0xFF000000);
        DrawState& state = context->getDrawState();
        state.translation[0] = c.tx;
        state.translation[1] = c.ty;
        state.scale[0] = c.sx;
        state.scale[1] = c.sy;
        state.pivot[0] = c.px;
        state.pivot[1] = c.py;
        state.angle = c.angle;
        // In float, the cosine of a quarter turn is a tiny number rather than 0. Rounding makes
        // the matrix exact, so the edges fall on pixel borders. This works only for multiples of a
        // quarter turn.
        const float cs = std::round(std::cos(c.angle)), sn = std::round(std::sin(c.angle));
        // The angle and the matrix are separate fields and setting one does not update the other,
        // so both are filled in to agree.
        state.rotation[0] = cs;
        state.rotation[1] = sn;
        state.rotation[2] = -sn;
        state.rotation[3] = cs;
        if (c.blit)
            red->blit(context.ptr(), 0, 0, 4, 4, 8, 8, 8, 4, nullptr, nullptr);
        else
            context->fillRect(0xFFFF0000, 8, 8, 8, 4, 0);
        context->present();
        for (const Pixel& at : c.inside)
            EXPECT_TRUE(near(pixel(at[0], at[1]), RED)) << at[0] << "," << at[1];
        for (const Pixel& at : c.outside)
            EXPECT_TRUE(near(pixel(at[0], at[1]), BLACK)) << at[0] << "," << at[1];
    }
    context->getDrawState() = DrawState();
}

TEST_F(GL_Context2DTest, LinesAreAsThickAsAskedInEitherDirection) {
    clearTo(*context, 0xFF000000);
    // The width is centred on the line: 2 around x = 20 covers columns 19 and 20, and 4 around x =
    // 40 covers 38 to 41. The second line runs upwards, which must not change its thickness or
    // make it vanish.
    context->drawLine(0xFF00FF00, 20, 4, 20, 40, 2);
    context->drawLine(0xFF00FF00, 40, 40, 40, 4, 4);
    context->drawLine(0xFF00FF00, 50, 10, 60, 10, 0);
    context->present();
    expectPixels({{19, 20, GREEN}, {20, 20, GREEN}, {18, 20, BLACK}, {21, 20, BLACK}, {20, 42, BLACK}});
    for (int x = 38; x < 42; ++x)
        EXPECT_TRUE(near(pixel(x, 20), GREEN)) << x;
    EXPECT_TRUE(near(pixel(37, 20), BLACK));
    EXPECT_TRUE(near(pixel(42, 20), BLACK));
    // Width 0 draws one row.
    const int lit = int(near(pixel(55, 9), GREEN)) + int(near(pixel(55, 10), GREEN));
    EXPECT_EQ(lit, 1);
    EXPECT_TRUE(near(pixel(55, 8), BLACK));
    EXPECT_TRUE(near(pixel(55, 11), BLACK));
}

// A clip change splits the batch; each part is cut to its own rectangle, and clear keeps to it too.
TEST_F(GL_Context2DTest, ClipRectanglesSplitBatchesAndCutPixels) {
    clearTo(*context, 0xFF000000);
    lang::Ptr<Image> blue = plainImage(4, 4, SurfaceFormat::R8G8B8, BLUE);
    context->clearStatistics();
    DrawState& state = context->getDrawState();
    // The rectangle holds left, top, right and bottom, with the last two outside the area: Rect(8,
    // 24, 16, 48) admits columns 8 to 15.
    state.clipRect = Rect(0, 0, 32, 48);
    context->fillRect(0xFFFF0000, 0, 0, 64, 24, 0);
    state.clipRect = Rect(32, 0, 64, 24);
    context->fillRect(0xFFFF0000, 0, 0, 64, 24, 0);
    state.clipRect = Rect(8, 24, 16, 48);
    blue->blit(context.ptr(), 0, 0, 4, 4, 0, 24, 32, 24, nullptr, nullptr);
    state.clipRect = Rect(40, 32, 48, 40);
    blue->blit(context.ptr(), 0, 0, 4, 4, 32, 24, 32, 24, nullptr, nullptr);
    context->present();
    // Each of the four draws had a clip rectangle of its own, so none could be merged with its
    // neighbour.
    EXPECT_EQ(context->getStatistics().drawCalls, 4u);
    expectPixels({{4, 4, RED},
                  {40, 4, RED},
                  {4, 30, BLACK},
                  {10, 30, BLUE},
                  {17, 30, BLACK},
                  {44, 36, BLUE},
                  {44, 30, BLACK},
                  {49, 36, BLACK}});

    state.clipRect = Rect(0, 0, 8, 8);
    // The clear is read back without a present, since it takes effect at once and does not wait in
    // the batch. Pixel (10, 4) lies outside the clip and keeps its earlier red.
    clearTo(*context, 0xFFFFFFFF);
    EXPECT_TRUE(near(pixel(4, 4), WHITE));
    EXPECT_TRUE(near(pixel(10, 4), RED));
    context->getDrawState() = DrawState();
}

// The colour's alpha and the draw state's alpha factor reach the pixels through the effect chosen for
// them; over opaque black, blending gives rgb 255 a and alpha a a + 1 - a.
TEST_F(GL_Context2DTest, AlphaReachesThePixels) {
    enum Draw { RECT, BLIT, BLIT_QUAD };
    struct Case {
        const char* name;
        Draw draw;
        uint32_t color;
        // The blend argument: 0 chooses blending from the alpha in use, 1 forces it on and 2
        // forces it off.
        int blend;
        float alphaFactor;
        SurfaceFormat format;
        int texelAlpha;
        Pixel want;
    };
    const SurfaceFormat rgb = SurfaceFormat::R8G8B8, rgba = SurfaceFormat::A8B8G8R8;
    // With a = 0.5 the colour is 128 and the alpha 0.25 + 0.5 = 0.75, or 191. With a = 0.25 they
    // are 64 and 0.0625 + 0.75 = 0.8125, or 207. Where blending is off, the source replaces the
    // pixel instead, leaving colour 255 and alpha 128.
    const Pixel half{128, 128, 128, 191}, quarter{64, 64, 64, 207};
    const Case cases[] = {
        {"opaque rect", RECT, 0xFFFFFFFF, 0, 1.0f, rgb, 255, WHITE},
        {"rect colour alpha", RECT, 0x80FFFFFF, 0, 1.0f, rgb, 255, half},
        {"rect alpha factor", RECT, 0xFFFFFFFF, 0, 0.5f, rgb, 255, half},
        {"rect both", RECT, 0x80FFFFFF, 0, 0.5f, rgb, 255, quarter},
        {"rect always blending", RECT, 0xFFFFFFFF, 1, 0.5f, rgb, 255, half},
        {"rect never blending", RECT, 0x80FFFFFF, 2, 1.0f, rgb, 255, {255, 255, 255, 128}},
        {"opaque blit", BLIT, 0, 0, 1.0f, rgb, 255, WHITE},
        {"blit alpha factor", BLIT, 0, 0, 0.5f, rgb, 255, half},
        {"blit texel alpha", BLIT, 0, 0, 1.0f, rgba, 128, half},
        {"blit texel alpha and factor", BLIT, 0, 0, 0.5f, rgba, 128, quarter},
        {"blitQuad of an opaque image ignores the factor",
         BLIT_QUAD,
         0,
         0,
         0.5f,
         rgb,
         255,
         {255, 255, 255, 128}},
        {"blitQuad texel alpha", BLIT_QUAD, 0, 0, 1.0f, rgba, 128, half},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lang::Ptr<Image> image = plainImage(4, 4, c.format, {255, 255, 255, c.texelAlpha});
        clearTo(*context, 0xFF000000);
        context->getDrawState().alphaFactor = c.alphaFactor;
        // Corners are x, y, z triples in the order top left, top right, bottom left, bottom right,
        // and the texture coordinates must follow the same order.
        const float corners[12] = {8, 8, 0.001f, 24, 8, 0.001f, 8, 24, 0.001f, 24, 24, 0.001f};
        const float texCoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
        if (c.draw == RECT) context->fillRect(c.color, 8, 8, 16, 16, c.blend);
        if (c.draw == BLIT) image->blit(context.ptr(), 0, 0, 4, 4, 8, 8, 16, 16, nullptr, nullptr);
        if (c.draw == BLIT_QUAD) image->blitQuad(context.ptr(), corners, texCoords, nullptr, nullptr);
        context->present();
        // The tolerance is one wider than the default because two alphas, each rounded to eight
        // bits, may be multiplied.
        EXPECT_TRUE(near(pixel(16, 16), c.want, 4));
        EXPECT_TRUE(near(pixel(30, 16), BLACK));
    }
    context->getDrawState().alphaFactor = 1.0f;
}

TEST_F(GL_Context2DTest, ColourSaturationReachesThePixels) {
    struct Case {
        float saturation;
        Pixel want; // of pure red: grey 0.299
    };
    // Red at full strength has the grey value 0.299 * 255 = 76. Half saturation lies midway
    // between colour and grey: (255 + 76) / 2 is about 166 for red, and 76 / 2 = 38 for the other
    // two. Alpha is untouched.
    const Case cases[] = {{1.0f, RED}, {0.0f, {76, 76, 76, 255}}, {0.5f, {166, 38, 38, 255}}};
    lang::Ptr<Image> red = plainImage(4, 4, SurfaceFormat::R8G8B8, RED);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saturation);
        clearTo(*context, 0xFF000000);
        context->getDrawState().colorSaturation = c.saturation;
        // The rectangle and the image are drawn side by side because saturation has to reach plain
        // colours and texels alike.
        context->fillRect(0xFFFF0000, 0, 0, 8, 8, 0);
        red->blit(context.ptr(), 0, 0, 4, 4, 16, 0, 8, 8, nullptr, nullptr);
        context->present();
        EXPECT_TRUE(near(pixel(4, 4), c.want));
        EXPECT_TRUE(near(pixel(20, 4), c.want));
    }
    context->getDrawState().colorSaturation = 1.0f;
}

// Drawing into a render-target image uses its size; back on the display, the image blits what was drawn.
// Texture rows start at GL's bottom row, so a target drawn top down comes out upside down.
TEST_F(GL_Context2DTest, RenderTargetsAreDrawnIntoAndBlitted) {
    lang::Ptr<Image> target = context->createImage(16, 16, 0, SurfaceFormat::A8B8G8R8, 8);
    context->setRenderTarget(target->getTexture());
    EXPECT_EQ(context->getViewport(), Rect(0, 0, 16, 16));
    clearTo(*context, 0xFF000000);
    context->fillRect(0xFFFF0000, 0, 0, 16, 8, 0);
    context->fillRect(0xFF00FF00, 12, 12, 4, 4, 0);
    // A flush is enough to read the pixels back; nothing is to be shown while the target is bound.
    context->flush();
    EXPECT_TRUE(near(pixelOf(4, 2, 16), RED));
    EXPECT_TRUE(near(pixelOf(4, 12, 16), BLACK));
    EXPECT_TRUE(near(pixelOf(14, 14, 16), GREEN));

    // Captured from the target: its size, rows top down.
    io::ByteArrayOutputStream png;
    // capture reads whatever target is current, so it has to run before the display is restored
    // below.
    context->capture(&png, io::FILEFORMAT_PNG);
    io::MemoryAliasInputStream in(png.buffer().data(), png.buffer().size(), "target");
    lang::Ptr<io::InputStream> file = new io::InputStream(&in);
    img::ImageReader reader(file, io::FILEFORMAT_PNG);
    ASSERT_EQ(reader.getWidth(), 16u);
    ASSERT_EQ(reader.getHeight(), 16u);
    std::vector<uint8_t> rgba;
    reader.readSurface(rgba, SurfaceFormat::A8B8G8R8);
    // The index is (row * width + column) * 4, which addresses the red byte. Row 2 lies in the red
    // half and row 12 in the black one, so a flipped capture would swap the two results.
    EXPECT_EQ(rgba[(2 * 16 + 4) * 4], 255);
    EXPECT_EQ(rgba[(12 * 16 + 4) * 4], 0);

    // A null target brings back the display, and with it the full viewport both in the context and
    // in GL.
    context->setRenderTarget(nullptr);
    EXPECT_EQ(context->getViewport(), Rect(0, 0, WIDTH, HEIGHT));
    GLint box[4] = {};
    gl().GetIntegerv(GL_VIEWPORT, box);
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{0, 0, WIDTH, HEIGHT}));
    clearTo(*context, 0xFF0000FF);
    // The image is doubled in size and upside down: its red rows 0 to 7 land on display rows 16 to
    // 31, and the green corner from rows 12 to 15 lands on rows 0 to 7. Blue beyond column 31
    // shows where the blit ends.
    target->blit(context.ptr(), 0, 0, 16, 16, 0, 0, 32, 32, nullptr, nullptr);
    context->present();
    expectPixels({{8, 24, RED}, {8, 8, BLACK}, {28, 2, GREEN}, {40, 8, BLUE}});
}

// present draws what the batcher holds before the frame is shown.
TEST_F(GL_Context2DTest, PresentDrawsTheBatchBeforeShowing) {
    // Declared before the context, because the present callback writes to it by reference and must
    // not outlive it.
    Pixel seen{};
    lang::Ptr<GL_Context> ctx = createContext(
        WIDTH, HEIGHT, Context::PORTRAIT, [&] { seen = pixel(4, 4); }, nullptr);
    ctx->setEffectFolder("shaders/gles2");
    clearTo(*ctx, 0xFF000000);
    ctx->fillRect(0xFF00FF00, 0, 0, 8, 8, 0);
    // fillRect has only queued the rectangle, so the framebuffer still holds the clear colour.
    EXPECT_TRUE(near(pixel(4, 4), BLACK));
    ctx->present();
    // The pixel was read inside the callback, so green there proves that the batch was drawn
    // before the callback ran.
    EXPECT_TRUE(near(seen, GREEN));
}

TEST_F(GL_Context2DTest, StatisticsOfAFrame) {
    struct Case {
        const char* name;
        void (*draw)(GL_Context&);
        uint64_t drawCalls, triangles, vertices;
    };
    // A quad counts as two triangles with six vertices, and the circle as 32 triangles with 96.
    // Three like rectangles share one draw call, while an opaque and a blended one need two. The
    // last rectangle starts at y = 60, below the 48 rows of the display, and is dropped before it
    // counts as anything.
    const Case cases[] = {
        {"a rect", [](GL_Context& c) { c.fillRect(0xFFFFFFFF, 0, 0, 4, 4, 0); }, 1, 2, 6},
        {"a line", [](GL_Context& c) { c.drawLine(0xFFFFFFFF, 0, 0, 10, 10, 1); }, 1, 2, 6},
        {"a circle", [](GL_Context& c) { c.fillCircle(0xFFFFFFFF, 20, 20, 8); }, 1, 32, 96},
        {"three rects",
         [](GL_Context& c) {
             for (int i = 0; i < 3; ++i)
                 c.fillRect(0xFFFFFFFF, i * 8, 0, 4, 4, 0);
         },
         1, 6, 18},
        {"an opaque and a blended rect",
         [](GL_Context& c) {
             c.fillRect(0xFFFFFFFF, 0, 0, 4, 4, 0);
             c.fillRect(0x80FFFFFF, 8, 0, 4, 4, 0);
         },
         2, 4, 12},
        {"off screen", [](GL_Context& c) { c.fillRect(0xFFFFFFFF, 0, 60, 4, 4, 0); }, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context->clearStatistics();
        c.draw(*context);
        // The counters are read after present, when the queued shapes have really been drawn.
        context->present();
        const Context::Statistics& s = context->getStatistics();
        EXPECT_EQ(s.drawCalls, c.drawCalls);
        EXPECT_EQ(s.trianglesDrawn, c.triangles);
        EXPECT_EQ(s.verticesDrawn, c.vertices);
        // Shapes do not count as images, so both image counters stay at 0.
        EXPECT_EQ(s.imageQuads, 0u);
        EXPECT_EQ(s.imageBatches, 0u);
    }
}

// Each part of a split batch is drawn with its own alpha factor, saturation and world transform.
TEST_F(GL_Context2DTest, BatchesSplitOnDrawStateAndKeepEachPartsState) {
    struct Case {
        const char* name;
        void (*second)(DrawState&);
        Pixel first, then; // at (4, 4) and (20, 4), or (36, 4) for the moved one
        int thenX;
    };
    // The half-strength red over black has alpha 0.25 + 0.5 = 0.75, or 191. In the matrix case,
    // normalised coordinates span 2 over 64 pixels, so 0.5 moves the second rectangle from column
    // 16 to column 32.
    const Case cases[] = {
        {"alpha factor", [](DrawState& s) { s.alphaFactor = 0.5f; }, RED, {128, 0, 0, 191}, 20},
        {"saturation", [](DrawState& s) { s.colorSaturation = 0.0f; }, RED, {76, 76, 76, 255}, 20},
        // Half the NDC width to the right: 16 pixels.
        {"world matrix", [](DrawState& s) { s.worldMatrix.m[0][3] = 0.5f; }, RED, RED, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context->getDrawState() = DrawState();
        clearTo(*context, 0xFF000000);
        context->clearStatistics();
        // Blending is forced on for both rectangles. Otherwise the smaller alpha factor alone
        // would select another kind of blending, and the split would not show that the factor
        // itself was compared.
        context->fillRect(0xFFFF0000, 0, 0, 8, 8, 1);
        // The first rectangle is still queued at this point. It must be drawn with the state it
        // was given, not with the one set here.
        c.second(context->getDrawState());
        context->fillRect(0xFFFF0000, 16, 0, 8, 8, 1);
        context->present();
        EXPECT_EQ(context->getStatistics().drawCalls, 2u);
        EXPECT_TRUE(near(pixel(4, 4), c.first, 4));
        EXPECT_TRUE(near(pixel(c.thenX, 4), c.then, 4));
        // For the moved rectangle, its unmoved place must also stay black.
        if (c.thenX != 20) {
            EXPECT_TRUE(near(pixel(20, 4), BLACK));
        }
    }
    context->getDrawState() = DrawState();
}

// Pixel coordinates count from the viewport's corner and span its size.
TEST_F(GL_Context2DTest, ShapesMapIntoAnInnerViewport) {
    clearTo(*context, 0xFF000000);
    // The viewport spans 32 x 32 pixels from (16, 8), so the green square at (28, 28) lands at
    // (44, 36) and ends exactly in the corner pixel (47, 39).
    context->setViewport(Rect(16, 8, 48, 40));
    context->fillRect(0xFFFF0000, 0, 0, 4, 4, 0);
    context->fillRect(0xFF00FF00, 28, 28, 4, 4, 0);
    // Columns 30 to 37 map to 46 to 53, of which just 46 and 47 lie inside the viewport.
    context->fillRect(0xFF0000FF, 30, 0, 8, 4, 0); // partly outside: cut by the viewport
    context->present();
    context->setViewport(Rect(0, 0, WIDTH, HEIGHT));
    expectPixels({{16, 8, RED},
                  {19, 11, RED},
                  {15, 8, BLACK},
                  {47, 39, GREEN},
                  {48, 39, BLACK},
                  {47, 8, BLUE},
                  {49, 8, BLACK}});
}

// A captured frame blits back what was on screen; like a render target it comes out upside down.
TEST_F(GL_Context2DTest, CapturedImagesBlitTheFrame) {
    clearTo(*context, 0xFF000000);
    context->fillRect(0xFFFF0000, 0, 0, WIDTH, 8, 0);
    lang::Ptr<Image> none;
    // Nothing was presented before this call, so the capture itself must bring the queued
    // rectangle into the frame. The null image passed in leaves it to the context to supply one.
    lang::Ptr<Image> frame = context->captureToImage(none);
    // Blue covers the old frame, so any red or black found afterwards must come from the blit.
    clearTo(*context, 0xFF0000FF);
    frame->blit(context.ptr(), 0, 0, WIDTH, HEIGHT, 0, 0, WIDTH, HEIGHT, nullptr, nullptr);
    context->present();
    // The red band from rows 0 to 7 comes back on rows 40 to 47, so row 44 is red and row 4 is
    // black.
    expectPixels({{10, HEIGHT - 4, RED}, {10, 4, BLACK}, {10, 24, BLACK}});
}

} // namespace
} // namespace gr::gles2
