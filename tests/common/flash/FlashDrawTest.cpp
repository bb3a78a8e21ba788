/*
 * Draws flash tags on a headless GL context and checks the colour of single pixels. The fixture
 * builds a sheet of three plain squares and preloads one scene that plays two of them in turn. A
 * test loads that scene under one or two tags, starts the action, moves time on with update, draws
 * with drawFrame and then probes the frame with expectPixels. The sheet has to be registered
 * before tags are loaded, because the scene refers to its sprites by name.
 */
#include "FlashFixture.h"
#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "game/legacy/animation/Resource.h"
#include "gles2/ContextFixture.h"

namespace common_test {
namespace {

const Pixel BLACK{0, 0, 0, 255};
const Pixel RED{255, 0, 0, 255};
const Pixel GREEN{0, 255, 0, 255};
const Pixel BLUE{0, 0, 255, 255};

// "blink" shows the red square, then the green one from half a second on.
const char* const BLINK_SCENE = R"({"name": "scene",
  "comps": [{"type": "game::Animation", "data": {"version": "0.8", "actions": {"blink": {"clips": {"c": {"targets": {
      "hero": {"sprite": {"type": "DiscreteSprite", "keyframes": [[0, "red"], [0.5, "green"], [1, "green"]]}}}}}}}}}],
  "children": [{"name": "hero", "tm": [16, 16], "comps": [{"type": "game::SpriteComponent"}]}]})";

// Tags drawn through their cameras on the headless GL context and read back.
class FlashDrawTest : public gr::gles2::test::ContextFixture {
protected:
    FlashDrawTest() {
        // Three 8 x 8 cells side by side: columns 0 to 7 are red, 8 to 15 green and 16 to 23 blue,
        // which the sprite rectangles below have to match.
        bundle.write("art/sheet.png", textOf(pngOf(24, 8, [](int x, int) {
                         return x < 8 ? RED : x < 16 ? GREEN : BLUE;
                     })));
        sheet = new game::SpriteSheet;
        sheet->loadImage(context.ptr(), "art/sheet.png");
        sheet->createSprite("red", 0, 0, 8, 8, game::Sprite::UPRIGHT, 0.f, 0.f);
        sheet->createSprite("green", 8, 0, 8, 8, game::Sprite::UPRIGHT, 0.f, 0.f);
        // The scene has no keyframe for blue, so a blue pixel can come only from replaceImage.
        blue = sheet->createSprite("blue", 16, 0, 8, 8, game::Sprite::UPRIGHT, 0.f, 0.f);
        resources->addSpriteSheet("sheet", sheet.ptr());
        data.write("anim/blink.json", encode(BLINK_SCENE));
        flash.preLoad("blink", "anim/blink.json");
    }
    ~FlashDrawTest() override {
        flash.closeAll();
        // The provider hangs on a global object, so it is reset here, while the fixture's members
        // still exist.
        game::animation::Resource::get().setSpriteProvider(static_cast<game::SpriteProvider*>(nullptr));
        game::Host::getSystems().clear();
        game::Host::getCameras().clear();
        game::Host::setContext(nullptr);
    }

    void drawFrame(std::initializer_list<const char*> tags, const std::string& capture) {
        // Cleared once for the whole frame, to the opaque black that probes of empty places
        // expect.
        context->clear(0xFF000000, true, true, false);
        for (const char* tag : tags)
            flash.draw(tag);
        context->present();
        context->capture(::testing::TempDir() + capture);
    }

    void expectPixels(std::initializer_list<std::tuple<int, int, Pixel>> probes) {
        for (const auto& [x, y, want] : probes)
            EXPECT_TRUE(near(pixel(x, y), want)) << "at " << x << "," << y;
    }

    DataRoots data{io::getBundleRoot()};
    FlashAnimation flash;
    lang::Ptr<game::Resources> resources{new game::Resources(context.ptr())};
    lang::Ptr<game::SpriteSheet> sheet;
    game::Sprite* blue = nullptr;
};

TEST_F(FlashDrawTest, FramesOfATagThroughItsOwnCamera) {
    flash.load("a", "blink", context.ptr(), resources.ptr());
    flash.load("b", "blink", context.ptr(), resources.ptr());
    // The hero stands at (16, 16), so b's square starts at (48, 24) and the probe at (52, 28) hits
    // it where (20, 20) hits a's.
    flash.setTranslation("b", 32, 8);
    flash.start("a", "blink", "");
    flash.start("b", "blink", "");
    flash.update(0);

    // Each camera draws its own tag only.
    drawFrame({"a"}, "flash_a_first.png");
    expectPixels({{20, 20, RED}, {40, 20, BLACK}, {4, 4, BLACK}});
    // Past the keyframe at 0.5, so both tags turn green, though b has not been drawn yet.
    flash.update(0.6f);
    drawFrame({"a", "b"}, "flash_ab_second.png");
    expectPixels({{20, 20, GREEN}, {52, 28, GREEN}, {30, 30, BLACK}});

    // The replacement shows wherever the named image is set.
    flash.replaceImage("a", "hero", blue);
    // Tag b plays the same scene with the same image name and stays green, so a replacement
    // belongs to one tag.
    flash.start("a", "blink", "once");
    drawFrame({"a", "b"}, "flash_replaced.png");
    expectPixels({{20, 20, BLUE}, {52, 28, GREEN}});
}

TEST_F(FlashDrawTest, TheCameraEffectFollowsItsName) {
    flash.load("a", "blink", context.ptr(), resources.ptr());
    flash.start("a", "blink", "");
    game::CameraComponent* camera = flash.findCamera("a");
    ASSERT_TRUE(camera);
    EXPECT_FALSE(camera->getShader());
    // The camera has its shader as soon as this returns, with no update or draw between.
    flash.setShader("a", "composite-additiveBlending");
    EXPECT_TRUE(camera->getShader());
    drawFrame({"a"}, "flash_additive.png");
    EXPECT_FALSE(near(pixel(20, 20), BLACK)); // the sprite is drawn through the effect
    flash.setShader("a", "");
    EXPECT_FALSE(camera->getShader());
}

} // namespace
} // namespace common_test
