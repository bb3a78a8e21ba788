/*
 * Draws an image view and a button from a tiny bitmap in memory and reads pixels back from a test
 * canvas. The driver comes first because it resets the screen; views are then added under the
 * screen's root, and a draw renders them over black. Changes to a view show in the pixels only
 * after another draw. Frames are given in points and the canvas is read in pixels, with the
 * screen's scale between them.
 */
#include "ScreenDriver.h"
#include "UiCapture.h"

#include "veltra/ui/Button.h"
#include "veltra/ui/ImageView.h"

#include <gtest/gtest.h>

#include <memory>

namespace nbx::test {
namespace {

// Two by two pixels: red, green over blue, white, all opaque.
std::shared_ptr<ui::Bitmap> quadrants() {
    auto bitmap = std::make_shared<ui::Bitmap>();
    bitmap->width = 2;
    bitmap->height = 2;
    bitmap->rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    return bitmap;
}

// Colour channels may differ by up to 12. Alpha, the fourth value, is not compared.
void expectNear(std::array<int, 4> pixel, std::array<int, 4> expected, const char* what) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(pixel[size_t(i)], expected[size_t(i)], 12) << what << " channel " << i;
}

// The canvas copies the effects into the test's own bundle.
class BitmapDrawTest : public TempRoots {};

TEST_F(BitmapDrawTest, DecodedPixelsDrawStretchedOverTheFrameAtTheViewsOpacity) {
    ui::ScreenInfo info;
    // 100 points at a scale of 2 match the 200 pixels of the canvas.
    info.portraitBounds = {100, 100};
    info.scale = 2;
    ScreenDriver driver(info);
    UiCanvas canvas(200, 200);
    const ui::Image image = ui::Image::fromBitmap(quadrants(), 2);
    EXPECT_EQ(image.size, (ui::Size{1, 1})) << "pixels over the scale";
    EXPECT_FALSE(image.empty());
    auto view = std::make_shared<ui::ImageView>(image);
    view->setFrame({10, 10, 40, 40});
    driver.screen().root().addSubview(view);
    canvas.draw(0xff000000);
    canvas.capture("bitmap_quadrants");
    // The view covers pixels 20 to 100 on both axes; the corners take their source pixel's colour, not
    // the opposite edge's.
    expectNear(canvas.pixel(20, 20), {255, 0, 0, 255}, "top left");
    expectNear(canvas.pixel(99, 20), {0, 255, 0, 255}, "top right");
    expectNear(canvas.pixel(20, 99), {0, 0, 255, 255}, "bottom left");
    expectNear(canvas.pixel(99, 99), {255, 255, 255, 255}, "bottom right");
    expectNear(canvas.pixel(110, 110), {0, 0, 0, 255}, "outside the frame");

    view->setAlpha(0.5f);
    canvas.draw(0xff000000);
    // White at half opacity over black gives 255 * 0.5, about 128.
    expectNear(canvas.pixel(99, 99), {128, 128, 128, 255}, "half opaque");

    // A button's background image in its normal state.
    auto button = std::make_shared<ui::Button>();
    // Point 60 is pixel 120 at this scale, clear of the first view, which ends at 100.
    button->setFrame({60, 60, 20, 20});
    button->setBackgroundImage(image);
    driver.screen().root().addSubview(button);
    canvas.draw(0xff000000);
    canvas.capture("bitmap_button");
    expectNear(canvas.pixel(120, 120), {255, 0, 0, 255}, "the button's top left");
}

TEST_F(BitmapDrawTest, PixelsThatDoNotFillTheirSizeDrawTheFallback) {
    ScreenDriver driver;
    UiCanvas canvas(320, 480);
    auto bitmap = quadrants();
    // Four pixels of 4 bytes need 16 bytes, so 8 cover only half of them. The whole frame then
    // takes the fallback colour, with none of the red or green that is left.
    bitmap->rgba.resize(8);
    ui::Image image = ui::Image::fromBitmap(bitmap, 1);
    image.fallback = ui::Color{0, 0, 1, 1};
    auto view = std::make_shared<ui::ImageView>(image);
    view->setFrame({0, 0, 20, 20});
    driver.screen().root().addSubview(view);
    canvas.draw(0xff000000);
    expectNear(canvas.pixel(10, 10), {0, 0, 255, 255}, "flat stand-in");
}

} // namespace
} // namespace nbx::test
