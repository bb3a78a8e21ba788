#pragma once

#include "game/Anchor.h"
#include "lang/Object.h"
#include "lang/Ptr.h"
#include "math/Transform.h"
#include "math/Vector.h"

#include <map>
#include <string>
#include <vector>

namespace gr {
class Context;
}

namespace game {

class Sprite;

// A picture put together from sprites: parts drawn in the order they were added, each placed with its
// pivot at (x, y) of the composite's own coordinates, scaled, mirrored and turned about the pivot.
class CompoSprite : public lang::Object {
public:
    // One part. Callers that change the fields directly call updateBounds before measuring.
    class Entry : public lang::Object {
    public:
        std::string key;
        Sprite* sprite = nullptr;
        float x = 0, y = 0;
        float scaleX = 1, scaleY = 1;
        // Factors of 1 or -1.
        float flipX = 1, flipY = 1;
        // Radians about the pivot.
        float angle = 0;
        // Invisible parts are neither drawn nor measured.
        bool visible = true;

        // The part's transform of the sprite's pixel space into the composite's coordinates.
        math::Transform getTransform() const;
    };

    void addPart(const std::string& spriteName, Sprite* sprite, float x, float y);
    // The key is "name#id" when id is not empty.
    void addPart(const std::string& spriteName, const std::string& id, Sprite* sprite, math::float2 position,
                 math::float2 scale, math::float2 flip, float angle);
    void updateBounds();
    // Moves the part under oldKey to newKey with the new sprite; a part already under newKey keeps its
    // place in the drawing order but leaves the key map. An absent oldKey throws lang::Exception.
    void renamePart(const std::string& oldKey, const std::string& newKey, Sprite* sprite);

    // Draws the visible parts with the anchor point at (x, y) under the context's 2D state, which is
    // left as it was.
    void draw(gr::Context* context, Anchor anchor, float x, float y) const;

    int getEntryCount() const { return static_cast<int>(m_entries.size()); }
    // An index outside 0 .. getEntryCount() - 1 throws lang::Exception.
    Entry* getEntry(int index) const;
    // Logs and returns null when the key is absent.
    Entry* getSpriteEntry(const std::string& key) const;

    // Bounds of the visible parts; all zero when there is none.
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    // The composite's origin measured from the top-left corner of the bounds.
    int getOriginX() const { return m_originX; }
    int getOriginY() const { return m_originY; }

private:
    std::vector<lang::Ptr<Entry>> m_entries;
    std::map<std::string, lang::Ptr<Entry>> m_entriesByKey;
    int32_t m_width = 0, m_height = 0;
    int32_t m_originX = 0, m_originY = 0;
};

} // namespace game
