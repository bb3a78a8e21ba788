/*
 * Passes the frame update on to the attached components: the system handles its own update event
 * and calls each component's handlers for componentUpdateEvent with the same time step.
 */
#include "game/legacy/AnimationSystemComponent.h"

#include "game/legacy/Animation.h"
#include "game/legacy/Host.h"

namespace game {

const lang::event::Event<void(float)>
    AnimationSystemComponent::componentUpdateEvent(lang::event::newEventId(), nullptr);

namespace {

[[maybe_unused]] const bool g_registered =
    Host::registerComponentClass<AnimationSystemComponent>({&AnimationSystemComponent::registeredTypeName});

} // namespace

AnimationSystemComponent::AnimationSystemComponent() {
    [[maybe_unused]] const bool animations = Animation::isRegistered();
    addEventHandler(updateEvent, this, &AnimationSystemComponent::update);
}

void AnimationSystemComponent::update(float dt) {
    // By index: a frame handler may attach or detach components.
    for (size_t i = 0; i < components.size(); ++i) {
        // Copied to a local handle because a handler that changes the list can move or remove the
        // slot being read.
        lang::Ptr<Component> component = components[i];
        component->callEventHandlers(componentUpdateEvent, dt);
    }
}

} // namespace game
