/*
 * Keeps the active entities in one flat list in the tree's pre-order and tells listeners when one
 * joins or leaves. Each listed entity stores its index, so inserting or erasing renumbers
 * everything behind that point before the listeners are called.
 */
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
    // The predecessor is the last entity in the previous sibling's subtree, or the parent for a
    // first child. With the list P, A, A1, C and B linked after A, the walk from A ends at A1,
    // found is 2, and B goes in at 3. Without a listed predecessor the entity is appended.
    Entity* start = entity->prevSibling ? entity->prevSibling : entity->parent;
    Entity* predecessor = start ? findPredecessor(start, entity) : nullptr;
    const size_t found = predecessor ? positionOf(predecessor) : entities.size();
    const size_t position = found == entities.size() ? found : found + 1;
    entities.insert(entities.begin() + std::ptrdiff_t(position), entity);
    renumberFrom(position);
    for (size_t i = 0; i < listeners.size(); ++i)
        listeners[i]->onEntityAdded(entity);
}

void EntityHierarchy::remove(Entity* entity) {
    const size_t position = positionOf(entity);
    // An unlisted entity is ignored and listeners hear nothing.
    if (position == entities.size()) return;
    entities.erase(entities.begin() + std::ptrdiff_t(position));
    renumberFrom(position);
    for (size_t i = 0; i < listeners.size(); ++i)
        listeners[i]->onEntityRemoved(entity);
}

size_t EntityHierarchy::positionOf(Entity* entity) const {
    // A listed entity's index is its position; an entity that left keeps a stale one.
    const size_t index = entity->hierarchyIndex;
    if (index < entities.size() && entities[index] == entity) return index;
    return size_t(std::find(entities.begin(), entities.end(), entity) - entities.begin());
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
