/*
 * Keeps a game object's shape, material and colour settings, and builds its Box2D body and Lua
 * table from them. createBody makes the body, then createFixture checks the stored shape and
 * attaches it; rebuildFixture repeats that second step for a changed shape. The material setters
 * store a value and also push it to live fixtures, so they work before or after the body exists.
 * Size and radius are only stored, and reach Box2D at the next fixture build.
 */
#include "objects/GameObject.h"

#include "lang/Log.h"
#include "objects/Physics.h"

#include <algorithm>
#include <cmath>

namespace {

const char* TAG = "GameObject";

const char* shapeName(int32_t shapeType) {
    switch (shapeType) {
    case GameObject::SHAPE_CIRCLE:
        return "circle";
    case GameObject::SHAPE_BOX:
        return "box";
    case GameObject::SHAPE_POLYGON:
        return "polygon";
    default:
        return nullptr;
    }
}

} // namespace

GameObject::GameObject(b2World* world) : world(world) {}

GameObject::~GameObject() = default;

void GameObject::createBody() {
    b2BodyDef def;
    // Density zero marks an immovable object; any other density makes the body dynamic.
    def.type = density == 0 ? b2_staticBody : b2_dynamicBody;
    def.position.Set(x, y);
    def.angle = 0;
    def.linearVelocity.SetZero();
    def.angularVelocity = 0;
    def.linearDamping = 0;
    def.angularDamping = 1;
    def.allowSleep = true;
    def.awake = true;
    def.fixedRotation = false;
    def.bullet = false;
    def.enabled = true;
    def.userData.pointer = physics::toUserData(this);
    body = world->CreateBody(&def);
    // Runs after body is assigned, since createFixture returns early without one. If the shape is
    // refused, the body stays in the world with no fixture.
    createFixture();
}

b2Fixture* GameObject::createFixture() {
    if (!body) return nullptr;
    // Both shapes can live on the stack because Box2D clones the shape in CreateFixture.
    b2CircleShape circle;
    b2PolygonShape polygon;
    b2Shape* shape = nullptr;
    switch (shapeType) {
    case SHAPE_CIRCLE:
        if (!acceptLength("radius", radius)) return nullptr;
        circle.m_radius = radius;
        shape = &circle;
        break;
    case SHAPE_BOX:
        // SetAsBox takes half extents, so the halves are what get checked: a box 10 wide is tested
        // as 5.
        if (!acceptLength("width", width * 0.5f) || !acceptLength("height", height * 0.5f)) return nullptr;
        polygon.SetAsBox(width * 0.5f, height * 0.5f);
        polygon.m_radius = physics::POLYGON_SKIN;
        shape = &polygon;
        break;
    case SHAPE_POLYGON: {
        std::vector<b2Vec2> points;
        for (const auto& [vx, vy] : vertices)
            points.emplace_back(vx, vy);
        // Either winding of a convex outline; Box2D wants it counter-clockwise.
        points = physics::counterClockwise(std::move(points));
        // Checked before Set, because Box2D asserts on outlines it cannot use instead of reporting
        // them.
        const std::string problem = physics::checkPolygon(points);
        if (!problem.empty()) {
            KESTRA_LOG(TAG, lang::log::ERROR, "Polygon of game object %s %s", name.c_str(), problem.c_str());
            return nullptr;
        }
        polygon.Set(points.data(), static_cast<int32>(points.size()));
        polygon.m_radius = physics::POLYGON_SKIN;
        shape = &polygon;
        break;
    }
    default:
        KESTRA_LOG(TAG, lang::log::ERROR, "Game object %s has no shape type (%d)", name.c_str(), shapeType);
        return nullptr;
    }
    b2FixtureDef def;
    def.shape = shape;
    def.friction = friction;
    def.restitution = restitution;
    def.density = density;
    // A new fixture starts solid, in category 1, colliding with all categories and in no group.
    // The sensor and filter setters act on existing fixtures only.
    def.isSensor = false;
    def.filter.categoryBits = 1;
    def.filter.maskBits = 0xFFFF;
    def.filter.groupIndex = 0;
    def.userData.pointer = physics::toUserData(this);
    return body->CreateFixture(&def);
}

void GameObject::rebuildFixture() {
    if (!body) return;
    // The old fixture is destroyed before the new shape is checked, so a refused shape leaves the
    // body without one.
    if (b2Fixture* first = body->GetFixtureList()) body->DestroyFixture(first);
    createFixture();
}

void GameObject::toLuaTable(const lua::LuaTable& worldTable, bool isPhysical) {
    physical = isPhysical;
    lua::LuaTable table(worldTable.getState());
    table.set("physical", physical);
    table.set("name", name);
    table.set("sprite", spriteName);
    // An unknown shape type leaves the field absent in Lua.
    if (const char* type = shapeName(shapeType)) table.set("type", type);
    table.set("x", double(x));
    table.set("y", double(y));
    table.set("width", double(width));
    table.set("height", double(height));
    table.set("radius", double(radius));
    table.set("angle", 0.0);
    if (physical) {
        table.set("density", double(density));
        table.set("friction", double(friction));
        table.set("restitution", double(restitution));
        // Mass comes from Box2D, so it reads 0 until createBody has run.
        table.set("mass", body ? double(body->GetMass()) : 0.0);
        table.set("xVel", 0.0);
        table.set("yVel", 0.0);
        table.set("destroyOnForce", false);
    }
    table.set("z_order", double(zOrder));
    luaTable = table;
    worldTable.set(name, table);
}

bool GameObject::acceptMaterial(const char* what, float value) const {
    // Zero is accepted; NaN, infinities and negative values are refused, and the caller then keeps
    // its old value.
    if (std::isfinite(value) && value >= 0) return true;
    KESTRA_LOG(TAG, lang::log::ERROR, "Refused %s %g for game object %s", what, double(value), name.c_str());
    return false;
}

bool GameObject::acceptLength(const char* what, float value) const {
    if (physics::isUsableLength(value)) return true;
    KESTRA_LOG(TAG, lang::log::ERROR, "Game object %s has an unusable %s (%g)", name.c_str(), what,
               double(value));
    return false;
}

void GameObject::setSize(float w, float h) {
    // Only finiteness is checked here. Zero or negative sizes are stored and refused later by
    // acceptLength, if a box fixture is built from them.
    if (!std::isfinite(w) || !std::isfinite(h)) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Refused size %g x %g for game object %s", double(w), double(h),
                   name.c_str());
        return;
    }
    width = w, height = h;
}

void GameObject::setRadius(float value) {
    if (!std::isfinite(value)) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Refused radius %g for game object %s", double(value),
                   name.c_str());
        return;
    }
    radius = value;
}

void GameObject::setDensity(float value) {
    if (!acceptMaterial("density", value)) return;
    density = value;
    if (body)
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
            f->SetDensity(value);
}

void GameObject::setFriction(float value) {
    if (!acceptMaterial("friction", value)) return;
    friction = value;
    if (body)
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
            f->SetFriction(value);
}

void GameObject::setRestitution(float value) {
    if (!acceptMaterial("restitution", value)) return;
    restitution = value;
    if (body)
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
            f->SetRestitution(value);
}

void GameObject::setSensor(bool sensor) {
    if (body)
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
            f->SetSensor(sensor);
}

template <class F> void GameObject::updateFilters(F change) {
    if (!body) return;
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        // The filter is read, changed in one field and written back whole, so the other two fields
        // survive.
        b2Filter filter = f->GetFilterData();
        change(filter);
        f->SetFilterData(filter);
    }
}

void GameObject::setFilterGroup(int16_t group) {
    updateFilters([group](b2Filter& f) { f.groupIndex = group; });
    filterGroup = group;
}

void GameObject::setFilterCategory(uint16_t bits) {
    updateFilters([bits](b2Filter& f) { f.categoryBits = bits; });
}

void GameObject::setFilterMask(uint16_t bits) {
    updateFilters([bits](b2Filter& f) { f.maskBits = bits; });
}

void GameObject::setAdditiveBlending(bool additive) {
    // Colour modes act as two flags: 1 is colorize, 2 is additive, 3 is both. Turning additive off
    // in mode 3 gives 0 + 1 = 1; turning it on in mode 1 gives 2 + 1 = 3.
    colorMode = (additive ? 2 : 0) + (colorMode == 1 || colorMode == 3 ? 1 : 0);
}

void GameObject::setObjectColor(const std::string& modeName, float r, float g, float b, float a) {
    int32_t mode = 0;
    if (modeName == "colorize")
        mode = usesAdditiveBlending() ? 3 : 1;
    else if (modeName == "colorizeAdditive")
        mode = 3;
    const float next[4] = {r, g, b, a};
    // The previous look is saved only when the colour really changes, so setting the same colour
    // twice does not overwrite it. The save is one step deep: after red and then blue, a reset
    // returns to red.
    if (!std::equal(next, next + 4, color)) {
        savedColorMode = colorMode;
        std::copy(color, color + 4, savedColor);
    }
    colorMode = mode;
    colorized = true;
    std::copy(next, next + 4, color);
}

void GameObject::resetObjectColor() {
    colorMode = savedColorMode;
    colorized = savedColorMode == 1 || savedColorMode == 3;
    std::copy(savedColor, savedColor + 4, color);
}

std::pair<float, float> GameObject::getWaterDepth() const {
    float surface = y;
    // Takes the smallest top edge among the water bodies, y growing downwards. With y = 10 and
    // water centred at 12 with height 8, the surface is 8 and the depth 2. Without water above it
    // the object is its own surface, at depth 0.
    for (const auto& entry : waterBodies)
        surface = std::min(surface, entry.second->y - 0.5f * entry.second->height);
    return {y - surface, surface};
}

int32_t GameObject::countPortalLoop(const std::string& entryPortal, const std::string& exitPortal) {
    // The count grows only while each entry is the portal last left by. From a fresh start, A to B
    // gives 1 and B to A gives 2; entering C next starts again at 1.
    if (entryPortal != lastExitPortal) portalLoopCount = 0;
    lastExitPortal = exitPortal;
    return ++portalLoopCount;
}
