#include "game/legacy/CameraComponent.h"
#include "game/legacy/Entity.h"
#include "game/legacy/Host.h"
#include "game/legacy/SpriteComponent.h"
#include "game/legacy/SystemComponent.h"
#include "gles2/ContextFixture.h"
#include "img/ImageWriter.h"
#include "io/ByteArrayInputStream.h"
#include "io/ByteArrayOutputStream.h"
#include "lang/event/EventProcessor.h"

#include <array>
#include <functional>

namespace game {
namespace {

using Pixel = std::array<int, 4>;
const Pixel RED{255, 0, 0, 255};
const Pixel GREEN{0, 255, 0, 255};
const Pixel BLUE{0, 0, 255, 255};

// Where the value of a registered property of a component lives.
template <class T> Property<T>& propertyOf(Component* component, const std::string& name) {
    const PropertyInfo& info = component->getClassProperties().at(name);
    return *reinterpret_cast<Property<T>*>(reinterpret_cast<char*>(static_cast<PropertyObject*>(component)) +
                                           info.offset);
}

// Scene data reads the property types the scenes below use, as the game registers them.
void registerSceneProperties() {
    auto& table = Component::getPropertyDeserializers();
    table["std::string"] = [](const util::JSON& value, Component* c, const std::string& name, const char*) {
        propertyOf<std::string>(c, name).set(value.getString());
    };
    table["lang::Identifier"] = [](const util::JSON& value, Component* c, const std::string& name,
                                   const char*) {
        propertyOf<lang::Identifier>(c, name).set(lang::Identifier(value.getString()));
    };
    table["std::vector<lang::Identifier>"] = [](const util::JSON& value, Component* c,
                                                const std::string& name, const char*) {
        std::vector<lang::Identifier> ids;
        for (const util::JSON& text : value.getArray())
            ids.emplace_back(text.getString());
        propertyOf<std::vector<lang::Identifier>>(c, name).set(ids);
    };
}

// A scene read from JSON, drawn through its camera on the headless GL context and read back.
class SceneDrawTest : public gr::gles2::test::ContextFixture {
protected:
    void SetUp() override {
        registerSceneProperties();
        Host::setContext(context.ptr());
    }
    void TearDown() override {
        Host::setRootEntity(nullptr);
        lang::event::EventProcessor::getDefault()->update(0);
        Host::getSystems().clear();
        Host::getCameras().clear();
        Host::setContext(nullptr);
        Component::getPropertyDeserializers().clear();
    }

    lang::Ptr<Entity> loadScene(const std::string& text) {
        io::ByteArrayInputStream in(std::vector<uint8_t>(text.begin(), text.end()));
        lang::Ptr<Entity> scene(new Entity(""));
        scene->loadFromJSON(util::JSON::parse(in));
        lang::event::EventProcessor::getDefault()->update(0);
        Host::setRootEntity(scene.get());
        // As the player does: names given while notification was off are resolved once it is on.
        scene->visitSubtree([](Entity* e) {
            for (const auto& c : e->getComponents())
                if (auto* sprite = dynamic_cast<SpriteComponent*>(c.get())) {
                    sprite->sprite.flags |= Property<std::string>::NOTIFY;
                    sprite->sprite.notifyChanged("");
                }
        });
        return scene;
    }

    void expectPixels(std::initializer_list<std::tuple<int, int, Pixel>> probes) {
        for (const auto& [x, y, want] : probes)
            EXPECT_TRUE(near(pixel(x, y), want)) << "at " << x << "," << y;
    }
};

TEST_F(SceneDrawTest, CameraDrawsTheScenesSpritesByDepth) {
    writePNG("art/tiles.png", 32, 16, [](int x, int) { return x < 16 ? RED : GREEN; });
    bundle.write("art/tiles.json", R"({"meta": {"app": "Sheetwright", "image": "tiles.png"}, "frames": [
        {"filename": "red", "frame": {"x": 0, "y": 0, "w": 16, "h": 16}},
        {"filename": "green", "frame": {"x": 16, "y": 0, "w": 16, "h": 16}}]})");
    lang::Ptr<Entity> scene = loadScene(R"({"name": "scene",
        "comps": [{"type": "game::ResourceScope", "data": {
                      "systems": [{"type": "game::GraphicsSystemComponent"}], "sheets": ["art/tiles.json"]}}],
        "children": [
            {"name": "eye", "comps": [{"type": "game::CameraComponent",
                                                      "data": {"layers": ["ALL_LAYERS"]}}]},
            {"name": "red", "tm": [8, 8], "comps": [{"type": "game::SpriteComponent", "data": {"sprite": "red"}}]},
            {"name": "green", "tm": [16, 16],
             "comps": [{"type": "game::SpriteComponent", "data": {"sprite": "green"}}]},
            {"name": "lost", "tm": [40, 40],
             "comps": [{"type": "game::SpriteComponent", "data": {"sprite": "missing"}}]},
            {"name": "hud", "tm": [40, 4], "comps": [{"type": "game::SpriteComponent",
                                                    "data": {"sprite": "green", "layer": "hud"}}]}]})");
    ASSERT_EQ(Host::getCameras().size(), 1u);
    // Sprite quads reach the view in normalised device units: moving the camera by (-1/8, 1/12) shows
    // the scene 4 pixels right and 2 down.
    Entity* eye = scene->find("eye");
    ASSERT_NE(eye, nullptr);
    eye->setTransform(math::Transform::flat(1, 0, 0, 1, -8.0f / WIDTH, 4.0f / HEIGHT));
    context->clear(0xFF0000FF, true, true, false);
    Host::getCameras().front()->render(context.ptr());
    context->present();
    context->capture(::testing::TempDir() + "scene_camera.png");

    // Pivots are the sprites' centres; the camera shows everything 4 right and 2 down. Green, later in
    // the hierarchy at the same z, lies over red; the unknown sprite draws nothing.
    expectPixels({
        {6, 4, RED},
        {16, 6, RED},
        {8, 14, RED}, // red: 4..19 x 2..17
        {14, 12, GREEN},
        {26, 24, GREEN}, // green: 12..27 x 10..25
        {44, 6, GREEN},  // the hud sprite, on a layer of its own
        {2, 1, BLUE},
        {30, 30, BLUE},
        {40, 40, BLUE},
    });

    // A camera of the hud layer alone draws only its sprite.
    CameraComponent* camera = Host::getCameras().front();
    camera->layers.flags |= Property<std::vector<lang::Identifier>>::NOTIFY;
    camera->layers.set({lang::Identifier("hud")});
    context->clear(0xFF0000FF, true, true, false);
    camera->render(context.ptr());
    context->present();
    context->capture(::testing::TempDir() + "scene_hud.png");
    expectPixels({{6, 4, BLUE}, {14, 12, BLUE}, {44, 6, GREEN}});
}

} // namespace
} // namespace game
