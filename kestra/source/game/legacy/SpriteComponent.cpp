/*
 * Draws one sprite at its entity's world transform and reports its oriented bounds. The sprite is
 * set directly or through its name, which is resolved in the nearest ResourceScope; either way the
 * four corners are then computed from the sprite's size, its pivot and the anchor. Drawing uses
 * these stored corners, so whatever changes the sprite or the anchor has to refresh them.
 */
#include "game/legacy/SpriteComponent.h"

#include "game/Sprite.h"
#include "game/SpriteSheet.h"
#include "game/legacy/Entity.h"
#include "game/legacy/GraphicsSystemComponent.h"
#include "game/legacy/Host.h"
#include "game/legacy/PropertyDescription.h"
#include "game/legacy/ResourceScope.h"

namespace game {

namespace {

[[maybe_unused]] const bool g_registered =
    Host::registerComponentClass<SpriteComponent>({&SpriteComponent::registeredTypeName});

// The low and high edge of a side of length size along one axis, or false for an unknown alignment.
bool edges(int32_t alignment, int32_t start, int32_t centre, int32_t end, int32_t pivotA, int32_t pivotB,
           int size, int pivot, float& low, float& high) {
    // For a size of 10 and a pivot of 3, start gives 0 to 10, centre -5 to 5, end -10 to 0 and
    // pivot -3 to 7. An unknown alignment leaves low and high unset, so callers must test the
    // result before using them.
    const float s = float(size);
    if (alignment == start) {
        low = 0, high = s;
    } else if (alignment == centre) {
        low = -s * 0.5f, high = s * 0.5f;
    } else if (alignment == end) {
        low = -s, high = 0;
    } else if (alignment == pivotA || alignment == pivotB) {
        low = float(-pivot), high = float(size - pivot);
    } else {
        return false;
    }
    return true;
}

} // namespace

SpriteComponent::SpriteComponent() {
    inheritClassProperties<SpriteComponent, RenderableComponent>();
    registerProperty("sprite", sprite, std::string(), this, &SpriteComponent::onSpriteNameChanged);
    registerProperty("anchor", anchor, Anchor{Anchor::VPIVOT, Anchor::HPIVOT}, this,
                     &SpriteComponent::onAnchorChanged);
    requireSystem(GraphicsSystemComponent::TYPE_NAME);
    addEventHandler(GraphicsSystemComponent::cullingEvent, this, &SpriteComponent::cull);
}

SpriteComponent::~SpriteComponent() = default;

util::JSON SpriteComponent::describeProperties() {
    util::JSON description = RenderableComponent::describeProperties();
    describeProperty(description, "sprite", "Sprite", "Sprite", "String");
    return description;
}

void SpriteComponent::use(Sprite* s) {
    // Sprite and sheet are assigned together, so the sheet kept is the one the current sprite
    // comes from.
    currentSprite = s;
    sheet = s ? s->getSheet() : nullptr;
}

void SpriteComponent::setSprite(Sprite* s) {
    use(s);
    sprite.set(s ? s->getName() : std::string());
    updateCorners();
}

void SpriteComponent::onSpriteNameChanged(Property<std::string>& name) {
    ResourceScope* scope = ResourceScope::findNearest(entity);
    // An empty name, a missing scope or an unknown sprite all clear the sprite, and the name is
    // then emptied to match. The entity must therefore already sit at or below a scope when a name
    // is assigned.
    use(name.get().empty() || !scope ? nullptr : scope->findSprite(name.get()));
    // Reported once: the property's guard keeps this assignment quiet.
    sprite.set(currentSprite ? currentSprite->getName() : std::string());
    updateCorners();
}

void SpriteComponent::updateCorners() {
    // Old corners may stay behind, since draw does nothing without a sprite.
    if (!currentSprite) return;
    const int w = currentSprite->getWidth(), h = currentSprite->getHeight();
    float top, bottom, left, right;
    // Baseline is handled like the vertical pivot. An unknown alignment leaves this axis of the
    // corners as it was.
    if (edges(anchor.get().vertical, Anchor::TOP, Anchor::VCENTER, Anchor::BOTTOM, Anchor::BASELINE,
              Anchor::VPIVOT, h, currentSprite->getPivotY(), top, bottom)) {
        // Corners run in rows: 0 and 1 share the top edge, 2 and 3 the bottom, while 0 and 2 share
        // the left edge, 1 and 3 the right.
        corners[0].y = corners[1].y = top;
        corners[2].y = corners[3].y = bottom;
    }
    // There is one pivot alignment on this axis, so it fills both pivot parameters.
    if (edges(anchor.get().horizontal, Anchor::LEFT, Anchor::HCENTER, Anchor::RIGHT, Anchor::HPIVOT,
              Anchor::HPIVOT, w, currentSprite->getPivotX(), left, right)) {
        corners[0].x = corners[2].x = left;
        corners[1].x = corners[3].x = right;
    }
}

void SpriteComponent::draw(gr::Context* context, gr::Shader* effect) {
    if (!currentSprite || !entity) return;
    // An effect passed by the caller takes precedence over the component's own shader.
    currentSprite->draw(context, entity->getWorldTransform(), corners, effect ? effect : loadedShader.get(),
                        nullptr);
}

void SpriteComponent::getBounds(math::OBB2D& box, bool& found) {
    // Both outputs stay untouched here, so the caller's earlier box and flag survive.
    if (!currentSprite || !entity) return;
    const math::float3x4& m = entity->getWorldTransform().matrix;
    // Takes the x and y rows without the z column, which leaves a flat transform with its
    // translation.
    const math::float2x3 a(m.m[0][0], m.m[0][1], m.m[0][3], m.m[1][0], m.m[1][1], m.m[1][3]);
    const float w = float(currentSprite->getWidth()), h = float(currentSprite->getHeight());
    const float px = float(currentSprite->getPivotX()), py = float(currentSprite->getPivotY());
    // Moves the origin from the pivot to the middle of the sprite, as the box is given by centre
    // and half size. A width of 10 with a pivot of 3 moves it by 5 - 3 = 2.
    const math::float2x3 middle(1, 0, w * 0.5f - px, 0, 1, h * 0.5f - py);
    box = math::OBB2D(math::mul(a, middle), math::float2(w * 0.5f, h * 0.5f));
    found = true;
}

} // namespace game
