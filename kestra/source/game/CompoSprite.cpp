/*
 * Builds one picture out of placed sprites and draws it around an anchor point. Parts sit in a
 * list, whose order is the drawing order, and in a map by key that shares the same entries.
 * addPart and renamePart end by recomputing the bounds, which draw uses to turn an anchor into an
 * offset. Code that writes an entry's fields through getEntry or getSpriteEntry has to call
 * updateBounds itself, or draw goes on anchoring by the old box.
 */
#include "game/CompoSprite.h"

#include "game/Sprite.h"
#include "gr/Context.h"
#include "lang/Exception.h"
#include "lang/Log.h"

#include <climits>
#include <cmath>

namespace game {

namespace {

// Rotation by angle with its columns scaled by sx and sy, then the translation.
math::Transform turnedAndScaled(float angle, float sx, float sy, float tx, float ty) {
    const math::float2 c = math::normalize(math::float2(std::cos(angle), std::sin(angle)));
    const math::float2 r = math::normalize(math::float2(-std::sin(angle), std::cos(angle)));
    return math::Transform::flat(c.x * sx, r.x * sy, c.y * sx, r.y * sy, tx, ty);
}

// Puts the whole 2D state back, also when drawing throws.
class DrawStateGuard {
public:
    // The state is copied here, so the guard has to be built before the context is changed. It
    // keeps a bare pointer to the context, which must outlive it.
    explicit DrawStateGuard(gr::Context* context) : m_context(context), m_saved(context->getDrawState()) {}
    ~DrawStateGuard() { m_context->getDrawState() = m_saved; }
    const gr::DrawState& saved() const { return m_saved; }

private:
    gr::Context* m_context;
    gr::DrawState m_saved;
};

} // namespace

// The right-hand matrix acts first: the sprite's pivot moves to the origin, then the part is
// flipped, scaled and turned around it and moved to x, y. With pivot 10, scale 2, angle 0 and x
// 100, the sprite's left edge lands at (0 - 10) * 2 + 100 = 80.
math::Transform CompoSprite::Entry::getTransform() const {
    const math::Transform pivot = math::Transform::flat(1, 0, 0, 1, -static_cast<float>(sprite->getPivotX()),
                                                        -static_cast<float>(sprite->getPivotY()));
    return math::mul(turnedAndScaled(angle, flipX * scaleX, flipY * scaleY, x, y), pivot);
}

void CompoSprite::addPart(const std::string& spriteName, Sprite* sprite, float x, float y) {
    addPart(spriteName, "", sprite, {x, y}, {1, 1}, {1, 1}, 0);
}

void CompoSprite::addPart(const std::string& spriteName, const std::string& id, Sprite* sprite,
                          math::float2 position, math::float2 scale, math::float2 flip, float angle) {
    lang::Ptr<Entry> entry(new Entry);
    // The id lets one sprite serve several parts, as in name#id. When a key is added twice, the
    // map points to the newer part while the list keeps and draws both.
    entry->key = id.empty() ? spriteName : lang::Format("{0}#{1}", spriteName, id).format();
    entry->sprite = sprite;
    entry->x = position.x;
    entry->y = position.y;
    entry->scaleX = scale.x;
    entry->scaleY = scale.y;
    entry->flipX = flip.x;
    entry->flipY = flip.y;
    entry->angle = angle;
    m_entries.push_back(entry);
    m_entriesByKey[entry->key] = entry;
    updateBounds();
}

void CompoSprite::updateBounds() {
    int64_t minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    bool any = false;
    for (const lang::Ptr<Entry>& e : m_entries) {
        if (!e->visible || !e->sprite) continue;
        any = true;
        const math::Transform t = e->getTransform();
        const float w = static_cast<float>(e->sprite->getWidth()),
                    h = static_cast<float>(e->sprite->getHeight());
        // A turned or flipped part can have its extreme at any corner, so all four are measured.
        const float corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
        for (const auto& c : corners) {
            const math::float3 p = t.apply(c[0], c[1]);
            // Truncated toward zero, held inside the int range so the differences below cannot overflow.
            const int64_t px =
                static_cast<int64_t>(std::isfinite(p.x) ? std::fmax(std::fmin(p.x, 1e9f), -1e9f) : 0);
            const int64_t py =
                static_cast<int64_t>(std::isfinite(p.y) ? std::fmax(std::fmin(p.y, 1e9f), -1e9f) : 0);
            minX = std::min(minX, px), maxX = std::max(maxX, px);
            minY = std::min(minY, py), maxY = std::max(maxY, py);
        }
    }
    // With no part counted, the INT_MAX and INT_MIN seeds are still in place and must not reach
    // the subtraction.
    if (!any) {
        m_width = m_height = m_originX = m_originY = 0;
        return;
    }
    m_width = static_cast<int32_t>(maxX - minX);
    m_height = static_cast<int32_t>(maxY - minY);
    // The origin is where the composite's own zero point lies inside the box: parts reaching from
    // -10 to 30 give width 40 and origin 10.
    m_originX = static_cast<int32_t>(-minX);
    m_originY = static_cast<int32_t>(-minY);
}

void CompoSprite::renamePart(const std::string& oldKey, const std::string& newKey, Sprite* sprite) {
    // oldKey may be a reference to entry->key itself, as setCompoSpriteEntry passes it, so the
    // lookup and the erase come before the key is overwritten. The entry keeps its place in the
    // list and with it its drawing order.
    const auto found = m_entriesByKey.find(oldKey);
    if (found == m_entriesByKey.end())
        throw lang::Exception(lang::Format("Composite part({0}) not found!", oldKey));
    lang::Ptr<Entry> entry = found->second;
    m_entriesByKey.erase(found);
    entry->key = newKey;
    entry->sprite = sprite;
    m_entriesByKey[newKey] = entry;
    updateBounds();
}

void CompoSprite::draw(gr::Context* context, Anchor anchor, float x, float y) const {
    // Moves the chosen edge of the box onto y. With height 40 and origin 10 the parts span -10 to
    // 30, so BOTTOM adds -30, VCENTER -10 and TOP 10. Other values leave the composite's own zero
    // point on y.
    switch (anchor.vertical) {
    case Anchor::BOTTOM:
        y += static_cast<float>(m_originY - m_height);
        break;
    case Anchor::VCENTER:
        y += static_cast<float>(m_originY - (m_height >> 1));
        break;
    case Anchor::TOP:
        y += static_cast<float>(m_originY);
        break;
    default:
        break;
    }
    switch (anchor.horizontal) {
    case Anchor::RIGHT:
        x += static_cast<float>(m_originX - m_width);
        break;
    case Anchor::HCENTER:
        x += static_cast<float>(m_originX - (m_width >> 1));
        break;
    case Anchor::LEFT:
        x += static_cast<float>(m_originX);
        break;
    default:
        break;
    }
    DrawStateGuard guard(context);
    const gr::DrawState& s = guard.saved();
    math::Transform base = turnedAndScaled(s.angle, s.scale[0], s.scale[1], 0, 0);
    // Each column's length is the size of that scale without its sign, whatever the angle. A scale
    // of -2 thus mirrors the parts but still puts translation 5 plus x 10 at 30, not -30.
    const float lengthX = std::hypot(base.matrix.m[0][0], base.matrix.m[1][0]);
    const float lengthY = std::hypot(base.matrix.m[0][1], base.matrix.m[1][1]);
    base.matrix.m[0][3] = (s.translation[0] + x) * lengthX;
    base.matrix.m[1][3] = (s.translation[1] + y) * lengthY;

    // base already carries the saved turn, scale and translation, so the context's own are set to
    // identity while the parts draw. The guard puts them back.
    gr::DrawState& state = context->getDrawState();
    state.angle = 0;
    state.rotation[0] = state.rotation[3] = 1;
    state.rotation[1] = state.rotation[2] = 0;
    state.translation[0] = state.translation[1] = 0;
    state.scale[0] = state.scale[1] = 1;
    for (const lang::Ptr<Entry>& e : m_entries) {
        if (!e->visible || !e->sprite) continue;
        const float w = static_cast<float>(e->sprite->getWidth()),
                    h = static_cast<float>(e->sprite->getHeight());
        const math::float2 corners[4] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
        e->sprite->draw(context, math::mul(base, e->getTransform()), corners, nullptr, nullptr);
    }
}

CompoSprite::Entry* CompoSprite::getEntry(int index) const {
    // A bad index throws, while an unknown key in getSpriteEntry is logged and gives null, which
    // callers must check.
    if (index < 0 || index >= getEntryCount())
        throw lang::Exception(
            lang::Format("Composite part index {0} out of bounds, size: {1}", index, getEntryCount()));
    return m_entries[static_cast<size_t>(index)].ptr();
}

CompoSprite::Entry* CompoSprite::getSpriteEntry(const std::string& key) const {
    const auto found = m_entriesByKey.find(key);
    if (found != m_entriesByKey.end()) return found->second.ptr();
    KESTRA_LOG("", lang::log::ERROR, "Composite part(%s) not found!", key.c_str());
    return nullptr;
}

} // namespace game
