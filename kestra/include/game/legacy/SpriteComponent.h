#pragma once

#include "game/Anchor.h"
#include "game/legacy/RenderableComponent.h"
#include "lang/Ptr.h"
#include "math/Vector.h"

#include <string>

namespace game {

class Sprite;
class SpriteSheet;

// Draws one sprite under its entity's world transform, placed around the entity's origin by an
// anchor. The corners are worked out when the sprite or the anchor changes, never while drawing.
class SpriteComponent : public RenderableComponent {
public:
    static constexpr const char TYPE_NAME[] = "game::SpriteComponent";
    // TYPE_NAME once the class's factory is registered.
    static inline const char* registeredTypeName = nullptr;

    SpriteComponent();
    ~SpriteComponent() override;

    PropertyMap& getClassProperties() override { return classPropertiesOf<SpriteComponent>(); }
    util::JSON describeProperties() override;
    const char* getTypeName() const override { return TYPE_NAME; }

    void setSprite(Sprite* sprite);
    Sprite* getSprite() const { return currentSprite; }
    // Top-left, top-right, bottom-left, bottom-right, relative to the entity's origin; y grows down.
    const math::float2* getCorners() const { return corners; }

    void draw(gr::Context* context, gr::Shader* shader) override;
    void getBounds(math::OBB2D& box, bool& found) override;

    Property<std::string> sprite;
    Property<Anchor> anchor;

private:
    void onSpriteNameChanged(Property<std::string>& name);
    void onAnchorChanged(Property<Anchor>&) { updateCorners(); }
    // The culling event's form of getBounds.
    void cull(math::OBB2D box, bool* found) {
        if (found) getBounds(box, *found);
    }
    void updateCorners();
    void use(Sprite* s);

    Sprite* currentSprite = nullptr;
    // Keeps the sprite's sheet alive whoever else lets it go.
    lang::Ptr<SpriteSheet> sheet;
    math::float2 corners[4] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
};

} // namespace game
