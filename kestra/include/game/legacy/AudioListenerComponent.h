#pragma once

#include "game/legacy/Component.h"

namespace game {

// Marks the listening entity.
class AudioListenerComponent : public Component {
public:
    static constexpr const char TYPE_NAME[] = "game::AudioListenerComponent";
    // TYPE_NAME once the class's factory is registered.
    static inline const char* registeredTypeName = nullptr;

    AudioListenerComponent();
    const char* getTypeName() const override { return TYPE_NAME; }
};

} // namespace game
