/*
 * Draws sprites through the real effects on a headless GL context and compares single pixels with
 * colours worked out by hand. The fixture writes a small sheet to disk, loads it, and hands
 * resources and shaders to the composite drawing functions, which keep them outside the fixture
 * object. Each test then draws, calls present and reads pixels back. Images are also saved to the
 * temporary folder for a person to look at, and no check depends on them.
 */
#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "gles2/ContextFixture.h"
#include "gr/Image.h"
#include "gr/Texture.h"
#include "img/ImageWriter.h"
#include "io/ByteArrayOutputStream.h"
#include "render/ColorModeDrawing.h"
#include "render/Vignette.h"
#include "render/internal/ImageMaskRenderer.h"

#include <functional>
#include <vector>

namespace {

using Pixel = std::array<int, 4>;
const Pixel BLACK{0, 0, 0, 255};
const Pixel RED{255, 0, 0, 255};
const Pixel GREY{128, 128, 128, 255};
const Pixel CLEAR{0, 0, 0, 0};

// Colour modes, masks and the vignette on the headless GL context with the engine's effect folder.
class CompositeDrawTest : public gr::gles2::test::ContextFixture {
protected:
    // Order matters here: the image file must exist before loadImage, and resources and shaders
    // must be in place before a test draws.
    CompositeDrawTest() {
        // A 16 x 16 sheet: the top half red on the left and grey on the right, the bottom half clear.
        writePNG("art/sheet.png", 16, 16, [](int x, int y) { return y >= 8 ? CLEAR : x < 8 ? RED : GREY; });
        sheet = new game::SpriteSheet;
        sheet->loadImage(context.ptr(), "art/sheet.png");
        sprite = sheet->createSprite("bar", 0, 0, 16, 8, game::Sprite::UPRIGHT, 0.f, 0.f);
        // Unlike "bar", this sprite includes the clear bottom half, so as a mask it has both a
        // solid and an empty part.
        sheet->createSprite("shape", 0, 0, 16, 16, game::Sprite::UPRIGHT, 0.f, 0.f);
        resources->addSpriteSheet("sheet", sheet.ptr());
        // drawNamedSpriteCut receives just a name, "bar", and finds the sprite through these
        // resources.
        setCompositeResources(resources.ptr());
        loadCompositeShaders(context.ptr(), "shaders/gles2");
        // Opaque black, so a pixel that no sprite touched reads as BLACK and not as CLEAR.
        context->clear(0xFF000000, true, true, false);
    }
    // The shaders are held outside this object. Releasing them here happens before the base class
    // destructor runs, while the fixture's context is still there.
    ~CompositeDrawTest() override { releaseCompositeShaders(); }

    // The tolerance is per probe in byte steps and absorbs rounding in the shader and the frame
    // buffer.
    void expectPixels(std::initializer_list<std::tuple<int, int, Pixel>> probes, int tolerance = 4) {
        for (const auto& [x, y, want] : probes)
            EXPECT_TRUE(near(pixel(x, y), want, tolerance)) << "at " << x << "," << y;
    }

    void keep(const std::string& name) { context->capture(::testing::TempDir() + name); }

    lang::Ptr<game::Resources> resources{new game::Resources(context.ptr())};
    lang::Ptr<game::SpriteSheet> sheet;
    game::Sprite* sprite;
};

TEST_F(CompositeDrawTest, EachModeDrawsItsColour) {
    ASSERT_TRUE(isCompositeDrawingSupported());
    struct Case {
        int mode;
        gr::Color colour;
        float x, y;
        Pixel left, right;
    };
    // Worked values: red has brightness 0.299 * 255 = 76 and grey has 128. Mode 1 puts these in
    // the green channel. Mode 3 adds half of 255 to the red channel, so 76 becomes 204 and 128
    // reaches 255. In mode 2 grey's blue, 128 + 255, stops at 255.
    const Case cases[] = {
        {0, gr::Color(255, 255, 255, 255), 0, 0, RED, GREY},
        // Brightness tinted green.
        {1, gr::Color(0, 255, 0, 255), 16, 0, {0, 76, 0, 255}, {0, 128, 0, 255}},
        // Blue added.
        {2, gr::Color(0, 0, 255, 255), 32, 0, {255, 0, 255, 255}, {128, 128, 255, 255}},
        // Tinted red and lightened by half of it.
        {3, gr::Color(255, 0, 0, 255), 48, 0, {204, 0, 0, 255}, {255, 0, 0, 255}},
        // Modulated by yellow.
        {4, gr::Color(255, 255, 0, 255), 0, 16, RED, {128, 128, 0, 255}},
        // The shape in white.
        {5, gr::Color(255, 255, 255, 255), 16, 16, {255, 255, 255, 255}, {255, 255, 255, 255}},
    };
    for (const Case& c : cases)
        drawSpriteWithColorMode(sprite, c.colour, c.mode, c.x, c.y, 1, 1);
    context->present();
    keep("composite_modes.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The bar is 16 x 8 with its colours meeting at x 8, so +3 and +12 fall inside the left
        // and right halves, and +4 is halfway down.
        expectPixels({{int(c.x) + 3, int(c.y) + 4, c.left}, {int(c.x) + 12, int(c.y) + 4, c.right}});
    }
    // This point lies outside the six cells, which end at y 24, and shows that no mode spills
    // over.
    expectPixels({{40, 40, BLACK}});
}

// Both draws come before a single present. If the colour were taken from the last draw, the upper
// bar would turn yellow instead of magenta.
TEST_F(CompositeDrawTest, AdditiveDrawsOfOneFrameKeepTheirOwnColours) {
    drawSpriteWithColorMode(sprite, gr::Color(0, 0, 255, 255), 2, 0, 0, 1, 1);
    drawSpriteWithColorMode(sprite, gr::Color(0, 255, 0, 255), 2, 0, 16, 1, 1);
    context->present();
    expectPixels({{3, 4, {255, 0, 255, 255}}, {3, 20, {255, 255, 0, 255}}});
}

TEST_F(CompositeDrawTest, BlendedAndCutDrawsDoNotKeepAnEarlierColour) {
    drawSpriteWithColorMode(sprite, gr::Color(0, 0, 255, 255), 2, 0, 0, 1, 1);
    drawSpriteBlended(sprite, {1, 1}, {1, 1}, gr::Color(0, 255, 0, 255), 2, 0, 16, 0);
    drawSpriteBlended(sprite, {1, 1}, {1, 1}, gr::Color(0, 0, 255, 255), 2, 0, 32, 0);
    // A cut sprite adds nothing to its own colours.
    drawNamedSpriteCut("bar", {1, 1}, {0, 0, 0, 0}, 32, 0, 0);
    context->present();
    keep("composite_blended.png");
    // Red plus green is yellow, and grey plus green is (128, 255, 128). The bar at y 32 is back to
    // blue, and the cut bar at x 32 keeps its plain red and grey.
    expectPixels({{3, 4, {255, 0, 255, 255}},
                  {3, 20, {255, 255, 0, 255}},
                  {12, 20, {128, 255, 128, 255}},
                  {3, 36, {255, 0, 255, 255}},
                  {35, 4, RED},
                  {44, 4, GREY}});
}

// A blended draw's colour is also its vertex colour, on the byte scale, as the theme layers give it: in
// mode 2 a quarter of green adds a quarter, and saturates nothing.
TEST_F(CompositeDrawTest, BlendedAdditiveDrawsAddTheirByteColourInProportion) {
    drawSpriteBlended(sprite, {1, 1}, {1, 1}, gr::Color(0, 64, 0, 255), 2, 0, 0, 0);
    context->present();
    keep("composite_blended_quarter.png");
    // Red gains 64 in green, and grey goes from 128 to 128 + 64 = 192. The last probe is below the
    // bar's eight rows.
    expectPixels({{3, 4, {255, 64, 0, 255}}, {12, 4, {128, 192, 128, 255}}, {3, 20, BLACK}}, 5);
}

TEST_F(CompositeDrawTest, CutSpritesShowOnlyWhatIsLeft) {
    // Scaled by 2 the bar covers 32 x 16. Cutting 0.5 from the left removes x 0 to 15, so x 8
    // stays black, while x 24 is grey in its usual place: the remainder does not move or stretch.
    drawNamedSpriteCut("bar", {2, 2}, {0.5f, 0, 0, 0}, 0, 0, 0);
    drawNamedSpriteCut("bar", {2, 2}, {0, 0, 0, 0}, 0, 24, 0);
    context->present();
    keep("composite_cut.png");
    expectPixels({{8, 8, BLACK}, {24, 8, GREY}, {8, 32, RED}, {24, 32, GREY}});
}

TEST_F(CompositeDrawTest, MaskedSpritesShowTheImageThroughTheirShape) {
    // The image is opaque throughout, so black inside its area can come from the mask alone.
    writePNG("art/ground.png", 16, 16, [](int x, int) {
        return x < 8 ? Pixel{0, 255, 0, 255} : Pixel{255, 255, 0, 255};
    });
    lang::Ptr<game::SpriteSheet> ground(new game::SpriteSheet);
    ground->loadImage(context.ptr(), "art/ground.png");
    internal::ImageMaskRenderer renderer(context.ptr());
    renderer.drawMaskedSprite(ground->getImage()->getTexture(), sheet->getSprite("shape"), 0, 0, 0, 0, 1, 1);
    renderer.flush();
    renderer.reset();
    context->present();
    keep("composite_mask.png");
    // The mask's own red and grey do not appear; its opacity decides what is seen. Row 12 is in
    // its clear half, and x 30 is beyond its 16 pixels.
    expectPixels({{3, 3, {0, 255, 0, 255}}, {12, 3, {255, 255, 0, 255}}, {3, 12, BLACK}, {30, 3, BLACK}});
}

TEST_F(CompositeDrawTest, TheVignetteDarkensTheEdgesOfTheWholeScreen) {
    // A white screen replaces the fixture's black one, since darkening could not be measured on
    // black.
    context->clear(0xFFFFFFFF, true, true, false);
    lang::Ptr<Vignette> vignette(new Vignette(context.ptr()));
    vignette->setEnabled(true);
    vignette->draw();
    context->present();
    keep("composite_vignette.png");
    const Pixel centre = pixel(WIDTH / 2, HEIGHT / 2), corner = pixel(0, 0), edge = pixel(WIDTH / 2, 0);
    EXPECT_GT(centre[0], 250);
    EXPECT_LT(corner[0], 80);
    EXPECT_LT(pixel(WIDTH - 1, HEIGHT - 1)[0], 80);
    // The shade grows with distance from the centre, so the middle of an edge lies between the
    // corner and the centre.
    EXPECT_GT(edge[0], corner[0]);
    EXPECT_LT(edge[0], centre[0]);
}

} // namespace
