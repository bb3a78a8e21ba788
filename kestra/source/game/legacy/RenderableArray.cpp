/*
 * Holds the renderables of a set of layers, ordered by the hierarchy index of their entities. When
 * an entity comes or goes, its whole subtree is walked and each renderable found is checked
 * against the layers before it is inserted or erased. A list can also be gathered from another
 * array, in that array's order.
 */
#include "game/legacy/RenderableArray.h"

#include "game/legacy/Entity.h"
#include "game/legacy/RenderableComponent.h"

#include <algorithm>

namespace game {

namespace {

uint32_t hierarchyIndexOf(const RenderableComponent* renderable) {
    const Entity* entity = renderable->getEntity();
    // A renderable without an entity sorts as index 0, among the first.
    return entity ? entity->getHierarchyIndex() : 0;
}

// Calls f with every renderable of the entity's subtree, in pre-order and component order.
template <class F> void forEachRenderable(Entity* top, F&& f) {
    top->visitSubtree([&](Entity* e) {
        for (const auto& component : e->getComponents())
            if (auto* renderable = dynamic_cast<RenderableComponent*>(component.get())) f(renderable);
    });
}

} // namespace

RenderableArray::RenderableArray(const std::string& layer) : layers{lang::Identifier(layer)} {}

bool RenderableArray::matchesLayer(lang::Identifier layer) const {
    // A single ALL_LAYERS entry makes the array accept renderables of every layer.
    const lang::Identifier all("ALL_LAYERS");
    return std::any_of(layers.begin(), layers.end(),
                       [&](const lang::Identifier& name) { return name == all || name == layer; });
}

void RenderableArray::add(RenderableComponent* renderable) {
    if (!matchesLayer(renderable->layer.get())) return;
    const uint32_t index = hierarchyIndexOf(renderable);
    // Inserting before the first greater index keeps the list sorted and equals in order of
    // arrival: a new 3 in 1, 3, 5 goes between 3 and 5.
    auto at = std::find_if(entries.begin(), entries.end(),
                           [&](const RenderableComponent* entry) { return hierarchyIndexOf(entry) > index; });
    entries.insert(at, renderable);
}

void RenderableArray::remove(RenderableComponent* renderable) {
    auto at = std::find(entries.begin(), entries.end(), renderable);
    if (at != entries.end()) entries.erase(at);
}

void RenderableArray::collect(const std::vector<lang::Identifier>& names, const RenderableArray& source) {
    if (&names != &layers) layers = names;
    // Matches are appended without sorting to whatever is already held, and are tested against the
    // layers just assigned.
    for (RenderableComponent* entry : source.entries)
        if (matchesLayer(entry->layer.get())) entries.push_back(entry);
}

void RenderableArray::onEntityAdded(Entity* entity) {
    forEachRenderable(entity, [this](RenderableComponent* r) { add(r); });
}

void RenderableArray::onEntityRemoved(Entity* entity) {
    forEachRenderable(entity, [this](RenderableComponent* r) {
        if (matchesLayer(r->layer.get())) remove(r);
    });
}

} // namespace game
