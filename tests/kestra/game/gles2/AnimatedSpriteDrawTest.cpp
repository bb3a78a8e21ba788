/*
 * Draws an animated sprite entity on a GL context and checks its place and colour in the pixels
 * read back. A two-colour sheet is written to the test bundle as an image plus its data file,
 * loaded, and offered to the animation code through a provider. Scene data then animates position
 * and sprite choice, and each frame advances the animation system before it renders the camera.
 * Host and the animation Resource are shared state that the fixture fills in before a scene is
 * used.
 */
#include "game/SheetLoaderDAT.h"
#include "game/SpriteProvider.h"
#include "game/SpriteSheet.h"
#include "game/legacy/Animation.h"
#include "game/legacy/AnimationSystemComponent.h"
#include "game/legacy/CameraComponent.h"
#include "game/legacy/Entity.h"
#include "game/legacy/GraphicsSystemComponent.h"
#include "game/legacy/Host.h"
#include "game/legacy/SpriteComponent.h"
#include "game/legacy/animation/Resource.h"
#include "gles2/ContextFixture.h"
#include "img/ImageWriter.h"
#include "io/ByteArrayOutputStream.h"
#include "kestra/game/ChunkWriter.h"
#include "lang/event/EventProcessor.h"

#include <string>
#include <vector>

namespace game {
namespace {

using Pixel = std::array<int, 4>;
const Pixel BLACK{0, 0, 0, 255};
const Pixel RED{255, 0, 0, 255};
const Pixel GREEN{0, 255, 0, 255};

// Delivers waiting events with no time passing. Entities added to the tree are followed by a call,
// so that components have heard of the change before a frame is run.
void pump() {
    lang::event::EventProcessor::getDefault()->update(0);
}

// The sprites of one sheet by name.
class SheetSprites : public SpriteProvider {
public:
    explicit SheetSprites(SpriteSheet* sheet) : sheet(sheet) {}
    Sprite* getSprite(const std::string& name) override { return sheet->getSprite(name); }
    // Keeps the sheet alive along with the provider, as getSprite() hands out raw pointers that
    // come from it.
    lang::Ptr<SpriteSheet> sheet;
};

// A sprite entity animated by scene data, drawn through a camera at the origin (images place their
// quads in pixels).
class AnimatedSpriteDrawTest : public gr::gles2::test::ContextFixture {
protected:
    void SetUp() override {
        Host::setContext(context.ptr());
        // Host's systems outlive the fixture. TearDown() leaves the animation system registered,
        // so a later test in the same process finds it here and adds no second one; the graphics
        // system is made anew for each test and erased again.
        if (!Host::findSystem(AnimationSystemComponent::TYPE_NAME))
            Host::addSystem(AnimationSystemComponent::TYPE_NAME, new AnimationSystemComponent);
        graphics = new GraphicsSystemComponent;
        Host::addSystem(GraphicsSystemComponent::TYPE_NAME, graphics.get());
        root = new Entity("root");
        Host::setRootEntity(root.get());
    }
    void TearDown() override {
        // Pending events are delivered while the root, the systems and the context are still in
        // place.
        pump();
        Host::setRootEntity(nullptr);
        Host::getSystems().erase(GraphicsSystemComponent::TYPE_NAME);
        Host::getCameras().clear();
        Host::setContext(nullptr);
    }

    // A 32 x 8 sheet: "red" on the left half, "green" on the right.
    void loadSheet() {
        std::vector<uint8_t> rgba;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 32; ++x)
                rgba.insert(rgba.end(), {uint8_t(x < 16 ? 255 : 0), uint8_t(x < 16 ? 0 : 255), 0, 255});
        io::ByteArrayOutputStream png;
        img::ImageWriter::write(png, io::FILEFORMAT_PNG, rgba.data(), 32, 8, SurfaceFormat::A8B8G8R8);
        bundle.write("art/two.png", std::string(png.buffer().begin(), png.buffer().end()));
        // Both sprites have their pivot at (0, 0), so the entity's translation is the top-left
        // corner of what is drawn.
        bundle.write("art/two.dat",
                     test::container(test::Writer()
                                         .chunk("SPRT", test::spriteChunk(1, "two.png",
                                                                          {{"red", 0, 0, 16, 8, 0, 0},
                                                                           {"green", 16, 0, 16, 8, 0, 0}}))
                                         .bytes));
        lang::Ptr<SheetLoaderDAT> loader(new SheetLoaderDAT);
        sprites = std::make_unique<SheetSprites>(loader->loadSheet(context.ptr(), "art/two.dat"));
        animation::Resource::get().setSpriteProvider(sprites.get());
    }

    void addCamera() {
        lang::Ptr<Entity> at(new Entity("camera"));
        camera = new CameraComponent;
        camera->layers.set({lang::Identifier("default")});
        at->addComponent(camera.get());
        root->addChild(at.get());
        pump();
    }

    // The update comes before the render, so the picture shows the state at the end of dt: the
    // first frame of 0.25 s already draws the sprite at x 12, not 0.
    void frame(float dt) {
        Host::findSystem(AnimationSystemComponent::TYPE_NAME)
            ->callEventHandlers(SystemComponent::updateEvent, dt);
        context->clear(0xFF000000, true, true, false);
        graphics->renderCameras(context.ptr());
        context->present();
    }

    lang::Ptr<GraphicsSystemComponent> graphics;
    lang::Ptr<Entity> root;
    lang::Ptr<CameraComponent> camera;
    std::unique_ptr<SheetSprites> sprites;
};

TEST_F(AnimatedSpriteDrawTest, SpriteMovesAndChangesFrameByFrame) {
    loadSheet();
    addCamera();
    lang::Ptr<Entity> scene(new Entity("scene"));
    scene->loadFromJSON(util::JSON::parse(R"({"name": "scene",
        "comps": [{"type": "game::Animation", "data": {"version": "0.8", "actions": {"run": {"clips": {"c": {
            "targets": {"hero": {
                "translation": {"type": "LinearFloat2", "keyframes": [[0, [0, 20]], [1, [48, 20]]]},
                "sprite": {"type": "DiscreteSprite", "keyframes": [[0, "red"], [0.5, "green"]]}}}}}}}}}],
        "children": [{"name": "hero", "comps": [{"type": "game::SpriteComponent"}]}]})"));
    root->addChild(scene.get());
    pump();
    auto* animation = static_cast<Animation*>(scene->getComponents()[0].get());
    ASSERT_TRUE(animation->animation.start("run", game::animation::START_TO_END));

    struct Step {
        int left;
        Pixel colour;
    };
    // In a quarter of a second x grows by 48 / 4 = 12. The sprite track does not blend: it holds
    // red until 0.5 s, and the second step, at exactly 0.5 s, already shows green.
    const Step steps[] = {{12, RED}, {24, GREEN}, {36, GREEN}, {48, GREEN}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        frame(0.25f);
        context->capture(::testing::TempDir() + "animated_sprite_" + std::to_string(i) + ".png");
        const Step& s = steps[i];
        // The sprite covers [left, left + 16) x [20, 28).
        EXPECT_TRUE(near(pixel(s.left + 1, 21), s.colour)) << "frame " << i;
        EXPECT_TRUE(near(pixel(s.left + 14, 26), s.colour)) << "frame " << i;
        // At step 1 this is x = 22, inside the 12 to 27 covered at step 0, so a missing clear
        // would leave red here.
        EXPECT_TRUE(near(pixel(s.left - 2, 24), BLACK)) << "frame " << i;
        EXPECT_TRUE(near(pixel(s.left + 4, 18), BLACK)) << "frame " << i;
    }
}

} // namespace
} // namespace game
