#pragma once

#include "game/legacy/Component.h"
#include "lang/event/Event.h"

#include <string>

namespace game {

// Gives its entity a free-form tag and announces each change of it.
class TagComponent : public Component {
public:
    static constexpr const char TYPE_NAME[] = "game::TagComponent";
    // TYPE_NAME once the class's factory is registered.
    static inline const char* registeredTypeName = nullptr;

    static const lang::event::Event<void(TagComponent*)> EVENT_TAG_CHANGING;
    static const lang::event::Event<void(TagComponent*)> EVENT_TAG_CHANGED;

    TagComponent();

    const std::string& getTag() const { return tag; }
    void setTag(const std::string& tag);

    util::JSON describeProperties() override;
    util::JSON serialize() override;
    void deserialize(const util::JSON& data) override;
    const char* getTypeName() const override { return TYPE_NAME; }

private:
    std::string tag;
};

} // namespace game
