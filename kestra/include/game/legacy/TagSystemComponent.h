#pragma once

#include "game/legacy/SystemComponent.h"
#include "lang/Ptr.h"
#include "lang/event/Link.h"

#include <map>
#include <string>
#include <vector>

namespace game {

class Entity;
class TagComponent;

// Keeps, for each tag, the entities whose attached tag components carry it.
class TagSystemComponent : public SystemComponent {
public:
    static constexpr const char TYPE_NAME[] = "game::TagSystemComponent";
    // TYPE_NAME once the class's factory is registered.
    static inline const char* registeredTypeName = nullptr;

    TagSystemComponent();
    ~TagSystemComponent() override;

    const char* getTypeName() const override { return TYPE_NAME; }
    void addComponent(Component* component) override;
    void removeComponent(Component* component) override;

    // The entities of a tag, in the order they joined it; empty for a tag never seen.
    const std::vector<Entity*>& getEntities(const std::string& tag) const;
    const std::map<std::string, std::vector<Entity*>>& getIndex() const { return index; }

private:
    void onTagChanging(TagComponent* tag);
    void onTagChanged(TagComponent* tag);
    bool isAttached(const TagComponent* tag) const;

    std::map<std::string, std::vector<Entity*>> index;
    lang::Ptr<lang::event::Link> tagChangingLink;
    lang::Ptr<lang::event::Link> tagChangedLink;
};

} // namespace game
