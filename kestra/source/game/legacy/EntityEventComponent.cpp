/*
 * Tells handlers registered on an entity about entities and components that come and go in its
 * subtree. The notify calls start at the affected entity and climb to the top, and each event
 * component met on the way runs its matching lists. Lists are keyed by tag, and for components by
 * type and then tag; an empty tag or a null type stands for no restriction. The forEach methods go
 * the other way, down the subtree, and call a handler for what is there already.
 */
#include "game/legacy/EntityEventComponent.h"

#include "game/legacy/Entity.h"
#include "game/legacy/Host.h"
#include "game/legacy/TagComponent.h"

#include <optional>

namespace game {

namespace {

[[maybe_unused]] const bool g_registered = Host::registerComponentClass<EntityEventComponent>(
    {&TagComponent::registeredTypeName, &EntityEventComponent::registeredTypeName});

// Calls a list by index, re-reading its size, so that a handler added during the pass runs in it.
template <class Handlers, class Arg> void callList(const Handlers* list, Arg* arg) {
    if (!list) return;
    for (size_t i = 0; i < list->size(); ++i) {
        // Copied before the call, since a handler that appends to the list may move its storage.
        auto handler = (*list)[i];
        handler(arg);
    }
}

// The list of a key, or null: notifications never create lists.
template <class Table, class Key> auto* findList(Table& table, const Key& key) {
    auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}
const EntityEventComponent::ComponentHandlers* findList(EntityEventComponent::ComponentTable& table,
                                                        const char* type, const std::string& tag) {
    auto* byTag = findList(table, type);
    return byTag ? findList(*byTag, tag) : nullptr;
}

// A copy, because a handler may change or drop the tag component while the climb goes on.
std::optional<std::string> copyTagOf(const Entity* entity) {
    const std::string* tag = EntityEventComponent::tagOf(entity);
    return tag ? std::optional<std::string>(*tag) : std::nullopt;
}

bool matchesTag(const Entity* entity, const std::string& tag) {
    if (tag.empty()) return true;
    const std::string* own = EntityEventComponent::tagOf(entity);
    return own && *own == tag;
}

} // namespace

// The first tag component decides. The returned pointer leads into that component, so it must not
// be used after the component is gone.
const std::string* EntityEventComponent::tagOf(const Entity* entity) {
    for (const auto& component : entity->getComponents())
        if (component->getTypeName() == TagComponent::registeredTypeName)
            return &static_cast<const TagComponent*>(component.get())->getTag();
    return nullptr;
}

EntityEventComponent* EntityEventComponent::of(const Entity* entity) {
    for (const auto& component : entity->getComponents())
        if (component->getTypeName() == registeredTypeName)
            return static_cast<EntityEventComponent*>(component.get());
    return nullptr;
}

void EntityEventComponent::notifyEntity(Entity* entity, EntityTable EntityEventComponent::*table) {
    const std::optional<std::string> tag = copyTagOf(entity);
    for (Entity* e = entity; e; e = e->getParent()) {
        EntityEventComponent* events = of(e);
        if (!events) continue;
        callList(findList(events->*table, std::string()), entity);
        if (tag) callList(findList(events->*table, *tag), entity);
    }
}

void EntityEventComponent::notifyComponent(Component* component,
                                           ComponentTable EntityEventComponent::*table) {
    Entity* entity = component->getEntity();
    if (!entity) return;
    const char* type = component->getTypeName();
    const std::optional<std::string> tag = copyTagOf(entity);
    for (Entity* e = entity; e; e = e->getParent()) {
        EntityEventComponent* events = of(e);
        if (!events) continue;
        ComponentTable& lists = events->*table;
        // For a component of type T on an entity tagged "a", the lists run in this order: any type
        // with any tag, T with any tag, any type with "a", T with "a". An untagged entity stops
        // after the first two.
        callList(findList(lists, nullptr, std::string()), component);
        callList(findList(lists, type, std::string()), component);
        if (!tag) continue;
        callList(findList(lists, nullptr, *tag), component);
        callList(findList(lists, type, *tag), component);
    }
}

void EntityEventComponent::notifyTagComponents(Entity* entity, ComponentTable& table,
                                               const std::string& tag) {
    const auto& components = entity->getComponents();
    // The size is read again on each turn, so components appended by a handler are visited too.
    for (size_t i = 0; i < components.size(); ++i) {
        Component* component = components[i].get();
        callList(findList(table, nullptr, tag), component);
        callList(findList(table, component->getTypeName(), tag), component);
    }
}

void EntityEventComponent::notifyEntityAdded(Entity* entity) {
    notifyEntity(entity, &EntityEventComponent::entityAddedHandlers);
}

void EntityEventComponent::notifyEntityRemoved(Entity* entity) {
    notifyEntity(entity, &EntityEventComponent::entityRemovedHandlers);
}

void EntityEventComponent::notifyComponentAdded(Component* component) {
    notifyComponent(component, &EntityEventComponent::componentAddedHandlers);
}

void EntityEventComponent::notifyComponentRemoved(Component* component) {
    notifyComponent(component, &EntityEventComponent::componentRemovedHandlers);
}

void EntityEventComponent::notifyTagAdded(TagComponent* tag) {
    notifyTag(tag, true);
}

void EntityEventComponent::notifyTagRemoved(TagComponent* tag) {
    notifyTag(tag, false);
}

// A tag that arrives or leaves concerns the handlers bound to that tag, so only the lists under it
// run, for the entity and for each of its components. That includes the tag component itself,
// which onAddComponent lists before notifying and onRemoveComponent erases afterwards.
void EntityEventComponent::notifyTag(TagComponent* tagComponent, bool added) {
    Entity* entity = tagComponent->getEntity();
    if (!entity) return;
    const std::string tag = tagComponent->getTag();
    for (Entity* e = entity; e; e = e->getParent()) {
        EntityEventComponent* events = of(e);
        if (!events) continue;
        // An entity is announced before its components and retracted after them.
        if (added) callList(findList(events->entityAddedHandlers, tag), entity);
        notifyTagComponents(entity, added ? events->componentAddedHandlers : events->componentRemovedHandlers,
                            tag);
        if (!added) callList(findList(events->entityRemovedHandlers, tag), entity);
    }
}

void EntityEventComponent::forEachEntity(const std::string& tag, const EntityHandler& handler) {
    if (!entity) return;
    entity->visitSubtree([&](Entity* e) {
        if (matchesTag(e, tag)) handler(e);
    });
}

void EntityEventComponent::forEachComponent(const char* type, const std::string& tag,
                                            const ComponentHandler& handler) {
    if (!entity) return;
    entity->visitSubtree([&](Entity* e) {
        if (!matchesTag(e, tag)) return;
        const auto& components = e->getComponents();
        for (size_t i = 0; i < components.size(); ++i) {
            Component* component = components[i].get();
            // Types are compared by address, so callers must pass the registered name pointer, or
            // null for all types.
            if (type && component->getTypeName() != type) continue;
            // A handler bound to a component is not called for that component itself. The second
            // test uses the address of the complete object, which can differ from the Component
            // base address when a class has several bases.
            if (handler.isBoundTo(component) || handler.isBoundTo(dynamic_cast<const void*>(component)))
                continue;
            handler(component);
        }
    });
}

} // namespace game
