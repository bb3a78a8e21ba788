#pragma once

#include "game/legacy/EntityHierarchy.h"
#include "lang/Identifier.h"

#include <string>
#include <vector>

namespace game {

class RenderableComponent;

// Renderables of some layers (every layer when one name is "ALL_LAYERS") in the hierarchy order of
// their entities at the time each was added. Holds raw pointers and owns nothing.
class RenderableArray : public EntityHierarchyListener {
public:
    explicit RenderableArray(const std::string& layer);

    bool matchesLayer(lang::Identifier layer) const;
    void add(RenderableComponent* renderable);
    void remove(RenderableComponent* renderable);
    void clear() { entries.clear(); }
    // Takes the layers, then appends the source's entries that match them.
    void collect(const std::vector<lang::Identifier>& layers, const RenderableArray& source);

    const std::vector<lang::Identifier>& getLayers() const { return layers; }
    const std::vector<RenderableComponent*>& getEntries() const { return entries; }
    std::vector<RenderableComponent*>& getEntries() { return entries; }

    void onEntityAdded(Entity* entity) override;
    void onEntityRemoved(Entity* entity) override;

private:
    std::vector<lang::Identifier> layers;
    std::vector<RenderableComponent*> entries;
};

} // namespace game
