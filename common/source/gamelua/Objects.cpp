/*
 * Creates, resizes, tunes and removes the game's objects on behalf of scripts, which address them
 * by name. The create functions fill a Shape and hand it to create, which checks everything it can
 * before it makes the object and enters it in game.objects, the script's world table and the draw
 * layers. removeObject takes the object out of these places again, in an order that keeps pointers
 * to it from outliving it. Unknown names are ignored by the setters, while bad values in creation
 * and resizing raise a Lua error, as does changing a body during a world step.
 */
#include "gamelua/Objects.h"

#include "game/LuaResources.h"
#include "game/Resources.h"
#include "game/Sprite.h"
#include "gamelua/Binding.h"
#include "gamelua/GameLua.h"
#include "gamelua/Joints.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "lua/LuaException.h"
#include "objects/GameObject.h"
#include "objects/Physics.h"

#include <algorithm>
#include <cmath>

namespace gamelua {

namespace {

// Valid types run from 0 to 17.
constexpr int COLLIDER_TYPES = 18;
// Resizes below this are refused, so that a script's rounding cannot shrink an object to nothing.
constexpr float MIN_RESIZE = 0.5f;
// Small enough that a z within it converts to int without overflow.
constexpr float MAX_LAYER = 1e9f;

// Raises the script error in one form, such as: createBox: game object "crate" exists already.
[[noreturn]] void refuse(const std::string& function, const std::string& name, const std::string& why) {
    throw lua::LuaException(lang::Format("{0}: game object \"{1}\" {2}", function, name, why));
}

// Box2D neither makes nor destroys bodies and fixtures inside a step (a script's contact handler).
void checkUnlocked(const b2World& world, const std::string& function, const std::string& name) {
    if (world.IsLocked()) refuse(function, name, "cannot change its body while the world steps");
}

} // namespace

// Gathers what the create functions differ in, so that create can check the whole description
// before it makes anything. The defaults describe a physical box.
struct Objects::Shape {
    int type = GameObject::SHAPE_BOX;
    bool physical = true;
    // A shape leaves the sizes it does not use at -1, and create does not pass those on.
    float width = -1, height = -1, radius = -1;
    std::vector<std::pair<float, float>> vertices;
    float density = 0, friction = 0, restitution = 0;
    bool collides = false;
    bool keepVelocity = false;
};

Objects::Objects(GameLua& game) : game(game) {}

void Objects::publish(lua::LuaObject& table) {
    setMethod(table, "createBox", this, &Objects::createBox);
    setMethod(table, "createNonPhysical", this, &Objects::createNonPhysical);
    setMethod(table, "createCircle", this, &Objects::createCircle);
    setMethod(table, "resizeCircle", this, &Objects::resizeCircle);
    setMethod(table, "resizeBox", this, &Objects::resizeBox);
    setMethod(table, "resizePolygon", this, &Objects::resizePolygon);
    setMethod(table, "getRadius", this, &Objects::getRadius);
    setMethod(table, "createPolygon", this, &Objects::createPolygon);
    setMethod(table, "setColliderType", this, &Objects::setColliderType);
    setMethod(table, "setVisible", this, &Objects::setVisible);
    setMethod(table, "isVisible", this, &Objects::isVisible);
    setMethod(table, "setObjectColor", this, &Objects::setObjectColor);
    setMethod(table, "resetObjectColor", this, &Objects::resetObjectColor);
    setMethod(table, "setFilterGroup", this, &Objects::setFilterGroup);
    setMethod(table, "setFilterCategory", this, &Objects::setFilterCategory);
    setMethod(table, "setFilterMask", this, &Objects::setFilterMask);
    setMethod(table, "setSensor", this, &Objects::setSensor);
    setMethod(table, "setGravityEnabled", this, &Objects::setGravityEnabled);
    setMethod(table, "isGravityEnabled", this, &Objects::isGravityEnabled);
    setMethod(table, "setFriction", this, &Objects::setFriction);
    setMethod(table, "useAdditiveBlendingForObject", this, &Objects::useAdditiveBlendingForObject);
    setMethod(table, "setRestitution", this, &Objects::setRestitution);
    setMethod(table, "setDensity", this, &Objects::setDensity);
    setMethod(table, "hasBody", this, &Objects::hasBody);
    setMethod(table, "removeObject", this, &Objects::removeObject);
}

// ---- Creation

void Objects::createBox(const std::string& name, const std::string& sprite, float x, float y, float width,
                        float height, float density, float friction, float restitution, bool collides, bool,
                        float z) {
    // The unnamed bool before z has no effect.
    Shape shape;
    shape.width = width, shape.height = height;
    shape.density = density, shape.friction = friction, shape.restitution = restitution;
    shape.collides = collides;
    create("createBox", name, sprite, x, y, z, shape);
}

void Objects::createNonPhysical(const std::string& name, const std::string& sprite, float x, float y,
                                float width, float height, float z) {
    // Still a box by type, but without material or body. Its size must be finite, yet may be zero,
    // which a physical box is refused.
    Shape shape;
    shape.physical = false;
    shape.width = width, shape.height = height;
    create("createNonPhysical", name, sprite, x, y, z, shape);
}

void Objects::createCircle(const std::string& name, const std::string& sprite, float x, float y, float radius,
                           float density, float friction, float restitution, bool keepVelocity, float z) {
    Shape shape;
    shape.type = GameObject::SHAPE_CIRCLE;
    shape.radius = radius;
    shape.density = density, shape.friction = friction, shape.restitution = restitution;
    // A circle has no collides argument and is always set to collide.
    shape.collides = true;
    shape.keepVelocity = keepVelocity;
    create("createCircle", name, sprite, x, y, z, shape);
}

void Objects::createPolygon(const std::string& name, const std::string& sprite, float x, float y,
                            const lua::LuaTable& vertices, float density, float friction, float restitution,
                            bool collides, bool, float z) {
    Shape shape;
    shape.type = GameObject::SHAPE_POLYGON;
    shape.vertices = readVertices(vertices);
    shape.density = density, shape.friction = friction, shape.restitution = restitution;
    shape.collides = collides;
    create("createPolygon", name, sprite, x, y, z, shape);
}

// The one way in for new objects. Refusals come before the object is made, so a rejected call
// leaves the game as it was. The returned reference is to an object owned by game.objects.
GameObject& Objects::create(const std::string& function, const std::string& name, const std::string& sprite,
                            float x, float y, float z, const Shape& shape) {
    // An object under a name in use could never be reached again.
    if (game.hasObject(name)) refuse(function, name, "exists already");
    // Must come before the range checks: a comparison with NaN is false, so a NaN position would
    // pass them.
    checkFinite(function, name, {{"x", x}, {"y", y}, {"z", z}});
    if (std::fabs(x) > physics::MAX_COORDINATE || std::fabs(y) > physics::MAX_COORDINATE)
        refuse(function, name, "lies outside the world");
    // Its draw layer is z as an int.
    if (std::fabs(z) > MAX_LAYER) refuse(function, name, "has a z beyond the draw layers");
    // Sizes are judged without their sign, and the absolute value is what the object gets later: a
    // radius of -2 makes a circle of radius 2.
    switch (shape.type) {
    case GameObject::SHAPE_CIRCLE:
        checkFinite(function, name, {{"radius", shape.radius}});
        if (!physics::isUsableLength(std::fabs(shape.radius))) refuse(function, name, "has no usable radius");
        break;
    case GameObject::SHAPE_POLYGON:
        checkOutline(function, name, shape.vertices);
        break;
    default:
        checkFinite(function, name, {{"width", shape.width}, {"height", shape.height}});
        // Box2D takes boxes by their half extents, so those are what must be usable: a width of 3
        // is tested as 1.5.
        if (shape.physical && !(physics::isUsableLength(0.5f * std::fabs(shape.width)) &&
                                physics::isUsableLength(0.5f * std::fabs(shape.height))))
            refuse(function, name, "has no usable size");
        break;
    }
    if (shape.physical) {
        // An object without a body skips this check, so a contact handler may create one during a
        // step.
        checkUnlocked(*game.world, function, name);
        checkFinite(
            function, name,
            {{"density", shape.density}, {"friction", shape.friction}, {"restitution", shape.restitution}});
        // Box2D's friction mixing takes a square root, and a negative mass breaks its solver.
        if (shape.density < 0 || shape.friction < 0 || shape.restitution < 0)
            refuse(function, name, "has a negative density, friction or restitution");
    }
    // Before anything is made, so that a missing table leaves nothing behind.
    const lua::LuaTable worldTable = game.objectsTable.getTable("world");

    // Until it moves into game.objects this pointer owns the object, so an exception on the way
    // frees it. The move transfers ownership and not the object, which is why the reference below
    // stays valid.
    auto owned = std::make_unique<GameObject>(game.world.get());
    GameObject& object = *owned;
    object.setShapeType(shape.type);
    if (shape.physical) {
        object.setColliderType(0);
        object.setDensity(shape.density);
        object.setFriction(shape.friction);
        object.setRestitution(shape.restitution);
    }
    if (shape.type == GameObject::SHAPE_CIRCLE) {
        object.setRadius(std::fabs(shape.radius));
    } else if (shape.type == GameObject::SHAPE_POLYGON) {
        object.setVertices(shape.vertices);
        object.setRadius(-1);
    } else {
        object.setSize(std::fabs(shape.width), std::fabs(shape.height));
    }
    object.name = name;
    object.spriteName = sprite;
    // What the draw layer sorts by: the sheet of a sprite, or the composite itself. It stays null
    // for an empty or unknown sprite name; such an object exists but gets no layer entry and is
    // not counted.
    const void* drawKey = nullptr;
    if (!sprite.empty()) {
        game::Resources& resources = game.resources->getResources();
        // A plain sprite wins over a composite of the same name.
        if (game::Sprite* found = resources.getSprite(sprite)) {
            object.sprite = found;
            drawKey = found->getSheet();
        } else if (game::CompoSprite* composite = resources.getCompoSprite(sprite)) {
            object.compoSprite = composite;
            drawKey = composite;
        } else {
            KESTRA_LOG("", lang::log::WARNING, "Sprite %s not found for game object %s", sprite.c_str(),
                       name.c_str());
        }
    }
    object.x = x, object.y = y, object.angle = 0;
    // Each snapshot starts at the spawn position, so none holds a place where the object never
    // was.
    for (GameObject::PhysicsState& snapshot : object.physicsStates)
        snapshot = {x, y, 0};
    object.zOrder = z;
    object.textureImage = nullptr;
    object.destroyPending = false;
    object.destroyDelay = 0;
    object.wobblePhase = 0;
    object.passThroughTimer = 0;
    object.passThroughParticles.clear();
    object.passThroughSound.clear();
    object.wasAwake = false;
    if (shape.physical) {
        object.pendingVelocity = false;
        object.collides = shape.collides;
    }
    // The name was found free at the top, so this inserts. Levels::tearDownScene empties
    // game.objects without touching counted, so the set may still hold addresses of dead objects.
    game.objects.emplace(name, std::move(owned));
    // A new object may sit where a dead one was.
    counted.erase(&object);
    if (shape.physical) {
        // Position, shape and material are already in the object at this point.
        object.createBody();
        // A raw pointer: removeObject takes it out again before the object is deleted, and
        // Levels::loadLevel clears the list before it tears the scene down.
        if (shape.keepVelocity) game.keptVelocityObjects.push_back(&object);
    }
    object.toLuaTable(worldTable, shape.physical);
    if (drawKey) {
        // The fraction is cut off, so z 2.9 goes to layer 2 and -0.5 to layer 0. removeObject
        // converts zOrder the same way to find the entry again.
        addToZLayer(drawKey, name, int(z), true);
        // removeObject lowers objectCount only for objects recorded here, so one without a sprite
        // does not lower a count it never raised.
        counted.insert(&object);
    }
    return object;
}

// Keeps the layer sorted by descending key address, so entries with the same sheet lie side by
// side. A new entry goes before the first key not above its own: with keys 30, 20, 10, another 20
// lands at index 1, ahead of the older 20.
void Objects::addToZLayer(const void* key, const std::string& name, int z, bool count) {
    if (count) addToCount(game.objectsTable, "objectCount", 1);
    // The first object on a layer creates it here.
    std::vector<zLayerEntry>& layer = game.zLayers[z];
    // C++ does not specify the order of unrelated pointers under the comparison operators, so the
    // addresses are compared as integers.
    const auto address = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
    const auto at = std::find_if(layer.begin(), layer.end(),
                                 [&](const zLayerEntry& e) { return address(e.key) <= address(key); });
    layer.insert(at, zLayerEntry{key, name});
}

// Reads the list from index 1 and stops at the first entry that is no table: with entries 1, 2 and
// 4 filled, two points come back.
std::vector<std::pair<float, float>> Objects::readVertices(const lua::LuaTable& vertices) {
    std::vector<std::pair<float, float>> points;
    for (int i = 1; vertices.getType(i) == LUA_TTABLE; ++i) {
        const lua::LuaTable point = vertices.getTable(i);
        const auto coordinate = [&](const char* key) {
            // A coordinate that is missing or no number counts as 0.
            return point.getType(key) == LUA_TNUMBER ? point.get<float>(key) : 0.f;
        };
        points.emplace_back(coordinate("x"), coordinate("y"));
    }
    return points;
}

// Repairs the counter as it goes, since a script can write to the table. A stored 4.7 with delta 1
// becomes 5, and a NaN or infinity starts again from 0. If the field is no number, delta 1 gives
// 1, but delta -1 gives 0 and not a negative count.
void Objects::addToCount(const lua::LuaTable& table, const char* key, int delta) {
    double value = 0;
    if (table.getType(key) == LUA_TNUMBER) {
        value = std::trunc(table.get<double>(key));
        if (!std::isfinite(value)) value = 0;
    } else if (delta < 0) {
        delta = 0;
    }
    table.set(key, value + delta);
}

// Raises at the first value that is NaN or infinite and names it in the message, as in: has a
// width that is no finite number.
void Objects::checkFinite(const std::string& function, const std::string& name,
                          std::initializer_list<std::pair<const char*, float>> values) {
    for (const auto& [what, value] : values)
        if (!std::isfinite(value))
            refuse(function, name, std::string("has a ") + what + " that is no finite number");
}

// The outline is put in counter-clockwise order for the check, as Box2D expects its polygons. That
// order exists only in this copy; the caller's points stay as the script gave them.
void Objects::checkOutline(const std::string& function, const std::string& name,
                           const std::vector<std::pair<float, float>>& points) {
    std::vector<b2Vec2> outline;
    for (const auto& [x, y] : points)
        outline.emplace_back(x, y);
    const std::string problem = physics::checkPolygon(physics::counterClockwise(outline));
    if (!problem.empty()) refuse(function, name, "polygon " + problem);
}

// ---- Shape and properties

GameObject* Objects::find(const std::string& name) {
    return game.getObject(name);
}

// Gives null for an object that is not physical as well as for an unknown name, so the setters
// built on it pass over both.
GameObject* Objects::findPhysical(const std::string& name) {
    GameObject* object = find(name);
    return object && object->physical ? object : nullptr;
}

// A non-finite radius raises, while one of 0.5 or less in size is ignored without an error; -2
// sets a radius of 2. The lock check comes before the change, so a refusal during a step does not
// leave a new radius on an old fixture.
void Objects::resizeCircle(const std::string& name, float radius) {
    GameObject* object = find(name);
    if (!object) return;
    checkFinite("resizeCircle", name, {{"radius", radius}});
    if (!(std::fabs(radius) > MIN_RESIZE)) return;
    if (object->physical) checkUnlocked(*game.world, "resizeCircle", name);
    object->setRadius(std::fabs(radius));
    if (object->physical) object->rebuildFixture();
}

// Both sides must exceed the minimum, or neither changes: 10 by 0.4 leaves the box as it is.
void Objects::resizeBox(const std::string& name, float width, float height) {
    GameObject* object = find(name);
    if (!object) return;
    checkFinite("resizeBox", name, {{"width", width}, {"height", height}});
    if (!(std::fabs(width) > MIN_RESIZE && std::fabs(height) > MIN_RESIZE)) return;
    if (object->physical) checkUnlocked(*game.world, "resizeBox", name);
    object->setSize(std::fabs(width), std::fabs(height));
    if (object->physical) object->rebuildFixture();
}

// Has no minimum size, unlike the other two. The checks for a physical object come before
// setVertices, so a rejected outline leaves the old one in place.
void Objects::resizePolygon(const std::string& name, const lua::LuaTable& vertices) {
    GameObject* object = find(name);
    if (!object) return;
    std::vector<std::pair<float, float>> points = readVertices(vertices);
    // Only a polygon's outline reaches Box2D; the others just keep the points.
    if (object->physical && object->shapeType == GameObject::SHAPE_POLYGON)
        checkOutline("resizePolygon", name, points);
    if (object->physical) checkUnlocked(*game.world, "resizePolygon", name);
    object->setVertices(points);
    if (object->physical) object->rebuildFixture();
}

// An unknown name gives 0.
float Objects::getRadius(const std::string& name) {
    GameObject* object = find(name);
    return object ? object->radius : 0;
}

// An unknown name returns before the range check, so it raises nothing even with a bad type.
void Objects::setColliderType(const std::string& name, int type) {
    GameObject* object = find(name);
    if (!object) return;
    // The contact table has a row for each type; any other would index past it.
    if (type < 0 || type >= COLLIDER_TYPES)
        refuse("setColliderType", name, "cannot take collider type " + std::to_string(type));
    object->setColliderType(type);
}

void Objects::setVisible(const std::string& name, bool visible) {
    if (GameObject* object = find(name)) object->setVisible(visible);
}

bool Objects::isVisible(const std::string& name) {
    GameObject* object = find(name);
    return object && object->isVisible();
}

void Objects::setObjectColor(const std::string& name, float r, float g, float b, float a,
                             const std::string& mode) {
    if (GameObject* object = find(name)) object->setObjectColor(mode, r, g, b, a);
}

void Objects::resetObjectColor(const std::string& name) {
    if (GameObject* object = find(name)) object->resetObjectColor();
}

// Reaches physical objects only, whereas colour and visibility can be set on any object.
void Objects::useAdditiveBlendingForObject(const std::string& name, bool additive) {
    if (GameObject* object = findPhysical(name)) object->setAdditiveBlending(additive);
}

// Box2D lets two fixtures with the same positive group always collide and with the same negative
// group never; 0 leaves it to category and mask. The value is cut to 16 bits, so 40000 turns into
// -25536.
void Objects::setFilterGroup(const std::string& name, int group) {
    if (GameObject* object = findPhysical(name)) object->setFilterGroup(int16_t(group));
}

// Only the low 16 bits count: 65537 becomes category 1.
void Objects::setFilterCategory(const std::string& name, int bits) {
    if (GameObject* object = findPhysical(name)) object->setFilterCategory(uint16_t(bits));
}

// A mask of -1 becomes 65535, which has each of the 16 category bits set.
void Objects::setFilterMask(const std::string& name, int bits) {
    if (GameObject* object = findPhysical(name)) object->setFilterMask(uint16_t(bits));
}

void Objects::setSensor(const std::string& name, bool sensor) {
    if (GameObject* object = find(name)) object->setSensor(sensor);
}

void Objects::setGravityEnabled(const std::string& name, bool enabled) {
    if (GameObject* object = find(name)) object->setGravityEnabled(enabled);
}

bool Objects::isGravityEnabled(const std::string& name) {
    GameObject* object = find(name);
    return object && object->isGravityEnabled();
}

void Objects::setFriction(const std::string& name, float value) {
    if (GameObject* object = findPhysical(name)) object->setFriction(value);
}

void Objects::setRestitution(const std::string& name, float value) {
    if (GameObject* object = findPhysical(name)) object->setRestitution(value);
}

void Objects::setDensity(const std::string& name, float value) {
    if (GameObject* object = findPhysical(name)) object->setDensity(value);
}

bool Objects::hasBody(const std::string& name) {
    GameObject* object = find(name);
    return object && object->physical && object->body;
}

// ---- Removal

void Objects::removeObject(const std::string& name) {
    // A name without an object skips this block, but joint records and a teleporter under that
    // name are still dropped at the end.
    const auto found = game.objects.find(name);
    if (found != game.objects.end()) {
        // An object without a body can be removed even during a step.
        if (found->second->body) checkUnlocked(*game.world, "removeObject", name);
        // Both tables first: a missing one raises before anything is gone.
        const lua::LuaTable dynamicTable = game.objectsTable.getTable("dynamic");
        const lua::LuaTable worldTable = game.objectsTable.getTable("world");
        // Its slot stays empty until the body is gone: the contacts that end with it may look the name up.
        std::unique_ptr<GameObject> object = std::move(game.objects[name]);
        // Read now, because the object is gone by the time its layer is searched.
        const int z = int(object->zOrder);
        // Whatever its collider type: the frame would otherwise write into a deleted object.
        auto& kept = game.keptVelocityObjects;
        // The list holds raw pointers, so the entry must go before the object is deleted.
        kept.erase(std::remove(kept.begin(), kept.end(), object.get()), kept.end());
        if (object->physical) {
            if (!object->rollingSound.empty()) game.rollingSoundVolumes[object->rollingSound] = 0;
            // Box2D destroys the joints attached to it.
            if (object->body) game.world->DestroyBody(object->body);
            object->body = nullptr;
        }
        game.objects.erase(name);
        dynamicTable.set(name, nullptr);
        worldTable.set(name, nullptr);
        // Undoes the count that create added, and only if it did add one.
        if (counted.erase(object.get()) != 0) addToCount(game.objectsTable, "objectCount", -1);
        // A teleporter may still point at the object: it goes first.
        const auto teleporter = game.teleporters.find(name);
        if (teleporter != game.teleporters.end() && teleporter->second->isRemovable())
            game.teleporters.erase(teleporter);
        // Deleted only now, after its body, its place in the kept-velocity list and a removable
        // teleporter of its name are gone.
        object.reset();
        const auto layer = game.zLayers.find(z);
        if (layer != game.zLayers.end()) {
            auto& entries = layer->second;
            // create refuses a name in use, so the name is enough to identify the entry. Erasing
            // it keeps the order of the rest, which addToZLayer relies on.
            const auto entry = std::find_if(entries.begin(), entries.end(),
                                            [&](const zLayerEntry& e) { return e.name == name; });
            if (entry != entries.end()) entries.erase(entry);
        }
    }
    // Box2D destroyed the joints together with the body; this clears the records kept of them
    // under the object's name.
    game.jointsApi->dropRecordsOf(name);
    // Covers a teleporter whose name has no object. If there was an object, the block above has
    // already erased a removable one.
    const auto teleporter = game.teleporters.find(name);
    if (teleporter != game.teleporters.end() && teleporter->second->isRemovable())
        game.teleporters.erase(teleporter);
}

} // namespace gamelua
