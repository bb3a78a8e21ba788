#include "ShelfFixture.h"

#include "game/BitmapFont.h"

namespace veltrashelf::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class ShelfDrawingTest : public ShelfTest {
protected:
    void open(const FixtureCatalog& c) {
        makeShelf();
        shelf->setAllowed(true);
        shelf->setInputCapturing(true);
        frame();
        deliver(c.bytes());
        frame();
        ASSERT_TRUE(impl().assets);
    }
    void setOpen(float panelX) {
        impl().setState(VeltraShelf::EXPANDED);
        impl().panelX = panelX;
    }
    // The sprite each recorded blit drew, "glyph" for the count's digits.
    std::vector<std::string> drawn() const {
        std::vector<std::string> names;
        for (const gr::test::RecordedBlit& b : context->blits)
            names.push_back(nameOf(b));
        return names;
    }
    std::string nameOf(const gr::test::RecordedBlit& b) const {
        for (const auto& sheet : shelf->impl().assets->sheets)
            for (const auto& [name, sprite] : sheet->getSprites())
                if (sheet->getImage() == b.image &&
                    std::equal(b.texCoords.begin(), b.texCoords.end(), sprite->getTexCoords()))
                    return name;
        return "glyph";
    }
    const gr::test::RecordedBlit& blitOf(const std::string& name) const {
        for (const gr::test::RecordedBlit& b : context->blits)
            if (nameOf(b) == name) return b;
        throw std::logic_error("not drawn: " + name);
    }
    void draw() {
        context->blits.clear();
        context->fills.clear();
        shelf->draw();
    }
};

TEST_F(ShelfDrawingTest, sevenProductsFillPageZeroInTwoRowsAndStartPageOne) {
    open(FixtureCatalog::standard(server, 7));
    setOpen(-400);
    frame();
    EXPECT_EQ(impl().lastPage, 1);
    // bg 400 x 300, icons 64 x 64 centred, 3 x 2: hGap (400 - 192) / 4 = 52, vGap (300 - 128) / 3 = 57;
    // each icon's pivot is a gap plus a half icon into its cell.
    std::vector<std::pair<float, float>> got;
    for (const Product& p : impl().assets->products)
        got.push_back({p.x, p.y});
    const float row0 = 57 + 32, row1 = 57 + 32 + 64 + 57;
    std::vector<std::pair<float, float>> want = {{84, row0},  {200, row0}, {316, row0},
                                                 {84, row1}, {200, row1}, {316, row1}};
    // Page 1 begins (cols + 1) x hGap + cols x maxW = 400 to the right.
    want.push_back({84 + 400, row0});
    EXPECT_EQ(got, want);
}

TEST_F(ShelfDrawingTest, positionsFollowTheFormulasForUnequalIconsAndStayWhileClosed) {
    FixtureCatalog c = FixtureCatalog::standard(server, 2);
    const std::vector<SpriteSpec> icons = {{"a", 0, 0, 64, 64, 32, 32, {1, 1, 1, 255}},
                                           {"niA", 0, 64, 100, 20, 0, 0, {2, 2, 2, 255}},
                                           {"b", 64, 0, 80, 40, 10, 5, {3, 3, 3, 255}},
                                           {"niB", 144, 0, 30, 30, 15, 15, {4, 4, 4, 255}}};
    server.put("/v1/icons.json", sheetJson(icons));
    server.put("/v1/icons.png", png(256, 128, icons));
    c.images.push_back({server.url("/v1/icons.json"), server.url("/v1/icons.png")});
    c.common["iconsPerRow"] = 2;
    c.common["iconsPerColumn"] = 1;
    c.products[0]["icon"] = "a", c.products[0]["iconNotInstalled"] = "niA";
    c.products[1]["icon"] = "b", c.products[1]["iconNotInstalled"] = "niB";
    open(c);
    setOpen(-400);
    impl().scroll = -40;
    impl().pageDrag = 10;
    frame(0);
    // maxW 100, maxH 64: hGap (400 - 200) / 3 = 66, vGap (300 - 64) / 2 = 118, halves 50 and 32.
    // a: 66 + 50 + 0 + 0 - 100 + 10 - 0 - 40 + 64; y: 118 + 32 - 64 + 64.
    // b: 66 + 50 + 66 + 0 + 0 + 10 - 0 - 40 + 80; y: 118 + 32 - 64 + 40.
    EXPECT_FLOAT_EQ(impl().assets->products[0].x, 50);
    EXPECT_FLOAT_EQ(impl().assets->products[0].y, 150);
    EXPECT_FLOAT_EQ(impl().assets->products[1].x, 232);
    EXPECT_FLOAT_EQ(impl().assets->products[1].y, 126);
    EXPECT_EQ(impl().lastPage, 0);
    for (VeltraShelf::State closed : {VeltraShelf::COLLAPSED, VeltraShelf::APPEARING}) {
        impl().state = closed;
        impl().scroll = -400;
        impl().panelX = 0;
        frame(0);
        EXPECT_FLOAT_EQ(impl().assets->products[0].x, 50) << closed;
    }
}

TEST_F(ShelfDrawingTest, theOpenPanelDrawsInTheOrderOfItsLayers) {
    open(FixtureCatalog::standard(server, 7));
    setOpen(-400);
    frame();
    gr::DrawState before = context->getDrawState();
    before.translation[0] = 5, before.translation[1] = 6;
    context->setDrawState(before);
    draw();
    std::vector<std::string> want = {"handle", "bubble", "glyph", "bg"};
    for (int i = 0; i < 7; ++i)
        want.insert(want.end(), {"iconNi", "download"});
    want.insert(want.end(), {"dotOn", "dot", "deco1", "deco2"});
    EXPECT_EQ(drawn(), want);
    // Dimmed with the colour's full alpha, over the whole screen, before anything else.
    ASSERT_EQ(context->fills.size(), 1u);
    EXPECT_EQ(context->fills[0].color, 0x80000000u);
    EXPECT_EQ(context->fills[0].width, 1024);
    EXPECT_EQ(context->fills[0].height, 768);
    // 0.5 x 768 / 300 pixels a panel unit, the margins shared 1 : 1.
    const float scale = 0.5f * 768 / 300;
    EXPECT_FLOAT_EQ(impl().scale, scale);
    EXPECT_FLOAT_EQ(impl().panelY, 192);
    const gr::test::RecordedBlit& handle = blitOf("handle");
    EXPECT_FLOAT_EQ(handle.state.translation[0], 1024 / scale - 400);
    EXPECT_FLOAT_EQ(handle.state.translation[1], 192 / scale);
    EXPECT_FLOAT_EQ(handle.state.scale[0], scale);
    EXPECT_FLOAT_EQ(handle.x, -40);
    // Icons are clipped at the background's left edge and drawn as quads of the icon's size.
    const gr::test::RecordedBlit& icon = blitOf("iconNi");
    EXPECT_EQ(icon.state.clipRect, gr::Rect(512, 0, 1024, 768));
    const Product& first = impl().assets->products[0];
    const float left = (first.x + handle.state.translation[0] - 32) * scale;
    EXPECT_FLOAT_EQ(icon.corners[0], left);
    EXPECT_FLOAT_EQ(icon.corners[3], left + 64 * scale);
    EXPECT_EQ(blitOf("dot").state.clipRect, before.clipRect);
    // The count sits in the middle of the bubble: (24 / 2 - 34, 24 / 2 - 6), centred.
    const std::vector<std::string> names = drawn();
    EXPECT_EQ(std::count(names.begin(), names.end(), "glyph"), 1);
    const gr::DrawState& after = context->getDrawState();
    EXPECT_EQ(after.translation[0], 5);
    EXPECT_EQ(after.translation[1], 6);
    EXPECT_EQ(after.scale[0], 1);
}

TEST_F(ShelfDrawingTest, whatEachStateDraws) {
    open(FixtureCatalog::standard(server, 2));
    // Appearing: only the handle and the bubble, moved by the panel offset.
    ASSERT_EQ(impl().state, VeltraShelf::APPEARING);
    draw();
    EXPECT_THAT(drawn(), ElementsAre("handle", "bubble", "glyph"));
    EXPECT_TRUE(context->fills.empty());
    EXPECT_FLOAT_EQ(blitOf("handle").state.translation[0], 1024 / impl().scale + impl().panelX);
    // Half open: half the dimming; one page draws no dots.
    setOpen(-200);
    frame(0);
    draw();
    ASSERT_EQ(context->fills.size(), 1u);
    EXPECT_EQ(context->fills[0].color >> 24, 0x40u);
    EXPECT_THAT(drawn(), ElementsAre("handle", "bubble", "glyph", "bg", "iconNi", "download", "iconNi", "download",
                                     "deco1", "deco2"));
    // Closed by the slide: nothing dimmed.
    impl().setState(VeltraShelf::EXPANDING);
    impl().panelX = 0;
    draw();
    EXPECT_TRUE(context->fills.empty());
    // Everything installed: no bubble, no overlays; a store sheet veils the panel.
    claim({"veltraGame0", "veltraGame0-v2", "veltraGame1", "veltraGame1-v2"});
    impl().refreshInstallStates();
    setOpen(-400);
    impl().onStorePresented();
    draw();
    EXPECT_THAT(drawn(), ElementsAre("handle", "bg", "icon", "icon", "deco1", "deco2"));
    ASSERT_EQ(context->fills.size(), 2u);
    EXPECT_EQ(context->fills[1].color, 0x7FFFFFFFu);
    impl().onStoreClosed();
    // Disallowed or hidden: nothing.
    shelf->setAllowed(false);
    draw();
    EXPECT_TRUE(context->blits.empty());
}

TEST_F(ShelfDrawingTest, aPressedIconDarkensUntilTheDragPassesThreePercentOfItsWidth) {
    FixtureCatalog c = FixtureCatalog::standard(server, 1);
    c.products[0]["iconNotInstalled"] = "missingVariant";
    open(c);
    setOpen(-400);
    frame();
    draw();
    const Product& p = impl().assets->products[0];
    const float scale = impl().scale;
    // A missing variant draws the "icon".
    EXPECT_THAT(drawn(), ElementsAre("handle", "bubble", "glyph", "bg", "icon", "download", "deco1", "deco2"));
    // Press on the icon's centre, in pixels.
    const int px = static_cast<int>((p.x + 1024 / scale - 400) * scale);
    const int py = static_cast<int>((p.y + 192 / scale) * scale);
    framework::TouchEvent touch{px, py, 1};
    lang::event::EventProcessor::getDefault()->fire(framework::App::EVENT_TOUCH_BEGAN, touch);
    frame();
    draw();
    const gr::test::RecordedBlit& pressed = blitOf("icon");
    ASSERT_NE(pressed.shader, nullptr);
    EXPECT_EQ(static_cast<gr::test::RecordingShader*>(pressed.shader)->getName(),
              context->getEffectFolder() + "/2d-sprite-modulate");
    ASSERT_EQ(pressed.colors.size(), 16u);
    for (int corner = 0; corner < 4; ++corner)
        EXPECT_THAT(std::vector<float>(pressed.colors.begin() + corner * 4, pressed.colors.begin() + corner * 4 + 4),
                    ElementsAre(127, 127, 127, 255));
    // The page drag over the scale is held against 3 % of 64, 1.92. A single page follows a quarter of
    // the finger: a drag of 1.6 units (1.25 after the scale) keeps the darkening, one of 5 ends it.
    touch.x -= static_cast<int>(6.4f * scale);
    lang::event::EventProcessor::getDefault()->fire(framework::App::EVENT_TOUCH_MOVED, touch);
    frame();
    draw();
    EXPECT_NE(blitOf("icon").shader, nullptr);
    touch.x = px - static_cast<int>(20 * scale);
    lang::event::EventProcessor::getDefault()->fire(framework::App::EVENT_TOUCH_MOVED, touch);
    frame();
    draw();
    EXPECT_EQ(blitOf("icon").shader, nullptr);
}

} // namespace
} // namespace veltrashelf::test
