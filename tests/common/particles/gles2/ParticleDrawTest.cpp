#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "gles2/ContextFixture.h"
#include "img/ImageWriter.h"
#include "io/ByteArrayOutputStream.h"
#include "particles/GameFake.h"
#include "particles/Manager.h"
#include "render/ColorModeDrawing.h"

#include <vector>

namespace {

using particle::WORLD;

// One frame of particles on the headless GL context (64 x 48), drawn through the colour modes.
class ParticleDrawTest : public gr::gles2::test::ContextFixture {
protected:
    ParticleDrawTest() {
        // A 4 x 4 red square with its pivot in the middle.
        std::vector<uint8_t> rgba;
        for (int i = 0; i < 16; ++i)
            rgba.insert(rgba.end(), {255, 0, 0, 255});
        io::ByteArrayOutputStream png;
        img::ImageWriter::write(png, io::FILEFORMAT_PNG, rgba.data(), 4, 4, SurfaceFormat::A8B8G8R8);
        bundle.write("art/dot.png", std::string(png.buffer().begin(), png.buffer().end()));
        sheet = new game::SpriteSheet;
        sheet->loadImage(context.ptr(), "art/dot.png");
        sheet->createSprite("dot", 0, 0, 4, 4, game::Sprite::UPRIGHT, 2.f, 2.f);
        resources->addSpriteSheet("sheet", sheet.ptr());
        setCompositeResources(resources.ptr());
        loadCompositeShaders(context.ptr(), "shaders/gles2");
        context->clear(0xFF000000, true, true, false);
        game.run(
            "particleTable = {particles = {"
            "solid = {sprites = {'dot'}, lifeTime = 5, randomizeBirthPosition = false, minScaleBegin = 2,"
            "  maxScaleBegin = 2, minScaleEnd = 2, maxScaleEnd = 2, emitter_box = {}},"
            "faint = {sprites = {'dot'}, lifeTime = 5, randomizeBirthPosition = false, alphaBegin = 0.5,"
            "  alphaEnd = 0.5, minScaleBegin = 2, maxScaleBegin = 2, minScaleEnd = 2, maxScaleEnd = 2,"
            "  emitter_box = {}},"
            "upper = {sprites = {'dot'}, lifeTime = 5, randomizeBirthPosition = false, particleDrawLayer = 1,"
            "  minScaleBegin = 2, maxScaleBegin = 2, minScaleEnd = 2, maxScaleEnd = 2, emitter_box = {}}}}");
        manager = std::make_unique<particle::Manager>(&game.state, &game, resources.ptr(), context.ptr());
        manager->onViewportChanged(0, 0, 64, 48);
    }
    ~ParticleDrawTest() override {
        manager.reset();
        releaseCompositeShaders();
    }

    lang::Ptr<game::Resources> resources{new game::Resources(context.ptr())};
    lang::Ptr<game::SpriteSheet> sheet;
    particle::test::GameFake game;
    std::unique_ptr<particle::Manager> manager;
};

TEST_F(ParticleDrawTest, OneFrameDrawsEachParticleWithItsAlphaLayerAndId) {
    manager->spawn(WORLD, "solid", 1, false, "", 12, 12, 0, 0, 0);
    manager->spawn(WORLD, "faint", 1, false, "", 36, 12, 0, 0, 0);
    manager->spawn(WORLD, "upper", 1, false, "", 12, 36, 0, 0, 0);
    manager->spawn(WORLD, "solid", 1, false, "hero", 36, 36, 0, 0, 0);
    manager->step(WORLD, 0.016f);
    const float translation[2] = {0, 0}, scale[2] = {1, 1}, partScale[2] = {1.5f, 1.5f};
    manager->draw(context.ptr(), WORLD, translation, scale, 0);
    manager->drawWithId(context.ptr(), WORLD, translation, scale, partScale, "hero", 0);
    context->present();
    context->capture(::testing::TempDir() + "particles_frame.png");
    const std::array<int, 4> red{255, 0, 0, 255}, half{128, 0, 0, 255}, black{0, 0, 0, 255};
    // Scale 2 around the pivot: an 8 x 8 square centred on the birth point.
    EXPECT_TRUE(near(pixel(12, 12), red, 4));
    EXPECT_TRUE(near(pixel(9, 9), red, 4));
    EXPECT_TRUE(near(pixel(6, 12), black, 4));
    // Half of the red over black; the target's own alpha is not looked at.
    const auto faint = pixel(36, 12);
    EXPECT_TRUE(near({faint[0], faint[1], faint[2], 255}, half, 6));
    // Another draw layer is not drawn with layer 0.
    EXPECT_TRUE(near(pixel(12, 36), black, 4));
    // The particle with an id is drawn with its object, 1.5 times larger: 12 x 12.
    EXPECT_TRUE(near(pixel(36, 36), red, 4));
    EXPECT_TRUE(near(pixel(31, 36), red, 4));
    EXPECT_TRUE(near(pixel(28, 36), black, 4));
}

} // namespace
