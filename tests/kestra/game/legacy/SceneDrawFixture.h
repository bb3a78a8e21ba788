#pragma once

#include "game/legacy/CameraComponent.h"
#include "game/legacy/GraphicsSystemComponent.h"
#include "game/legacy/RenderableComponent.h"
#include "kestra/game/legacy/SceneFixture.h"

#include <string>
#include <vector>

namespace game::test {

// A renderable that writes "draw <label>" (and " fx" when given an effect) to the journal.
class MarkRenderable : public RenderableComponent {
public:
    explicit MarkRenderable(std::string label, const char* layerName = "default") : label(std::move(label)) {
        layer.set(lang::Identifier(layerName));
        requireSystem(GraphicsSystemComponent::TYPE_NAME);
    }
    void draw(gr::Context*, gr::Shader* effect) override {
        journal().push_back("draw " + label + (effect ? " fx" : ""));
    }
    void getBounds(math::OBB2D&, bool&) override {}
    std::string label;
};

inline lang::Ptr<Entity> entityAt(const std::string& name, float x, float y, float z = 0) {
    lang::Ptr<Entity> e = entity(name);
    e->setTransform(math::Transform(math::float3x4(1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z), 0));
    return e;
}

// A scene with the graphics system registered under its name; it and the camera list go at the end.
class GraphicsSceneTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        graphics = new GraphicsSystemComponent;
        Host::addSystem(GraphicsSystemComponent::TYPE_NAME, graphics.get());
    }
    void TearDown() override {
        SceneTest::TearDown();
        Host::getSystems().erase(GraphicsSystemComponent::TYPE_NAME);
        Host::getCameras().clear();
        Host::setContext(nullptr);
    }

    // A camera of the layers on its own entity under the root, activated.
    lang::Ptr<CameraComponent> addCamera(const std::vector<std::string>& layerNames, float depth = -1,
                                         lang::Ptr<Entity> at = {}) {
        lang::Ptr<CameraComponent> camera(new CameraComponent);
        std::vector<lang::Identifier> ids(layerNames.begin(), layerNames.end());
        camera->layers.set(ids);
        camera->depth.set(depth);
        if (!at) at = entity("camera");
        at->addComponent(camera.get());
        if (!at->getParent() && at != root) root->addChild(at.get());
        pump();
        return camera;
    }

    // Adds the component to the entity and carries it out.
    static void attach(Entity* e, Component* c) {
        e->addComponent(c);
        pump();
    }

    lang::Ptr<GraphicsSystemComponent> graphics;
};

} // namespace game::test
