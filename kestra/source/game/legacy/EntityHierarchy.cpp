#include "game/legacy/EntityHierarchy.h"

#include "game/legacy/Entity.h"

#include <algorithm>

namespace game {

Entity* EntityHierarchy::findPredecessor(Entity* start, Entity* target) {
    Entity* last = nullptr;
    for (Entity* e = start; e; e = Entity::nextInPreOrder(e, start)) {
        if (e == target) break;
        last = e;
    }
    return last;
}

void EntityHierarchy::add(Entity* entity) {
    Entity* start = entity->prevSibling ? entity->prevSibling : entity->parent;
    Entity* predecessor = start ? findPredecessor(start, entity) : nullptr;
    auto at = predecessor ? std::find(entities.begin(), entities.end(), predecessor) : entities.end();
    const size_t position = at == entities.end() ? entities.size() : size_t(at - entities.begin()) + 1;
    entities.insert(entities.begin() + std::ptrdiff_t(position), entity);
    renumberFrom(position);
    for (size_t i = 0; i < listeners.size(); ++i)
        listeners[i]->onEntityAdded(entity);
}

void EntityHierarchy::remove(Entity* entity) {
    auto at = std::find(entities.begin(), entities.end(), entity);
    if (at == entities.end()) return;
    const size_t position = size_t(at - entities.begin());
    entities.erase(at);
    renumberFrom(position);
    for (size_t i = 0; i < listeners.size(); ++i)
        listeners[i]->onEntityRemoved(entity);
}

void EntityHierarchy::renumberFrom(size_t position) {
    for (size_t i = position; i < entities.size(); ++i)
        entities[i]->hierarchyIndex = static_cast<uint32_t>(i);
}

void EntityHierarchy::addListener(EntityHierarchyListener* listener) {
    listeners.push_back(listener);
}

void EntityHierarchy::removeListener(EntityHierarchyListener* listener) {
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

} // namespace game
