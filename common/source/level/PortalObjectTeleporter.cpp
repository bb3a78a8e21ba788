/*
 * Carries an object from an entry portal to an exit portal once it moves into the entry and
 * crosses its plane. update() first waits for that crossing; with a positive delay it then counts
 * down while the object sits hidden at the target, and finally shows it again.
 * computeExitVelocity() turns the incoming velocity into the target velocity, which teleport() of
 * the base class writes to the body. playEffects() reads the particles and sounds from a Lua
 * table, and scripts are told when the object comes out or is removed.
 */
#include "level/PortalObjectTeleporter.h"

#include "game/Resources.h"
#include "lua/LuaState.h"
#include "lua/StackGuard.h"
#include "math/Random.h"
#include "objects/GameObject.h"
#include "particles/GameLuaInterface.h"
#include "particles/Manager.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float PI = 3.14159265358979323846f;

bool isString(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TSTRING;
}

// Call this only after isString(): lua_tolstring gives null for a table or nil, and turns a number
// on the stack into a string. The explicit length keeps embedded zero bytes.
std::string stringAt(lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return std::string(text, length);
}

void rawField(lua_State* L, int table, const char* key) {
    lua_pushstring(L, key);
    // Pushing the key moves relative indices down by one, so table -1 is read as -2. Absolute
    // indices stay as they are.
    lua_rawget(L, table < 0 ? table - 1 : table);
}

} // namespace

PortalObjectTeleporter::PortalObjectTeleporter(
    GameObject* object, const std::string& entryId, const std::string& exitId, game::Resources* resources,
    particle::Manager* particles, const lua::LuaTable& effects, GameLuaInterface* game, float targetX,
    float targetY, float targetAngle, float minimumExitSpeed, float planeX, float planeY, float entryX,
    float entryY, float entryAngle, float exitX, float exitY, float exitAngle, float delay, float worldScale)
    : ObjectTeleporter(object->name + "_" + entryId + "_" + exitId, object, targetX, targetY, 0, 0,
                       targetAngle),
      entryId(entryId), exitId(exitId), effects(effects), particles(particles), resources(resources),
      planeX(planeX), planeY(planeY), entryX(entryX), entryY(entryY), entryAngle(entryAngle),
      entryCos(std::cos(entryAngle)), entrySin(std::sin(entryAngle)), exitX(exitX), exitY(exitY),
      exitAngle(exitAngle), exitCos(std::cos(exitAngle)), exitSin(std::sin(exitAngle)), delay(delay),
      worldScale(worldScale), minimumExitSpeed(minimumExitSpeed), game(game) {
    // The base class was given a zero velocity; the real one needs the portal sines and cosines,
    // which are set only by now.
    computeExitVelocity();
}

void PortalObjectTeleporter::computeExitVelocity() {
    const b2Body* body = getBody();
    const b2Vec2 v = body ? body->GetLinearVelocity() : b2Vec2(0, 0);
    const float s = v.Length();
    // Angle between the two portal directions. Rounding can push the dot product just past 1,
    // where acos would give NaN, hence the clamp.
    const float alpha = std::acos(std::clamp(entryCos * exitCos + entrySin * exitSin, -1.f, 1.f));
    float outX, outY;
    if (alpha > PI / 2) {
        // Portals more than a right angle apart: the velocity is reversed and turned by the
        // difference of the angles. With entry 0, exit PI and v = (-5, 0), theta is 3 PI and the
        // result is (-5, 0), straight out of the exit.
        const float theta = std::atan2(v.y, v.x) + PI + (exitAngle - entryAngle);
        outX = s * std::cos(theta), outY = s * std::sin(theta);
    } else {
        // Otherwise the velocity is mirrored off the entry portal and then turned by alpha. With
        // both angles 0, v = (-5, 2) has dot -5 and comes out as (5, 2).
        const float dot = v.x * entryCos + v.y * entrySin;
        const float rx = v.x - 2 * dot * entryCos, ry = v.y - 2 * dot * entrySin;
        const float below = entryAngle - exitAngle;
        // The two lines below turn clockwise for a positive phi. With entry 0 and exit PI / 3, phi
        // is -PI / 3, so a mirrored (5, 0) becomes about (2.5, 4.33), along the exit.
        const float phi = below > 0 && below < PI ? alpha : -alpha;
        outX = std::cos(phi) * rx + std::sin(phi) * ry;
        outY = std::cos(phi) * ry - std::sin(phi) * rx;
    }
    if (s < minimumExitSpeed) {
        if (s > 0) {
            // Scaling both parts raises the speed and keeps the direction: at speed 3 with a
            // minimum of 6, both double.
            outX *= minimumExitSpeed / s, outY *= minimumExitSpeed / s;
        } else {
            // At rest there is no direction to keep: out along the exit portal.
            outX = minimumExitSpeed * exitCos, outY = minimumExitSpeed * exitSin;
        }
    }
    targetVelocityX = outX, targetVelocityY = outY;
}

// Returns true once the object has come out or has been removed, and false while there is still
// something to wait for.
bool PortalObjectTeleporter::update(float dt) {
    b2Body* body = getBody();
    if (hidden) {
        // A delay of 0.5 with steps of 0.2 ends on the third update.
        delay -= dt;
        if (delay > 0) return false;
        playEffects(false);
        // The body is enabled and the object visible before the script call, so the script meets
        // the object in its normal state.
        if (body) body->SetEnabled(true);
        object->setVisible(true);
        game->callObjectFunction("objectExitingThroughPortal", object->name);
        return true;
    }
    const b2Vec2 v = body ? body->GetLinearVelocity() : b2Vec2(0, 0);
    // Moving into the portal: more than a right angle away from its direction.
    if (!(v.Length() > 0) || !(v.x * entryCos + v.y * entrySin < 0)) {
        // The approach has ended or not begun, so the next one must work out its exit velocity
        // afresh.
        exitVelocityStale = true;
        return false;
    }
    // Computed once per approach: later updates keep this value even if the object slows down
    // before it reaches the plane.
    if (exitVelocityStale) {
        computeExitVelocity();
        exitVelocityStale = false;
    }
    const b2Vec2 position = body ? body->GetPosition() : b2Vec2(object->x, object->y);
    const float dx = position.x - planeX, dy = position.y - planeY;
    // Crossed when the offset from the plane point has no positive part along the entry direction.
    // With the plane at x = 10 and entry angle 0, x = 10.2 waits and x = 9.8 goes through. The
    // negated comparisons also make a NaN wait.
    if (!(dx * dx + dy * dy > 0) || !(dx * entryCos + dy * entrySin <= 0)) return false;

    if (object->countPortalLoop(entryId, exitId) <= 10) {
        // Played before teleport(), because effects not tied to the portal use the object's
        // current position.
        playEffects(true);
        teleport();
        if (delay > 0) {
            // Hidden first: disabling the body ends its contacts, and the portal's end contact must find
            // the teleportation under way (not abortable) rather than delete this teleporter.
            hidden = true;
            if (body) body->SetEnabled(false);
            object->setVisible(false);
            return false;
        }
        game->callObjectFunction("objectExitingThroughPortal", object->name);
        return true;
    }
    // Bouncing between the same two portals for good.
    removed = true;
    // A copy, so that the name passed to removeObject() does not depend on what the script call
    // does to the object.
    const std::string objectName = object->name;
    game->callObjectFunction("onObjectRemoved", objectName);
    game->removeObject(objectName);
    return true;
}

// Walks the list from index 1 to the first value that is not a table. Entries with another
// direction or without a usable id are skipped.
void PortalObjectTeleporter::playEffects(bool entering) {
    lua::LuaState* state = effects.getState();
    if (!state) return;
    lua_State* L = state->getState();
    lua::StackGuard guard(L);
    lua::detail::pushTable(L, effects);
    const int list = lua_gettop(L);
    for (int i = 1;; ++i) {
        // Drops whatever the previous entry left on the stack, which is why the loop body can use
        // continue at any point.
        lua_settop(L, list);
        lua_rawgeti(L, list, i);
        if (!lua_istable(L, -1)) break;
        const int entry = lua_gettop(L);
        rawField(L, entry, "direction");
        const std::string direction = isString(L, -1) ? stringAt(L, -1) : "";
        if (direction != "both" && direction != (entering ? "in" : "out")) continue;
        rawField(L, entry, "id");
        std::string id;
        if (isString(L, -1)) {
            id = stringAt(L, -1);
        } else if (lua_istable(L, -1)) {
            const int n = int(lua_objlen(L, -1));
            if (n <= 0) continue;
            // Lua lists start at 1: with n = 3, a random value of 0.5 gives floor(1.5) + 1 = 2.
            // The min keeps the index in range should the product reach n.
            const int pick = std::min(n, int(std::floor(math::random() * n)) + 1);
            lua_rawgeti(L, -1, pick);
            if (!isString(L, -1)) continue;
            id = stringAt(L, -1);
        } else {
            continue;
        }
        rawField(L, entry, "type");
        const std::string type = isString(L, -1) ? stringAt(L, -1) : "";
        if (type == "particle" && particles) {
            rawField(L, entry, "positionFromPortal");
            // Only a boolean true counts; a missing field or a value of another type means false.
            const bool fromPortal = lua_isboolean(L, -1) && lua_toboolean(L, -1);
            rawField(L, entry, "rotationFromPortal");
            const bool turnFromPortal = lua_isboolean(L, -1) && lua_toboolean(L, -1);
            const b2Body* body = getBody();
            const b2Vec2 here = body ? body->GetPosition() : b2Vec2(object->x, object->y);
            const float x = fromPortal ? (entering ? entryX : exitX) : here.x;
            const float y = fromPortal ? (entering ? entryY : exitY) : here.y;
            const float rotation = turnFromPortal ? (entering ? entryAngle : exitAngle) : 0;
            particles->spawn(particle::WORLD, id, 1, false, "", worldScale * x, worldScale * y, 0, 0, 0,
                             rotation);
        } else if (type == "sound" && resources) {
            rawField(L, entry, "volume");
            // Anything but a real number, including a numeric string, plays at volume 1.
            const float volume = lua_type(L, -1) == LUA_TNUMBER ? float(lua_tonumber(L, -1)) : 1;
            resources->playAudio(id, false, 0, volume, 1, 0, 0, 0);
        }
    }
}

// The constructor builds the name from the other object and takes the exit velocity from its body.
// The phase flags are copied afterwards, so a clone made in the hidden phase goes on with the
// remaining delay.
ObjectTeleporter* PortalObjectTeleporter::cloneForObject(GameObject* other) const {
    auto* clone =
        new PortalObjectTeleporter(other, entryId, exitId, resources, particles, effects, game, targetX,
                                   targetY, targetAngle, minimumExitSpeed, planeX, planeY, entryX, entryY,
                                   entryAngle, exitX, exitY, exitAngle, delay, worldScale);
    clone->hidden = hidden;
    clone->exitVelocityStale = exitVelocityStale;
    clone->removed = removed;
    return clone;
}
