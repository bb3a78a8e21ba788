/*
 * Maintains a lookup from tag to entities for the TagComponents attached to this system. Attaching
 * and detaching update it directly, and a change of tag is handled in two steps: the component is
 * taken out under its old tag before the change and put back under the new one after it. Both
 * steps also notify EntityEventComponent.
 */
#include "game/legacy/TagSystemComponent.h"

#include "game/legacy/EntityEventComponent.h"
#include "game/legacy/Host.h"
#include "game/legacy/TagComponent.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"

#include <algorithm>
#include <string_view>

namespace game {

namespace {

[[maybe_unused]] const bool g_registered =
    Host::registerComponentClass<TagSystemComponent>({&TagSystemComponent::registeredTypeName});

bool isTag(const Component* component) {
    return std::string_view(component->getTypeName()) == TagComponent::TYPE_NAME;
}

} // namespace

TagSystemComponent::TagSystemComponent() {
    lang::event::EventProcessor* processor = lang::event::EventProcessor::getDefault();
    tagChangingLink = processor->doListen(
        TagComponent::EVENT_TAG_CHANGING, [this](TagComponent* tag) { onTagChanging(tag); }, true);
    tagChangedLink = processor->doListen(
        TagComponent::EVENT_TAG_CHANGED, [this](TagComponent* tag) { onTagChanged(tag); }, true);
}

TagSystemComponent::~TagSystemComponent() {
    // The subscriptions are given up first, while the index still exists and before the base class
    // detaches the remaining components.
    tagChangingLink = nullptr;
    tagChangedLink = nullptr;
}

void TagSystemComponent::addComponent(Component* component) {
    if (!isTag(component)) {
        KESTRA_LOG(
            "TagSystemComponent", lang::log::WARNING,
            "Trying to add Component type of %s to TagSystemComponent. Only TagComponents are supported",
            component->getTypeName());
        return;
    }
    // The component is kept even without a tag or an entity; only the index needs both. A tag set
    // later brings it back here through onTagChanged.
    SystemComponent::addComponent(component);
    const std::string& tag = static_cast<TagComponent*>(component)->getTag();
    Entity* entity = component->getEntity();
    if (tag.empty() || !entity) return;
    std::vector<Entity*>& list = index[tag];
    // An entity appears once in a tag's list, however many of its components have that tag.
    if (std::find(list.begin(), list.end(), entity) == list.end()) list.push_back(entity);
}

void TagSystemComponent::removeComponent(Component* component) {
    if (!isTag(component)) {
        KESTRA_LOG("TagSystemComponent", lang::log::WARNING,
                   "Trying to remove Component type of %s from TagSystemComponent. Only TagComponents are "
                   "supported",
                   component->getTypeName());
        return;
    }
    // The entity may go with the component's last reference.
    Entity* entity = component->getEntity();
    // The list is found by the component's current tag, so this has to run before the tag changes.
    std::erase(index[static_cast<TagComponent*>(component)->getTag()], entity);
    SystemComponent::removeComponent(component);
}

bool TagSystemComponent::isAttached(const TagComponent* tag) const {
    // Events arrive for every TagComponent, so the component's own record of systems decides
    // whether this one is concerned.
    auto attached = tag->getSystems().find(TYPE_NAME);
    return attached != tag->getSystems().end() && attached->second == this;
}

void TagSystemComponent::onTagChanging(TagComponent* tag) {
    // A tag set while detached belongs to no tag system's lists.
    if (!isAttached(tag)) return;
    // Listeners are told while the component is still listed and has its old tag.
    EntityEventComponent::notifyTagRemoved(tag);
    removeComponent(tag);
}

void TagSystemComponent::onTagChanged(TagComponent* tag) {
    // Still true after onTagChanging, because removeComponent edits the lists here and not the
    // component's record of systems.
    if (!isAttached(tag)) return;
    EntityEventComponent::notifyTagAdded(tag);
    addComponent(tag);
}

const std::vector<Entity*>& TagSystemComponent::getEntities(const std::string& tag) const {
    // Gives unknown tags an empty list to refer to without adding them to the index. The result is
    // a live list, so a caller that changes tags while iterating needs a copy.
    static const std::vector<Entity*> none;
    auto it = index.find(tag);
    return it == index.end() ? none : it->second;
}

} // namespace game
