/*
 * Keeps the list of components attached to a system, holding a reference to each, and detaches
 * those left over when the system is destroyed.
 */
#include "game/legacy/SystemComponent.h"

#include "lang/Log.h"

#include <algorithm>

namespace game {

const lang::event::Event<void(float)> SystemComponent::updateEvent(lang::event::newEventId(), nullptr);
const lang::event::Event<void(gr::Context*)> SystemComponent::renderEvent(lang::event::newEventId(), nullptr);

SystemComponent::~SystemComponent() {
    if (!components.empty())
        KESTRA_LOG("SystemComponent", lang::log::WARNING,
                   "Destructing system with %zd attached components, detaching...",
                   static_cast<ssize_t>(components.size()));
    // Detaching runs from last to first while the references are still held; they are dropped only
    // afterwards.
    for (size_t i = components.size(); i-- > 0;)
        components[i]->detachFromSystem(this, false);
    components.clear();
}

void SystemComponent::addComponent(Component* component) {
    // There is no check for duplicates: a component added twice is listed twice.
    components.emplace_back(component);
}

void SystemComponent::removeComponent(Component* component) {
    // The removed references are dropped after the list is consistent again.
    std::vector<lang::Ptr<Component>> removed;
    // Takes out every occurrence and keeps the order of the rest: removing A from A, B, A, C
    // leaves B, C, and both references to A move to the local list.
    auto kept = std::stable_partition(components.begin(), components.end(),
                                      [&](const lang::Ptr<Component>& c) { return c.get() != component; });
    removed.assign(std::make_move_iterator(kept), std::make_move_iterator(components.end()));
    components.erase(kept, components.end());
}

} // namespace game
