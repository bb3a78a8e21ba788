#pragma once

#include "game/legacy/RenderableArray.h"
#include "game/legacy/SystemComponent.h"
#include "lang/event/Event.h"
#include "math/OBB2D.h"

namespace gr {
class Context;
}

namespace game {

// Takes attached cameras into the Host's camera list and every other renderable into its array of
// all layers, from which cameras copy. Holds no reference on what is attached.
class GraphicsSystemComponent : public SystemComponent {
public:
    static constexpr const char TYPE_NAME[] = "game::GraphicsSystemComponent";
    // TYPE_NAME once the class's factory is registered.
    static inline const char* registeredTypeName = nullptr;

    static const lang::event::Event<void(math::OBB2D, bool*)> cullingEvent;

    GraphicsSystemComponent();
    ~GraphicsSystemComponent() override;

    const char* getTypeName() const override { return TYPE_NAME; }
    void addComponent(Component* component) override;
    void removeComponent(Component* component) override;

    // Renders each camera of the camera list, by ascending depth.
    void renderCameras(gr::Context* context);

    RenderableArray& getRenderables() { return renderables; }

private:
    RenderableArray renderables;
};

} // namespace game
