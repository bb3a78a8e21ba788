/*
 * Sorts the components attached to it into cameras, kept in the host's shared list, and
 * renderables, kept in its own collection. The render event then renders the cameras in the host's
 * list. Component::attachSystems leads to addComponent and Component::deactivate to
 * removeComponent, so both must sort a component the same way.
 */
#include "game/legacy/GraphicsSystemComponent.h"

#include "game/legacy/CameraComponent.h"
#include "game/legacy/Host.h"
#include "game/legacy/RenderableComponent.h"

#include <string_view>

namespace game {

const lang::event::Event<void(math::OBB2D, bool*)>
    GraphicsSystemComponent::cullingEvent(lang::event::newEventId(), nullptr);

namespace {

[[maybe_unused]] const bool g_registered =
    Host::registerComponentClass<GraphicsSystemComponent>({&GraphicsSystemComponent::registeredTypeName});

bool isCamera(const Component* component) {
    // Compares the letters of the name, not its address.
    return std::string_view(component->getTypeName()) == CameraComponent::TYPE_NAME;
}

} // namespace

GraphicsSystemComponent::GraphicsSystemComponent() : renderables("ALL_LAYERS") {
    addEventHandler(renderEvent, this, &GraphicsSystemComponent::renderCameras);
}

GraphicsSystemComponent::~GraphicsSystemComponent() = default;

void GraphicsSystemComponent::addComponent(Component* component) {
    if (isCamera(component)) {
        addCamera(Host::getCameras(), static_cast<CameraComponent*>(component));
        return;
    }
    // Only renderables ask for this system; anything else is ignored.
    auto* renderable = dynamic_cast<RenderableComponent*>(component);
    if (!renderable) return;
    renderables.add(renderable);
    // Marked after the collection has changed, and likewise on removal; a new way of changing it
    // has to do the same.
    markCamerasDirty(Host::getCameras());
}

void GraphicsSystemComponent::removeComponent(Component* component) {
    if (isCamera(component)) {
        removeCamera(Host::getCameras(), static_cast<CameraComponent*>(component));
        return;
    }
    auto* renderable = dynamic_cast<RenderableComponent*>(component);
    if (!renderable) return;
    renderables.remove(renderable);
    markCamerasDirty(Host::getCameras());
}

void GraphicsSystemComponent::renderCameras(gr::Context* context) {
    const std::vector<CameraComponent*>& cameras = Host::getCameras();
    // The size is read on each turn, so the bound stays right if rendering changes the list.
    for (size_t i = 0; i < cameras.size(); ++i)
        cameras[i]->render(context);
}

} // namespace game
