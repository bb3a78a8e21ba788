#pragma once

#include "lang/Object.h"
#include "lang/Ptr.h"
#include "lang/event/Event.h"
#include "math/Transform.h"
#include "util/JSON.h"

#include <cstdint>
#include <string>
#include <vector>

namespace game {

class Component;
class EntityEventComponent;
class EntityHierarchy;

// A named node of the scene tree. Changes of the tree's shape and added components are requests:
// they post events that the default event processor carries out at its next update.
class Entity : public lang::Object {
public:
    using Ref = lang::Ptr<Entity>;
    using ComponentRef = lang::Ptr<Component>;

    static const lang::event::Event<void(const Ref&, const Ref&, const Ref&)> addChildEvent;
    static const lang::event::Event<void(const Ref&)> removeFromParentEvent;
    static const lang::event::Event<void(const Ref&, const ComponentRef&)> addComponentEvent;
    static const lang::event::Event<void(const Ref&, const ComponentRef&)> removeComponentEvent;

    explicit Entity(const std::string& name);
    ~Entity() override;
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    const std::string& getName() const { return name; }
    uint32_t getId() const { return id; }
    uint32_t getHierarchyIndex() const { return hierarchyIndex; }
    Entity* getParent() const { return parent; }
    Entity* getFirstChild() const { return firstChild.get(); }
    Entity* getNextSibling() const { return nextSibling.get(); }
    Entity* getPrevSibling() const { return prevSibling; }
    Entity* getRoot();
    const std::vector<ComponentRef>& getComponents() const { return components; }
    Entity* find(const std::string& name);

    const math::Transform& getTransform() const { return transform; }
    const math::Transform& getWorldTransform();
    void setTransform(const math::Transform& t);

    // Deferred: before is null to append, or a child of parent to insert in front of.
    void setParent(Entity* parent, Entity* before = nullptr);
    void addChild(Entity* child, Entity* before = nullptr);
    void removeFromParent();
    void addComponent(Component* component);

    // The first entity-event component, made (and activated in the active tree) when there is none.
    EntityEventComponent* getEventComponent();

    static void activateTree(Entity* entity);
    static void deactivateTree(Entity* entity);

    void loadFromJSON(const util::JSON& description);

    // Calls f with each entity of the subtree in pre-order; f must not relink the subtree.
    template <class F> void visitSubtree(F&& f) {
        for (Entity* e = this; e; e = nextInPreOrder(e, this))
            f(e);
    }

private:
    friend class EntityHierarchy;

    static Entity* nextInPreOrder(Entity* e, const Entity* top);
    // The entity after e's subtree in a pre-order walk of top's subtree, or null.
    static Entity* nextAfterSubtree(Entity* e, const Entity* top);
    bool isActiveTree();
    void markSubtreeDirty();
    // Reads name, transform and components; answers the "children" array, or null.
    const util::JSON* loadOwnFromJSON(const util::JSON& description);

    static void onAddChild(const Ref& parent, const Ref& child, const Ref& before);
    static void onRemoveFromParent(const Ref& entity);
    static void onAddComponent(const Ref& entity, const ComponentRef& component);
    static void onRemoveComponent(const Ref& entity, const ComponentRef& component);
    static bool subscribeHandlers();
    static const bool subscribed;

    std::string name;
    uint32_t id;
    uint32_t hierarchyIndex = 0;
    Entity* parent = nullptr;
    Ref firstChild;
    Ref nextSibling;
    Entity* prevSibling = nullptr;
    math::Transform transform;
    math::Transform worldTransform;
    bool worldDirty = true;
    std::vector<ComponentRef> components;
};

inline Entity* Entity::nextInPreOrder(Entity* e, const Entity* top) {
    return e->firstChild ? e->firstChild.get() : nextAfterSubtree(e, top);
}

inline Entity* Entity::nextAfterSubtree(Entity* e, const Entity* top) {
    while (e != top && !e->nextSibling)
        e = e->parent;
    return e == top ? nullptr : e->nextSibling.get();
}

} // namespace game
