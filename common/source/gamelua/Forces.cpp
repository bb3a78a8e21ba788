/*
 * Lets scripts push, place and measure physics objects by name and ask about their surroundings.
 * Most of the work goes through a lookup that ends in a Box2D body; a name without one is ignored
 * by the setters or answered with a default by the getters. Position and angle are held in several
 * places, the script table, the game object, its snapshots and the body, and the setters here
 * write them all together. The raw methods read their arguments from the Lua stack and return the
 * number of results they pushed.
 */
#include "gamelua/Forces.h"

#include "gamelua/Binding.h"
#include "gamelua/GameLua.h"
#include "gamelua/Platform.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "lua/LuaException.h"
#include "objects/QueryCallback.h"

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

namespace gamelua {

namespace {

constexpr float TWO_PI = 6.2831855f;
// The inverse of the 0.033333335 s step in getTrajectory, so the speed limit and the moves per
// step fit together.
constexpr float STEPS_PER_SECOND = 29.999998f;

// Numbers that are not finite never reach Box2D.
void requireFinite(const char* what, std::initializer_list<float> values) {
    // One bad value stops the call with a script error. Callers check before they change anything,
    // so the object stays as it was.
    for (float v : values)
        if (!std::isfinite(v)) throw lua::LuaException(lang::Format("{0} needs finite numbers", what));
}

void pushPoint(lua::LuaState& state, float x, float y) {
    state.pushNumber(x);
    state.pushNumber(y);
}

} // namespace

Forces::Forces(GameLua& game) : game(game) {}

void Forces::publish(lua::LuaObject& table) {
    setRawMethod(table, "applyImpulse", this, &Forces::applyImpulse);
    setMethod(table, "applyForceNative", this, &Forces::applyForceNative);
    setMethod(table, "setPosition", this, &Forces::setPosition);
    setMethod(table, "setRotation", this, &Forces::setRotation);
    setMethod(table, "setVelocity", this, &Forces::setVelocity);
    setMethod(table, "setAngularVelocity", this, &Forces::setAngularVelocity);
    setMethod(table, "setLinearDamping", this, &Forces::setLinearDamping);
    setMethod(table, "setAngularDamping", this, &Forces::setAngularDamping);
    setMethod(table, "getAngularVelocity", this, &Forces::getAngularVelocity);
    setMethod(table, "getSpeed", this, &Forces::getSpeed);
    setRawMethod(table, "getWorldPoint", this, &Forces::getWorldPoint);
    setRawMethod(table, "getLocalPoint", this, &Forces::getLocalPoint);
    setRawMethod(table, "getIntersectingObjects", this, &Forces::getIntersectingObjects);
    setRawMethod(table, "getTrajectory", this, &Forces::getTrajectory);
    setMethod(table, "inheritTeleportation", this, &Forces::inheritTeleportation);
}

// Null stands alike for an unknown name, an object that is not physical and one without a body, so
// callers need a single test.
b2Body* Forces::bodyOf(const std::string& name) {
    GameObject* object = game.getObject(name);
    return object && object->physical ? object->body : nullptr;
}

void Forces::push(GameObject& object, float fx, float fy, float px, float py, bool impulse) {
    if (!object.physical || !object.body) return;
    // Objects whose script table sets destroyOnForce are not moved: the first push starts their
    // destroy timer at 0 instead. The type is tested first because an object need not have a table
    // there.
    if (game.worldTable.getType(object.name.c_str()) == LUA_TTABLE &&
        game.worldTable.getTable(object.name).isTrue("destroyOnForce")) {
        object.startDestroyTimer(0);
        return;
    }
    // An impulse changes the velocity at once, while a force acts over the next step. Both also
    // turn the body when the point is off its centre of mass, and the last argument wakes a
    // sleeping body.
    if (impulse)
        object.body->ApplyLinearImpulse({fx, fy}, {px, py}, true);
    else
        object.body->ApplyForce({fx, fy}, {px, py}, true);
}

int Forces::applyImpulse(lua::LuaState* state) {
    const std::string name = state->toString(1);
    const float ix = state->toNumber(2), iy = state->toNumber(3);
    GameObject* object = game.getObject(name);
    if (!object || !object->physical || !object->body) return 0;
    // Without a point the impulse acts at the body's origin. That may differ from the centre of
    // mass, so such an impulse can still cause spin.
    b2Vec2 point = object->body->GetPosition();
    // A point needs both coordinates; with just four arguments the default remains.
    if (state->getTop() >= 5) point = {state->toNumber(4), state->toNumber(5)};
    requireFinite("applyImpulse", {ix, iy, point.x, point.y});
    push(*object, ix, iy, point.x, point.y, true);
    return 0;
}

void Forces::applyForceNative(std::string name, float fx, float fy, float px, float py) {
    GameObject* object = game.getObject(name);
    // An unknown name returns before the numbers are checked, so it raises no error even with bad
    // numbers.
    if (!object) return;
    requireFinite("applyForceNative", {fx, fy, px, py});
    push(*object, fx, fy, px, py, false);
}

void Forces::setPosition(std::string name, float x, float y) {
    GameObject* object = game.getObject(name);
    if (!object) return;
    requireFinite("setPosition", {x, y});
    const lua::LuaTable table = game.objectsTable.getTable("world").getTable(name);
    table.set("x", double(x));
    table.set("y", double(y));
    object->x = x, object->y = y;
    // The snapshots get the new place too, so none of them still holds the old one.
    for (GameObject::PhysicsState& snapshot : object->physicsStates)
        snapshot.x = x, snapshot.y = y;
    // The body keeps its angle, since SetTransform sets both at once.
    if (object->body) object->body->SetTransform({x, y}, object->body->GetAngle());
}

void Forces::setRotation(std::string name, float angle) {
    GameObject* object = game.getObject(name);
    if (!object) return;
    requireFinite("setRotation", {angle});
    const lua::LuaTable table = game.objectsTable.getTable("world").getTable(name);
    // Brings the angle into one turn from 0. The remainder keeps its sign, so a negative one gets
    // a turn added: -1.57 becomes about 4.71, and 7 becomes about 0.72.
    angle = std::fmod(angle, TWO_PI);
    if (angle < 0) angle += TWO_PI;
    if (object->body) object->body->SetTransform(object->body->GetPosition(), angle);
    table.set("angle", double(angle));
    object->angle = angle;
    for (GameObject::PhysicsState& snapshot : object->physicsStates)
        snapshot.angle = angle;
}

// Box2D's setters wake a sleeping body.
void Forces::setVelocity(std::string name, float vx, float vy) {
    b2Body* body = bodyOf(name);
    // Static bodies have no velocity in Box2D, so the call ends here for them, before the number
    // check.
    if (!body || body->GetType() == b2_staticBody) return;
    requireFinite("setVelocity", {vx, vy});
    body->SetLinearVelocity({vx, vy});
}

void Forces::setAngularVelocity(std::string name, float w) {
    b2Body* body = bodyOf(name);
    if (!body || body->GetType() == b2_staticBody) return;
    requireFinite("setAngularVelocity", {w});
    body->SetAngularVelocity(w);
}

void Forces::setLinearDamping(std::string name, float damping) {
    // An unknown name is logged, while an object that exists without a physical body is passed
    // over silently.
    if (!game.hasObject(name)) {
        KESTRA_LOG("", lang::log::WARNING, "Body name : %s", name.c_str());
        return;
    }
    if (b2Body* body = bodyOf(name)) body->SetLinearDamping(damping);
}

void Forces::setAngularDamping(std::string name, float damping) {
    if (!game.hasObject(name)) {
        KESTRA_LOG("", lang::log::WARNING, "Body %s not found in GameLua::setAngularDamping", name.c_str());
        return;
    }
    if (b2Body* body = bodyOf(name)) body->SetAngularDamping(damping);
}

float Forces::getAngularVelocity(std::string name) {
    const b2Body* body = bodyOf(name);
    return body ? body->GetAngularVelocity() : 0;
}

// The length of the velocity, without direction. A missing body gives 0, the same as a body at
// rest.
float Forces::getSpeed(std::string name) {
    const b2Body* body = bodyOf(name);
    return body ? body->GetLinearVelocity().Length() : 0;
}

// Names of no object answer (0, 0).
int Forces::getWorldPoint(lua::LuaState* state) {
    const std::string name = state->toString(1);
    const float lx = state->toNumber(2), ly = state->toNumber(3);
    const GameObject* object = game.getObject(name);
    if (!object) {
        pushPoint(*state, 0, 0);
    } else if (const b2Body* body = object->physical ? object->body : nullptr) {
        // The local point is turned and shifted with the body: for a body at (10, 0) turned by a
        // quarter, (1, 0) gives (10, 1).
        const b2Vec2 p = body->GetWorldPoint({lx, ly});
        pushPoint(*state, p.x, p.y);
    } else {
        // An object without a physical body answers its own position, and the local offset is
        // ignored.
        pushPoint(*state, object->x, object->y);
    }
    return 2;
}

// The reverse of getWorldPoint for physical bodies: with the body at (10, 0) turned by a quarter,
// (10, 1) gives (1, 0). Unlike there, an object without a body answers (0, 0).
int Forces::getLocalPoint(lua::LuaState* state) {
    const std::string name = state->toString(1);
    const float wx = state->toNumber(2), wy = state->toNumber(3);
    const b2Body* body = bodyOf(name);
    const b2Vec2 p = body ? body->GetLocalPoint({wx, wy}) : b2Vec2(0, 0);
    pushPoint(*state, p.x, p.y);
    return 2;
}

int Forces::getIntersectingObjects(lua::LuaState* state) {
    state->expectType(1, LUA_TTABLE);
    const lua::LuaTable box(state, 1);
    const float x = box.get<float>("x"), y = box.get<float>("y");
    b2AABB area;
    // The sides are offsets from x and y, not coordinates: x = 5 with left = -1 and right = 1
    // covers 4 to 6. Left and down must not exceed right and up.
    area.lowerBound = {x + box.get<float>("left"), y + box.get<float>("down")};
    area.upperBound = {x + box.get<float>("right"), y + box.get<float>("up")};
    std::vector<b2Body*> bodies;
    QueryCallback callback(area.lowerBound, &bodies, true);
    game.world->QueryAABB(&callback, area);
    const lua::LuaTable names(state);
    int index = 1;
    // Bodies are matched to names by searching all the objects, so the cost grows with the number
    // of bodies times the number of objects.
    for (const b2Body* body : bodies) {
        std::string found;
        for (const auto& [name, object] : game.objects)
            if (object->physical && object->body == body) {
                found = name;
                break;
            }
        // A body that belongs to no object still takes an index, so the list from 1 has no gaps.
        names.set(index++, found);
    }
    lua::detail::pushTable(state->getState(), names);
    return 1;
}

// Box2D's integration at 1/30 s steps, gravity added to the velocity before each move.
int Forces::getTrajectory(lua::LuaState* state) {
    const std::string name = state->toString(1);
    const lua::LuaTable path(state);
    const GameObject* object = game.getObject(name);
    // Without a body the script gets an empty table, not nil.
    if (object && object->physical && object->body) {
        b2Vec2 v = object->body->GetLinearVelocity();
        const float limit = game.platform->getMaxTranslation() * STEPS_PER_SECOND;
        // Capped in the same way as the aiming dots in Effects, keeping the direction.
        if (v.Length() > limit) v *= limit / v.Length();
        const float dx = v.x * 0.033333335f, dy = v.y * 0.033333335f;
        const float k = game.world->GetGravity().y * 0.0011111113f;
        // 300 points cover just under 10 seconds, the last at about 9.97. The indices start at 0,
        // where the point is the object's present position.
        for (int i = 0; i < 300; ++i) {
            const float f = float(i);
            const lua::LuaTable point(state);
            point.set("x", double(object->x + dx * f));
            // After f steps gravity has added k * (1 + 2 + ... + f): at f = 3 the height is y + 3
            // * dy + 6 * k.
            point.set("y", double(object->y + f * (dy + (f * k + k) / 2)));
            point.set("t", double(f * 0.033333335f));
            path.set(i, point);
        }
    }
    lua::detail::pushTable(state->getState(), path);
    return 1;
}

void Forces::inheritTeleportation(std::string name, lua::LuaTable names, bool inherited) {
    const auto found = game.teleporters.find(name);
    if (found == game.teleporters.end()) return;
    ObjectTeleporter& teleporter = *found->second;
    teleporter.setInherited(inherited);
    // The list ends at the first entry that is not a string, so a gap cuts it short. Names of no
    // object are skipped.
    for (int i = 1; names.getType(i) == LUA_TSTRING; ++i) {
        const std::string other = names.get<std::string>(i);
        GameObject* object = game.getObject(other);
        if (!object) continue;
        // Each named object gets its own copy, bound to that object and owned by the teleporters
        // map.
        std::unique_ptr<ObjectTeleporter> clone(teleporter.cloneForObject(object));
        clone->setInherited(inherited);
        game.teleporters[other] = std::move(clone);
    }
}

} // namespace gamelua
