#pragma once

#include "game/legacy/SystemComponent.h"
#include "lang/event/Event.h"

namespace game {

// The system that animation components attach to; it hands them the frame time.
class AnimationSystemComponent : public SystemComponent {
public:
    static constexpr const char TYPE_NAME[] = "game::AnimationSystemComponent";
    // TYPE_NAME once the class's factory is registered.
    static inline const char* registeredTypeName = nullptr;

    // The key under which attached components file their frame handler.
    static const lang::event::Event<void(float)> componentUpdateEvent;

    AnimationSystemComponent();

    const char* getTypeName() const override { return TYPE_NAME; }
    void update(float dt);
};

} // namespace game
