/*
 * Keeps the scene tree: parent, child and sibling links, cached world transforms, and the
 * components of each entity. Requests to link, unlink or add components are queued as events, and
 * static handlers carry them out, so a caller must not count on the change being made on return.
 * firstChild and nextSibling hold counted references, while parent points back without owning.
 * Links must be in place before a tree is activated and still in place while it is deactivated,
 * because notifications climb the parent chain.
 */
#include "game/legacy/Entity.h"

#include "game/legacy/Component.h"
#include "game/legacy/EntityEventComponent.h"
#include "game/legacy/Host.h"
#include "game/legacy/TagComponent.h"
#include "lang/Exception.h"
#include "lang/event/EventProcessor.h"

#include <algorithm>

namespace game {

using lang::event::EventProcessor;

const lang::event::Event<void(const Entity::Ref&, const Entity::Ref&, const Entity::Ref&)>
    Entity::addChildEvent(lang::event::newEventId(), nullptr);
const lang::event::Event<void(const Entity::Ref&)> Entity::removeFromParentEvent(lang::event::newEventId(),
                                                                                 nullptr);
const lang::event::Event<void(const Entity::Ref&, const Entity::ComponentRef&)>
    Entity::addComponentEvent(lang::event::newEventId(), nullptr);
const lang::event::Event<void(const Entity::Ref&, const Entity::ComponentRef&)>
    Entity::removeComponentEvent(lang::event::newEventId(), nullptr);

bool Entity::subscribeHandlers() {
    Host::traceLoadedComponents(
        {&TagComponent::registeredTypeName, &EntityEventComponent::registeredTypeName});
    EventProcessor* processor = EventProcessor::getDefault();
    // Subscribed for the life of the process.
    static const lang::Ptr<lang::event::Link> links[] = {
        processor->doListen(addChildEvent, &Entity::onAddChild, true),
        processor->doListen(removeFromParentEvent, &Entity::onRemoveFromParent, true),
        processor->doListen(addComponentEvent, &Entity::onAddComponent, true),
        processor->doListen(removeComponentEvent, &Entity::onRemoveComponent, true),
    };
    return links[0] != nullptr;
}

// Statics in one source file are initialised in order of definition, so this must stay below the
// four events, or it would subscribe to events not yet constructed.
const bool Entity::subscribed = Entity::subscribeHandlers();

namespace {

// Type names are compared by address, so this holds only if getTypeName returns the registered
// pointer itself, not another string with the same letters.
bool isTag(const Component* component) {
    return component->getTypeName() == TagComponent::registeredTypeName;
}

// The rest of a tree whose links the destructors hand over, so that long chains of children and
// deep trees are released one entity at a time instead of recursively.
thread_local std::vector<Entity::Ref>* t_released = nullptr;

} // namespace

Entity::Entity(const std::string& name) : name(name), id(nextUniqueId()) {}

// The outermost destructor on a thread owns the work list, and the destructors it triggers only
// append their children to it. With A holding B and C, and C holding D, A lists B and C and
// releases C, whose destructor appends D; then D and B are released, so the nesting stays at two
// levels. A child that is referenced elsewhere survives with its parent cleared.
Entity::~Entity() {
    std::vector<Ref> children;
    for (Ref child = std::move(firstChild); child;) {
        Ref next = std::move(child->nextSibling);
        child->parent = nullptr;
        child->prevSibling = nullptr;
        children.push_back(std::move(child));
        child = std::move(next);
    }
    if (t_released) {
        std::move(children.begin(), children.end(), std::back_inserter(*t_released));
        return;
    }
    t_released = &children;
    while (!children.empty()) {
        Ref last = std::move(children.back());
        children.pop_back();
        last.reset();
    }
    t_released = nullptr;
}

Entity* Entity::getRoot() {
    Entity* e = this;
    while (e->parent)
        e = e->parent;
    return e;
}

Entity* Entity::find(const std::string& wanted) {
    for (Entity* e = this; e; e = nextInPreOrder(e, this))
        if (e->name == wanted) return e;
    return nullptr;
}

const math::Transform& Entity::getWorldTransform() {
    if (!worldDirty) return worldTransform;
    if (!parent || !parent->worldDirty) {
        worldTransform = parent ? math::mul(parent->worldTransform, transform) : transform;
        worldDirty = false;
        return worldTransform;
    }
    // Dirty ancestors are computed from the topmost one down.
    std::vector<Entity*> chain;
    // With a clean root above dirty A, B and C, asking C collects C, B, A and stops at the root.
    // The loop below runs from index 2 down to 0, so A is multiplied onto the root's cached
    // transform first and C comes last.
    for (Entity* e = this; e && e->worldDirty; e = e->parent)
        chain.push_back(e);
    for (size_t i = chain.size(); i-- > 0;) {
        Entity* e = chain[i];
        e->worldTransform = e->parent ? math::mul(e->parent->worldTransform, e->transform) : e->transform;
        e->worldDirty = false;
    }
    return worldTransform;
}

void Entity::setTransform(const math::Transform& t) {
    transform = t;
    markSubtreeDirty();
}

void Entity::markSubtreeDirty() {
    // The descendants of a dirty entity are dirty too (a world transform is only computed after its
    // parent's), so dirty subtrees are skipped whole.
    for (Entity* e = this; e;) {
        if (e->worldDirty) {
            e = nextAfterSubtree(e, this);
            continue;
        }
        e->worldDirty = true;
        e = nextInPreOrder(e, this);
    }
}

bool Entity::isActiveTree() {
    Entity* root = Host::getRootEntity();
    return root && getRoot() == root;
}

void Entity::setParent(Entity* newParent, Entity* before) {
    if (!newParent) throw lang::Exception(lang::Format("Entity \"{0}\": the parent is null", name));
    EventProcessor* processor = EventProcessor::getDefault();
    // The removal is queued first so that the old links are gone when the add runs; for an entity
    // without a parent it changes no links. The references in the queue keep the entities alive
    // until then.
    processor->enqueue(0, 0.0f, removeFromParentEvent, Ref(this));
    processor->enqueue(0, 0.0f, addChildEvent, Ref(newParent), Ref(this), Ref(before));
}

void Entity::addChild(Entity* child, Entity* before) {
    child->setParent(this, before);
}

void Entity::removeFromParent() {
    EventProcessor::getDefault()->enqueue(0, 0.0f, removeFromParentEvent, Ref(this));
}

void Entity::addComponent(Component* component) {
    component->setEntity(this);
    EventProcessor::getDefault()->enqueue(0, 0.0f, addComponentEvent, Ref(this), ComponentRef(component));
}

EntityEventComponent* Entity::getEventComponent() {
    for (const ComponentRef& component : components)
        if (component->getTypeName() == EntityEventComponent::registeredTypeName)
            return static_cast<EntityEventComponent*>(component.get());
    // Put on the list directly instead of queued, so the caller can use it at once. In an active
    // tree it has to be activated here, because onAddComponent never sees it.
    auto* events = new EntityEventComponent(this);
    components.emplace_back(events);
    if (isActiveTree()) events->activate();
    return events;
}

void Entity::onAddChild(const Ref& parentRef, const Ref& childRef, const Ref& beforeRef) {
    Entity* p = parentRef.get();
    Entity* n = childRef.get();
    Entity* b = beforeRef.get();
    // Checked when carried out: the requests before this one may have moved either entity.
    if (b && b->parent != p)
        throw lang::Exception(lang::Format("Entity \"{0}\" is not a child of \"{1}\"", b->name, p->name));
    // Only an entity with children can be an ancestor of the parent (or the parent itself).
    for (Entity* e = n->firstChild || n == p ? p : nullptr; e; e = e->parent)
        if (e == n)
            throw lang::Exception(lang::Format(
                "Entity \"{0}\" cannot be added under its own subtree (\"{1}\")", n->name, p->name));

    // A detached entity may hold a world transform computed without a parent, and linking it clean
    // under a dirty parent would break the rule that dirty entities have only dirty descendants.
    if (!n->parent) n->markSubtreeDirty();
    n->parent = p;
    if (b) {
        n->nextSibling = beforeRef;
        n->prevSibling = b->prevSibling;
        if (b->prevSibling)
            b->prevSibling->nextSibling = childRef;
        else
            p->firstChild = childRef;
        b->prevSibling = n;
    } else if (p->firstChild) {
        Entity* last = p->firstChild.get();
        while (last->nextSibling)
            last = last->nextSibling.get();
        last->nextSibling = childRef;
        n->prevSibling = last;
    } else {
        p->firstChild = childRef;
    }
    if (n->isActiveTree()) activateTree(n);
}

void Entity::onRemoveFromParent(const Ref& entityRef) {
    Entity* e = entityRef.get();
    // Deactivated while still linked, because the notifications reach the ancestors' handlers
    // through the parent chain.
    if (e->isActiveTree()) deactivateTree(e);
    Entity* p = e->parent;
    if (!p) return;
    // Overwriting the link below drops a counted reference to the entity, which must stay alive
    // until its own links are cleared.
    Ref keep = entityRef;
    if (p->firstChild.get() == e) {
        p->firstChild = e->nextSibling;
        if (p->firstChild) p->firstChild->prevSibling = nullptr;
    } else {
        e->prevSibling->nextSibling = e->nextSibling;
        if (e->nextSibling) e->nextSibling->prevSibling = e->prevSibling;
    }
    e->parent = nullptr;
    e->nextSibling = nullptr;
    e->prevSibling = nullptr;
    e->markSubtreeDirty();
}

void Entity::onAddComponent(const Ref& entityRef, const ComponentRef& component) {
    Entity* e = entityRef.get();
    e->components.push_back(component);
    if (!e->isActiveTree()) return;
    component->activate();
    if (isTag(component.get()))
        EntityEventComponent::notifyTagAdded(static_cast<TagComponent*>(component.get()));
    else
        EntityEventComponent::notifyComponentAdded(component.get());
}

void Entity::onRemoveComponent(const Ref& entityRef, const ComponentRef& component) {
    Entity* e = entityRef.get();
    if (e->isActiveTree()) {
        if (isTag(component.get()))
            EntityEventComponent::notifyTagRemoved(static_cast<TagComponent*>(component.get()));
        else
            EntityEventComponent::notifyComponentRemoved(component.get());
        // Component::deactivate does not call onDeactivate, so it is called first, while the
        // systems are still attached.
        component->onDeactivate();
        component->deactivate();
    }
    auto& list = e->components;
    list.erase(std::remove(list.begin(), list.end(), component), list.end());
}

void Entity::activateTree(Entity* top) {
    EntityHierarchy& hierarchy = Host::getHierarchy();
    top->visitSubtree([&](Entity* x) {
        hierarchy.add(x);
        EntityEventComponent::notifyEntityAdded(x);
        // Read by index: an event handler may append an event component to the list.
        for (size_t i = 0; i < x->components.size(); ++i) {
            ComponentRef k = x->components[i];
            const bool activeEvents =
                k->getTypeName() == EntityEventComponent::registeredTypeName && k->isActive();
            // An event component that a handler has just created through getEventComponent is
            // already active, since the tree counts as active by now. It is not activated again,
            // but it is still announced.
            if (!activeEvents) k->activate();
            EntityEventComponent::notifyComponentAdded(k.get());
        }
    });
}

// Works on a counted snapshot, so the entities stay alive whatever the handlers release. The first
// pass sends the removal notices and calls onDeactivate while the components are still attached;
// only then does the second pass detach them and take the entities out of the hierarchy. For a
// snapshot of A, B, C both passes run C, B, A.
void Entity::deactivateTree(Entity* top) {
    std::vector<Ref> subtree;
    top->visitSubtree([&](Entity* x) { subtree.emplace_back(x); });
    for (size_t i = subtree.size(); i-- > 0;) {
        Entity* x = subtree[i].get();
        for (size_t c = 0; c < x->components.size(); ++c) {
            ComponentRef k = x->components[c];
            EntityEventComponent::notifyComponentRemoved(k.get());
            k->onDeactivate();
        }
        EntityEventComponent::notifyEntityRemoved(x);
    }
    EntityHierarchy& hierarchy = Host::getHierarchy();
    for (size_t i = subtree.size(); i-- > 0;) {
        Entity* x = subtree[i].get();
        for (size_t c = 0; c < x->components.size(); ++c)
            ComponentRef(x->components[c])->deactivate();
        hierarchy.remove(x);
    }
}

} // namespace game
