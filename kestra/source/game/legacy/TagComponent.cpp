/*
 * Gives an entity a text tag and announces each change with one event before and one after it.
 * TagSystemComponent listens to both to keep its lookup by tag current, so a change of tag has to
 * go through setTag.
 */
#include "game/legacy/TagComponent.h"

#include "game/legacy/EntityEventComponent.h"
#include "game/legacy/Host.h"
#include "lang/event/EventProcessor.h"

namespace game {

const lang::event::Event<void(TagComponent*)> TagComponent::EVENT_TAG_CHANGING(lang::event::newEventId(),
                                                                               nullptr);
const lang::event::Event<void(TagComponent*)> TagComponent::EVENT_TAG_CHANGED(lang::event::newEventId(),
                                                                              nullptr);

namespace {

[[maybe_unused]] const bool g_registered = Host::registerComponentClass<TagComponent>(
    {&TagComponent::registeredTypeName, &EntityEventComponent::registeredTypeName});

} // namespace

TagComponent::TagComponent() {
    requireSystem("game::TagSystemComponent");
}

void TagComponent::setTag(const std::string& newTag) {
    lang::event::EventProcessor* processor = lang::event::EventProcessor::getDefault();
    // Sent while the old tag can still be read, because listeners need it to find the entry they
    // must remove.
    processor->fire(EVENT_TAG_CHANGING, this);
    try {
        tag = newTag;
    } catch (...) {
        // The changed event must follow even when the assignment fails. The string then still has
        // its old value, so the listener that removed the component adds it again under that tag.
        processor->fire(EVENT_TAG_CHANGED, this);
        throw;
    }
    processor->fire(EVENT_TAG_CHANGED, this);
}

util::JSON TagComponent::describeProperties() {
    util::JSON description;
    util::JSON& field = description["tag"];
    field["prettyname"] = "Tag";
    field["type"] = "Tag";
    field["datatype"] = "String";
    return description;
}

util::JSON TagComponent::serialize() {
    util::JSON settings;
    settings["tag"] = tag;
    return settings;
}

void TagComponent::deserialize(const util::JSON& data) {
    // Data without a tag leaves the current one in place and sends no events.
    if (auto value = data.findString("tag")) setTag(*value);
}

} // namespace game
