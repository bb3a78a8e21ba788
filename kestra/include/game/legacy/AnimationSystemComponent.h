#pragma once

#include "game/legacy/SystemComponent.h"
#include "lang/Ptr.h"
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

    // The factory registered under the type name.
    static lang::Ptr<Component> create() { return lang::Ptr<Component>(new AnimationSystemComponent); }

    const char* getTypeName() const override { return TYPE_NAME; }
    void update(float dt);
};

} // namespace game
