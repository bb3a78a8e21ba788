/*
 * Draws the open shelf into a real GLES2 context without a window and reads the pixels back. The
 * expected picture comes from drawReference, which places the same assets one by one from the
 * shelf's scale and position; both pictures go through frameWith and are compared channel by
 * channel. Single pixels are checked as well, so that two equally empty frames cannot pass. A last
 * test serves a damaged sheet image, which shows up only where images are really decoded.
 */
#include "ShelfFixture.h"

#include "game/IFont.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_Dispatch.h"
#include "kestra/gr/gles2/HeadlessScreen.h"
#include "lang/String.h"

#include <cstdlib>

namespace veltrashelf::test {
namespace {

constexpr int W = 1024, H = 768;
const game::Anchor PIVOT{game::Anchor::VPIVOT, game::Anchor::HPIVOT};
const game::Anchor CENTRED{game::Anchor::VCENTER, game::Anchor::HCENTER};

class ShelfPixelTest : public ShelfTest {
protected:
    void SetUp() override {
        ShelfTest::SetUp();
        headless = std::make_unique<gr::gles2::test::HeadlessScreen>(bundle, W, H);
        screen = headless->context;
    }
    void TearDown() override {
        // The order matters: the shelf and its loads use the graphics context, so they go first,
        // then the reference to the context, then the headless screen it came from.
        shelf = nullptr;
        finishLoads();
        screen = nullptr;
        headless.reset();
        ShelfTest::TearDown();
    }
    // Hands the fixture the GL context, so that the shelf's sheets become real textures that can
    // be drawn and read back.
    gr::Context* graphics() override { return screen.ptr(); }

    std::vector<uint8_t> frameWith(const std::function<void()>& draw) {
        screen->beginScene();
        // An opaque grey of 48 per channel stands in for the game behind the shelf.
        screen->clear(0xff303030, true, false, false);
        draw();
        // Batched sprites have to reach GL before the pixels are read.
        screen->flush();
        screen->endScene();
        std::vector<uint8_t> rgba(static_cast<size_t>(W * H * 4));
        // GL returns the bottom row first, so whoever reads this buffer turns a screen y into H -
        // 1 - y.
        gr::gles2::gl().ReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }
    // Saves the frame last drawn as a picture to look at; the checks themselves use the pixels
    // from frameWith.
    std::string capture(const std::string& name) {
        const std::filesystem::path folder = std::filesystem::path(KESTRA_BINARY_DIR) / "captures";
        std::filesystem::create_directories(folder);
        const std::string path = (folder / (name + ".png")).string();
        screen->capture(path);
        return path;
    }

    // The open panel as its layers lie on the screen, drawn sprite by sprite in pixels.
    void drawReference() {
        const Assets& a = *impl().assets;
        // The panel's origin in pixels: with panelX -400 and scale 1.28, ox is 1024 - 512 = 512.
        // Every place below is this origin plus panel units times s.
        const float s = impl().scale, ox = W + impl().panelX * s, oy = impl().panelY;
        const auto at = [&](const game::Sprite* sprite, float x, float y) {
            sprite->drawScaled(screen.ptr(), PIVOT, nullptr, nullptr, ox + x * s, oy + y * s, s, s);
        };
        // The dimming goes first, so it darkens the game but not the panel.
        screen->fillRect(0x80000000, 0, 0, W, H, 0);
        at(a.handle, 0, 0);
        at(a.bubble, 0, 0);
        // The number's centre is at (-22, 6) panel units, 28 px left of the background's edge,
        // over the bubble.
        a.countFont->draw(screen.ptr(), lang::toString(a.notificationCount()), CENTRED,
                          ox + (12 - 34) * s, oy + (12 - 6) * s, s, s);
        at(a.background, 0, 0);
        gr::DrawState& state = screen->getDrawState();
        const gr::Rect clip = state.clipRect;
        // The icons alone are clipped to the background, from x 512 on. The old clip is put back
        // before the dots and decorations are drawn.
        state.clipRect = gr::Rect(static_cast<int>(W - 400 * s), 0, W, H);
        for (const Product& p : a.products) {
            const game::Sprite* icon = a.findSprite(p.icon, false);
            // Whatever image iconOf chooses is stretched to the size of the title's named icon. It
            // is drawn from its corner, so the icon's pivot is subtracted by hand.
            a.iconOf(p)->drawSized(screen.ptr(), game::Anchor{}, nullptr, nullptr, ox + (p.x - icon->getPivotX()) * s,
                                   oy + (p.y - icon->getPivotY()) * s, icon->getWidth() * s, icon->getHeight() * s);
            if (p.installState == Product::NOT_INSTALLED) at(a.downloadOverlay, p.x, p.y);
            if (p.installState == Product::UPDATE_AVAILABLE) at(a.updateOverlay, p.x, p.y);
        }
        state.clipRect = clip;
        // Two dots 20 apart, centred on the background: the first at (400 - 40) / 2.
        at(a.pageDotSelected, 180, 0);
        at(a.pageDot, 200, 0);
        // The decorations come last and so cover icons, overlays and dots where they overlap.
        at(a.findSprite("deco1", false), 0, 0);
        at(a.findSprite("deco2", false), 0, 0);
    }

    std::unique_ptr<gr::gles2::test::HeadlessScreen> headless;
    lang::Ptr<gr::gles2::GL_Context> screen;
};

TEST_F(ShelfPixelTest, theOpenPanelEqualsItsSpritesAtTheirPlaces) {
    // Gives the picture all three install states: title 0 installed, title 1 with an update, the
    // rest not installed.
    claim({"veltraGame0", "veltraGame0-v2", "veltraGame1"});
    makeShelf();
    shelf->setAllowed(true);
    frame();
    deliver(FixtureCatalog::standard(server, 12).bytes());
    frame();
    ASSERT_TRUE(impl().assets);
    impl().setState(VeltraShelf::EXPANDED);
    impl().panelX = -400;
    frame();
    // The reference draws exactly two dots, so it fits a catalog of two pages only.
    ASSERT_EQ(impl().lastPage, 1);
    const std::vector<uint8_t> shelfFrame = frameWith([this] { shelf->draw(); });
    capture("shelf-open");
    const std::vector<uint8_t> reference = frameWith([this] { drawReference(); });
    capture("shelf-open-reference");
    int worst = 0, differing = 0;
    // Each channel of each pixel may be off by one step, no more; differing counts those beyond
    // that for the failure message.
    for (size_t i = 0; i < shelfFrame.size(); ++i) {
        const int d = std::abs(int(shelfFrame[i]) - int(reference[i]));
        worst = std::max(worst, d);
        if (d > 1) ++differing;
    }
    EXPECT_LE(worst, 1) << differing << " channels differ";
    // Something was drawn: the background's blue at the panel's middle, dimmed game at the left.
    const auto pixel = [&](int x, int y) {
        const uint8_t* p = &shelfFrame[static_cast<size_t>(((H - 1 - y) * W + x) * 4)];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(pixel(1010, 560), (std::array<int, 3>{40, 60, 200}));
    // Half-transparent black over the grey: 48 * (1 - 128 / 255) is about 24.
    EXPECT_EQ(pixel(100, 100), (std::array<int, 3>{24, 24, 24}));

    // Half way to page 1: icons that the scroll moves left of the background are cut off there.
    impl().scroll = -200;
    // Moves the icons to the new scroll without giving it time to run back to its target.
    frame(0);
    const std::vector<uint8_t> swiped = frameWith([this] { shelf->draw(); });
    capture("shelf-swiped");
    // Takes panel units instead of pixels; the 400 makes it valid for the fully open panel only.
    const auto at = [&](const std::vector<uint8_t>& rgba, float panelX, float panelY) {
        const int x = static_cast<int>((panelX + 400) * impl().scale);
        const int y = static_cast<int>(panelY * impl().scale + impl().panelY);
        const uint8_t* p = &rgba[static_cast<size_t>(((H - 1 - y) * W + x) * 4)];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const Product& first = impl().assets->products[0];
    const Product& third = impl().assets->products[2];
    ASSERT_LT(first.x, 0);
    // Left of the background the dimmed game shows where the icon would be without the clip.
    EXPECT_EQ(at(swiped, first.x - 20, first.y), (std::array<int, 3>{24, 24, 24}));
    // Installed "icon" green, with no overlay, for the first title; not installed grey for the third.
    EXPECT_EQ(at(swiped, third.x - 20, third.y), (std::array<int, 3>{90, 90, 90}));
}

TEST_F(ShelfPixelTest, aSheetImageThatIsNoImageRejectsTheCatalog) {
    makeShelf();
    shelf->setAllowed(true);
    frame();
    FixtureCatalog c = FixtureCatalog::standard(server, 1);
    const Bytes image = png(512, 512, uiSprites());
    // Replaces the good image that standard() had put there with its first third, so it has to
    // come before the catalog is delivered.
    server.put("/v1/ui.png", Bytes(image.begin(), image.begin() + static_cast<long>(image.size() / 3)));
    deliver(c.bytes());
    frame();
    // One unusable sheet refuses the whole catalog: no partial assets are kept, and the reason is
    // the last line logged.
    EXPECT_FALSE(impl().assets);
    const std::vector<std::string> lines = log.take();
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), ::testing::StartsWith("WARNING Unable to create assets: "));
}

} // namespace
} // namespace veltrashelf::test
