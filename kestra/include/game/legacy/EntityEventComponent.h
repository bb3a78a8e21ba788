#pragma once

#include "game/legacy/Component.h"
#include "lang/FastDelegate.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace game {

class Entity;
class TagComponent;

// Watchers of a subtree: handlers of entities joining and leaving it and of components added to and
// removed from its entities, each filed under a tag (empty: every entity) and, for components, a type
// name pointer (null: every type).
class EntityEventComponent : public Component {
public:
    static constexpr const char TYPE_NAME[] = "game::EntityEventComponent";
    // TYPE_NAME once the class's factory is registered.
    static inline const char* registeredTypeName = nullptr;

    using EntityHandler = lang::FastDelegate<void(Entity*)>;
    using ComponentHandler = lang::FastDelegate<void(Component*)>;
    using EntityHandlers = std::vector<EntityHandler>;
    using ComponentHandlers = std::vector<ComponentHandler>;
    using EntityTable = std::map<std::string, EntityHandlers>;
    using ComponentTable = std::map<const char*, std::map<std::string, ComponentHandlers>>;

    EntityEventComponent() = default;
    explicit EntityEventComponent(Entity* entity) { setEntity(entity); }

    const char* getTypeName() const override { return TYPE_NAME; }

    // The list of a key, made empty when missing.
    EntityHandlers& getEntityAddedHandlers(const std::string& tag) { return entityAddedHandlers[tag]; }
    EntityHandlers& getEntityRemovedHandlers(const std::string& tag) { return entityRemovedHandlers[tag]; }
    ComponentHandlers& getComponentAddedHandlers(const char* type, const std::string& tag) {
        return componentAddedHandlers[type][tag];
    }
    ComponentHandlers& getComponentRemovedHandlers(const char* type, const std::string& tag) {
        return componentRemovedHandlers[type][tag];
    }

    static void notifyEntityAdded(Entity* entity);
    static void notifyEntityRemoved(Entity* entity);
    static void notifyComponentAdded(Component* component);
    static void notifyComponentRemoved(Component* component);
    static void notifyTagAdded(TagComponent* tag);
    static void notifyTagRemoved(TagComponent* tag);

    // Replays the subtree's entities (of the tag; all with the empty tag) in pre-order.
    void forEachEntity(const std::string& tag, const EntityHandler& handler);
    // Replays their components of the type (all with null), skipping the handler's own object.
    void forEachComponent(const char* type, const std::string& tag, const ComponentHandler& handler);

    // The tag of the entity's first tag component, or null when it has none.
    static const std::string* tagOf(const Entity* entity);
    // The entity's first entity-event component, or null.
    static EntityEventComponent* of(const Entity* entity);

private:
    static void notifyEntity(Entity* entity, EntityTable EntityEventComponent::*table);
    static void notifyComponent(Component* component, ComponentTable EntityEventComponent::*table);
    static void notifyTag(TagComponent* tag, bool added);
    // The lists of the tag for each component of the entity, in component order.
    static void notifyTagComponents(Entity* entity, ComponentTable& table, const std::string& tag);

    EntityTable entityAddedHandlers;
    EntityTable entityRemovedHandlers;
    ComponentTable componentAddedHandlers;
    ComponentTable componentRemovedHandlers;
};

} // namespace game
