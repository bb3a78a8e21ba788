#pragma once

#include <cstddef>
#include <vector>

namespace game {

class Entity;

// Told of every entity that enters or leaves the hierarchy order.
class EntityHierarchyListener {
public:
    virtual void onEntityAdded(Entity* entity) = 0;
    virtual void onEntityRemoved(Entity* entity) = 0;

protected:
    ~EntityHierarchyListener() = default;
};

// The entities of the active tree in depth-first pre-order; each entity's hierarchy index is its
// position here.
class EntityHierarchy {
public:
    void add(Entity* entity);
    void remove(Entity* entity);
    // The entity visited just before target in a pre-order walk of start's subtree, or the last
    // entity of that subtree when the walk leaves it first.
    static Entity* findPredecessor(Entity* start, Entity* target);

    const std::vector<Entity*>& getEntities() const { return entities; }
    void addListener(EntityHierarchyListener* listener);
    void removeListener(EntityHierarchyListener* listener);

private:
    // The entity's position, or the size of the list when it is not listed.
    size_t positionOf(Entity* entity) const;
    void renumberFrom(size_t position);

    std::vector<Entity*> entities;
    std::vector<EntityHierarchyListener*> listeners;
};

} // namespace game
