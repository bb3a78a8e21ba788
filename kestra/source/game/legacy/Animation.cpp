/*
 * Connects a set of named animation actions to the entities around a component. Loading fills the
 * animation member, at once or from queued data on activation; activation also subscribes to
 * entity additions and removals, and a named entity that arrives becomes an EntityTarget or takes
 * over the target of its name. The update handler then advances the actions and applies them to
 * the targets within one call. Deactivation removes the subscriptions before it releases the
 * targets. The two Resource methods at the end point the shared sprite lookup at a ResourceScope.
 */
#include "game/legacy/Animation.h"

#include "game/legacy/AnimationSystemComponent.h"
#include "game/legacy/Entity.h"
#include "game/legacy/EntityEventComponent.h"
#include "game/legacy/Host.h"
#include "game/legacy/ResourceScope.h"
#include "game/legacy/animation/Resource.h"

#include <algorithm>

namespace game {

namespace {

[[maybe_unused]] const bool g_registered = Host::registerComponentClass<Animation>(
    {&Animation::registeredTypeName, &AnimationSystemComponent::registeredTypeName,
     &ResourceScope::registeredTypeName, &EntityEventComponent::registeredTypeName});

} // namespace

bool Animation::isRegistered() {
    return g_registered;
}

// The default handlers are in place before the first target exists. Targets receive a pointer to
// this list, not a copy, so a later change to it reaches their lookups too.
Animation::Animation() {
    requireSystem(AnimationSystemComponent::TYPE_NAME);
    addEventHandler(AnimationSystemComponent::componentUpdateEvent, this, &Animation::update);
    animation::EntityTarget::addDefaultApplyHandlers(defaultApplyHandlers);
}

Animation::~Animation() = default;

util::JSON Animation::serialize() {
    util::JSON json;
    animation.save(json);
    return json;
}

// When no scope is found, the provider installed earlier stays in use and the result is false.
bool Animation::installNearestScope() {
    ResourceScope* scope = entity ? ResourceScope::findNearest(entity) : nullptr;
    if (scope) animation::Resource::get().setSpriteProvider(scope);
    return scope != nullptr;
}

void Animation::deserialize(const util::JSON& json) {
    installNearestScope();
    // An active component reads at once: its pending data would be dropped when it leaves the tree,
    // before the next activation could read it.
    if (animation::Resource::get().hasSpriteProvider() || isActive())
        animation.load(json);
    else
        pendingData.push_back(json);
}

void Animation::onActivate() {
    if (!pendingData.empty()) {
        std::vector<util::JSON> pending;
        // The queue is emptied before loading starts, so the loop runs over a list that a nested
        // deserialize call cannot change.
        pending.swap(pendingData);
        for (const util::JSON& json : pending) {
            installNearestScope();
            animation.load(json);
        }
    }
    if (!entity) return;
    EntityEventComponent* events = entity->getEventComponent();
    events->getEntityAddedHandlers("").push_back(
        EntityEventComponent::EntityHandler(this, &Animation::onEntityAdded));
    // Entities that are already present go through the same handler as later ones. A repeated
    // report does no harm to the target list: the name finds the existing target, and setEntity
    // returns at once for the same entity.
    if (events->isActive())
        events->forEachEntity("", EntityEventComponent::EntityHandler(this, &Animation::onEntityAdded));
    events->getEntityRemovedHandlers("").push_back(
        EntityEventComponent::EntityHandler(this, &Animation::onEntityRemoved));
}

void Animation::onDeactivate() {
    if (EntityEventComponent* events = entity ? EntityEventComponent::of(entity) : nullptr) {
        // Handlers are matched by the object they are bound to, so those of other listeners stay
        // in the lists.
        for (auto* list : {&events->getEntityAddedHandlers(""), &events->getEntityRemovedHandlers("")})
            list->erase(std::remove_if(list->begin(), list->end(),
                                       [this](const EntityEventComponent::EntityHandler& h) {
                                           return h.isBoundTo(this);
                                       }),
                        list->end());
    }
    pendingData.clear();
    // The actions that are active stay so. Targets added at the next activation are started on
    // them by addTarget.
    animation.releaseTargets();
}

void Animation::update(float dt) {
    animation.update(dt);
    // With playMode 2 the actions advance and are applied, with 1 neither happens, and with other
    // values time stands still but the targets are still applied. A nonzero applySuspended holds
    // back this apply while time goes on.
    if (animation.playMode != 1 && applySuspended == 0) animation.updateTargets(animation::APPLY_FRAME);
}

void Animation::addApplyHandler(const std::string& targetName, const std::string& usage,
                                const animation::ApplyDelegate& delegate) {
    if (targetName == "default") {
        auto handler = std::find_if(defaultApplyHandlers.begin(), defaultApplyHandlers.end(),
                                    [&](const animation::ApplyHandler& h) { return h.usage == usage; });
        if (handler != defaultApplyHandlers.end())
            handler->delegate = delegate;
        else
            defaultApplyHandlers.push_back({usage, delegate});
        // A binding keeps its own copy of the delegate, so the targets are started again to look
        // it up anew.
        animation.restartTargets();
        return;
    }
    if (auto* target = dynamic_cast<animation::EntityTarget*>(animation.findTarget(targetName)))
        target->setApplyHandler(usage, delegate);
}

void Animation::onEntityAdded(Entity* added) {
    if (added->getName().empty()) return;
    if (auto* target = dynamic_cast<animation::EntityTarget*>(animation.findTarget(added->getName()))) {
        // The target keeps its handlers and bindings and only changes the entity it drives.
        target->setEntity(added);
        return;
    }
    lang::Ptr<animation::Target> target(new animation::EntityTarget(added, &defaultApplyHandlers));
    animation.addTarget(target.get());
}

void Animation::onEntityRemoved(Entity* removed) {
    auto* target = dynamic_cast<animation::EntityTarget*>(animation.findTarget(removed->getName()));
    // Of two entities of one name, only the one the target drives unbinds it.
    if (target && target->getEntity() == removed) animation.removeTarget(target);
}

} // namespace game

namespace game::animation {

// The lookup captures the raw pointer, so a scope must be forgotten before it is destroyed.
void Resource::setSpriteProvider(game::ResourceScope* scope) {
    spriteScope = scope;
    spriteLookup = [scope](const std::string& name) { return scope ? scope->findSprite(name) : nullptr; };
}

void Resource::forgetSpriteProvider(const game::ResourceScope* scope) {
    // A scope that has since been replaced must not disable the lookup of its successor.
    if (!scope || scope != spriteScope) return;
    // Still installed, as nothing uninstalls a provider, but with nothing left to find.
    spriteScope = nullptr;
    spriteLookup = [](const std::string&) -> game::Sprite* { return nullptr; };
}

} // namespace game::animation
