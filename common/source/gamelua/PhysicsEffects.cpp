/*
 * Applies scripted and environmental forces to the Box2D bodies of game objects and gives scripts
 * the switches that steer the simulation. Each force method reads an object's settings from its
 * Lua table, turns them into a force or a velocity change, and writes timers and flags back, so
 * state carries over from call to call in the script's own data. Water handling also keeps state
 * in the body itself, through its linear damping. Level loading has to run postLoadLevel first,
 * because the water step tests what it sets.
 */
#include "gamelua/PhysicsEffects.h"

#include "game/LuaResources.h"
#include "game/Resources.h"
#include "gamelua/Binding.h"
#include "gamelua/Effects.h"
#include "gamelua/Forces.h"
#include "gamelua/GameLua.h"
#include "gamelua/WorldDrawing.h"
#include "particles/Manager.h"
#include "theme/ThemeData.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace gamelua {

namespace {

constexpr double PI = 3.14159265358979323846;

// A null body counts as not dynamic, so callers that test this need no null check of their own.
bool isDynamic(const b2Body* body) {
    return body && body->GetType() == b2_dynamicBody;
}

} // namespace

PhysicsEffects::PhysicsEffects(GameLua& game) : game(game) {}

// The strings are the names scripts look up, so a C++ method can be renamed freely, but a changed
// string breaks the scripts that call it.
void PhysicsEffects::publish(lua::LuaObject& table) {
    setMethod(table, "setPhysicsIterations", this, &PhysicsEffects::setPhysicsIterations);
    setMethod(table, "setPhysicsEnabledNative", this, &PhysicsEffects::setPhysicsEnabledNative);
    setMethod(table, "isPhysicsEnabled", this, &PhysicsEffects::isPhysicsEnabled);
    setMethod(table, "setPhysicsSimulationScale", this, &PhysicsEffects::setPhysicsSimulationScale);
    setMethod(table, "setEditing", this, &PhysicsEffects::setEditing);
    setMethod(table, "isEditing", this, &PhysicsEffects::isEditing);
    setMethod(table, "postLoadLevel", this, &PhysicsEffects::postLoadLevel);
}

// Looked up by name on each call. The kick timer depends on writes through the returned handle
// reaching the script's own table.
lua::LuaTable PhysicsEffects::objectTable(const GameObject& object) {
    return game.worldTable.getTable(object.name);
}

// Two exclusive drag models: a non-zero airResistance gives a force straight against the velocity
// and the relative friction values are then ignored. With airResistance 0.5 and velocity (4, -2)
// the force is (-2, 1).
void PhysicsEffects::applyAirResistance(GameObject& object) {
    b2Body* body = object.body;
    if (!body) return;
    const lua::LuaTable t = objectTable(object);
    const float ar = t.get<float>("airResistance");
    const b2Vec2 v = body->GetLinearVelocity();
    if (ar != 0) {
        if (isDynamic(body)) body->ApplyForceToCenter(-ar * v, true);
        return;
    }
    const float fx = t.getNumberOr("frictionXRelative", 0), fy = t.getNumberOr("frictionYRelative", 0);
    if (fx == 0 && fy == 0) return;
    const float a = body->GetAngle(), c = std::cos(a), s = std::sin(a);
    const float norm = c * c + s * s;
    // The factor l itself contains the velocity, so this braking grows with the square of the
    // speed. At angle 0 with frictionXRelative -0.5 and velocity (4, 0), l is -2 and the force is
    // (-8, 0).
    const float l = norm == 0 ? 0 : (v.x * (fx * c + fy * s) + v.y * (fy * c - fx * s)) / norm;
    // Friction only ever brakes: a push along the motion is dropped.
    if ((l < 0 || std::isnan(l)) && isDynamic(body)) body->ApplyForceToCenter(l * v, true);
}

// Handles only the look and sound of a kick; the caller applies the force. The current sprite name
// is stored before the swap because applyObjectForces later restores the sprite from
// originalSprite.
void PhysicsEffects::kick(GameObject& object, const lua::LuaTable& t) {
    t.set("originalSprite", t.get<std::string>("sprite"));
    game.worldDrawing->setSprite(object.name, t.get<std::string>("spriteWhenForceApplied"));
    const float volume = t.getNumberOr("soundWhenForceAppliedVolume", 1);
    std::string sound;
    // The sound may be one name or a list to pick from. Any other type leaves the name empty, and
    // the kick is silent.
    if (t.getType("soundWhenForceApplied") == LUA_TSTRING) {
        sound = t.get<std::string>("soundWhenForceApplied");
    } else if (t.getType("soundWhenForceApplied") == LUA_TTABLE) {
        const lua::LuaTable sounds = t.getTable("soundWhenForceApplied");
        // The size test also keeps the modulo from dividing by zero. Lua lists start at 1, hence
        // the added one: with 3 sounds, a draw of 7 gives 7 % 3 + 1 = 2.
        if (const int n = sounds.getSize(); n > 0)
            sound = sounds.get<std::string>(int(generator.draw() % uint32_t(n)) + 1);
    }
    game::Resources& resources = game.resources->getResources();
    // Without an audio output there is nothing to play on.
    if (!sound.empty() && resources.getAudioOutput())
        resources.playAudio(sound, false, 0, volume, 1, 0, 0, 0);
}

// Gravity is cancelled first, then the optional interval decides whether this call goes on, and
// only then is the force worked out. An object with gravity switched off therefore stays
// weightless even when disableForce is set or its kick is not due.
void PhysicsEffects::applyObjectForces(GameObject& object, float dt) {
    b2Body* body = object.body;
    if (!body) return;
    const lua::LuaTable t = objectTable(object);
    // The opposite of the body's weight cancels gravity in the coming step: mass 2 under gravity
    // (0, 10) gets (0, -20).
    if (!object.gravityEnabled && isDynamic(body))
        body->ApplyForceToCenter(-body->GetMass() * game.world->GetGravity(), true);
    if (t.isTrue("disableForce")) return;

    bool kicked = false;
    // With a numeric interval the force acts only in the call where the timer runs out; without
    // one it acts on each call.
    if (t.getType("applyForceInterval") == LUA_TNUMBER) {
        const float interval = t.get<float>("applyForceInterval");
        // An interval of 0 or less never kicks.
        if (interval <= 0) return;
        // A missing timer starts at a full interval, so the first kick comes one interval after
        // the start, not at once.
        float timer = t.getNumberOr("applyForceTimer", interval) - dt;
        if (timer > 0) {
            // The kick sprite stays for about a fifth of the interval: with interval 2 it is put
            // back once the timer is below 1.6. Before the first kick originalSprite may be
            // absent, hence the type test.
            if (timer < 0.8f * interval && t.getType("originalSprite") == LUA_TSTRING)
                game.worldDrawing->setSprite(object.name, t.get<std::string>("originalSprite"));
        } else {
            kick(object, t);
            // Adding the interval instead of restarting from it carries the overshoot along, so
            // the rhythm does not drift: interval 2 and timer -0.1 give 1.9.
            timer += interval;
            kicked = true;
        }
        // Must be stored before the early return below, or the countdown would never advance.
        t.set("applyForceTimer", double(timer));
        if (!kicked) return;
    }

    b2Vec2 force(0, 0);
    const float relative = t.getNumberOr("forceRelative", 0);
    // forceRelative wins over forceX and forceY. It points along the body's angle and is not
    // scaled by mass, while forceX and forceY are multiplied by the table's mass and so act like
    // accelerations: forceX 3 with mass 2 gives 6.
    if (relative != 0) {
        const double a = body->GetAngle();
        force = {float(std::cos(a) * relative), float(std::sin(a) * relative)};
    } else {
        const float mass = t.get<float>("mass");
        force = {t.getNumberOr("forceX", 0) * mass, t.getNumberOr("forceY", 0) * mass};
    }
    if (force.x == 0 && force.y == 0) return;
    if (t.getType("targetVelocity") == LUA_TNUMBER) {
        const float target = t.get<float>("targetVelocity");
        const b2Vec2 v = body->GetLinearVelocity();
        // Already that fast in that direction: the component is dropped.
        auto limit = [target](float velocity, float& component) {
            // Each axis is judged alone, and an opposing component passes, so the force can still
            // slow the body. With target 5 and velocity 6, a component of 2 is dropped but -2 is
            // kept.
            if (target <= std::fabs(velocity) && !(velocity * component < 0)) component = 0;
        };
        limit(v.x, force.x);
        limit(v.y, force.y);
    }
    if (!isDynamic(body)) return;
    // A kick is a single impulse: force divided by mass is added to the velocity at once, whatever
    // the step length. A force of 6 on a body of mass 2 adds 3. The steady case leaves a force for
    // the next step to integrate.
    if (kicked) {
        body->SetAwake(true);
        const float inverseMass = body->GetMass() > 0 ? 1 / body->GetMass() : 0;
        body->SetLinearVelocity(body->GetLinearVelocity() + inverseMass * force);
    } else {
        body->ApplyForceToCenter(force, true);
    }
}

// Object positions are in physics units and are scaled to world units for the particles. The
// script callback learns only whether the collider type is 4.
void PhysicsEffects::splash(const GameObject& object, const char* effect, float toWorld) {
    game.particles->spawn(particle::WORLD, effect, 3, false, "", object.x * toWorld, object.y * toWorld, 10,
                          10, 0, 0);
    game.callFunction("playWaterSplash", object.colliderType == 4);
}

// Serves a level-wide water surface and separate water bodies. An object is below the level-wide
// surface when y > -waterLevel, and its depth is y + waterLevel: level 10 and y -4 give depth 6,
// capped at maxDepth.
void PhysicsEffects::applyWaterEffects(float dt) {
    const bool water = game.waterSettings.hasWater();
    if (!water && !game.waterBodyFlags.hasWaterBodies()) return;
    const float toWorld = game.get<float>("physicsToWorld");
    const float waterLevel = water ? game.waterSettings.getWaterLevel() : 0;
    const float maxDepth = game.get<float>("waterMaxBuoyancyDepth");
    const float g = game.world->GetGravity().y;
    const float sinceStart = game.get<float>("timeSinceLevelStart");
    const lua::LuaTable worldTable = game.objectsTable.getTable("world");

    for (auto& [name, objectPointer] : game.objects) {
        GameObject& object = *objectPointer;
        b2Body* body = object.body;
        if (!object.physical || !isDynamic(body)) continue;
        const lua::LuaTable t = worldTable.getTable(name);
        if (t.isTrue("homing")) continue;
        const float m = body->GetMass();
        const float x = object.x, y = object.y;
        if ((water && y > -waterLevel && m > 0 && body->IsAwake()) || object.isInWater()) {
            const b2Vec2 vIn = body->GetLinearVelocity();
            const float speed = vIn.Length();
            float depth = 0;
            if (object.isInWater())
                depth = object.getWaterDepth().first;
            else if (water)
                depth = std::min(maxDepth, y + waterLevel);
            const bool type4 = object.colliderType == 4;
            const float k = type4 && vIn.y <= 0 ? 1.2f : 0.8f;
            // Lift starts at 1.05 times the weight at the surface and grows with depth. With g 10,
            // mass 2, k 0.8 and half of maxDepth, it is 20 * (-1.05 - 0.4) = -29; negative is
            // against gravity.
            float buoyancy = g * m * (-1.05f - k * depth / maxDepth);
            if (object.luaTable.getType("floatability") == LUA_TNUMBER)
                buoyancy *= object.luaTable.get<float>("floatability");
            float fx = 0, fy = buoyancy;
            // Quadratic drag sets in only above speed 5: r 1 and a horizontal velocity of 10 give
            // fx -24. Unless the collider type is 4, a vertical velocity below -20 sets fy to 0,
            // buoyancy included.
            if (speed > 5) {
                float r = object.radius > 0 ? object.radius : 1;
                const b2Fixture* fixture = body->GetFixtureList();
                if (fixture && fixture->GetDensity() < 0.5f && !type4) r = m * m * r;
                fx = vIn.x == 0 ? 0 : -0.24f * r * vIn.x * std::fabs(vIn.x);
                fy = type4 || vIn.y >= -20 ? buoyancy - 0.24f * r * vIn.y * vIn.y : 0;
            }
            float ox = 0;
            if (!type4 && object.shapeType != GameObject::SHAPE_CIRCLE) {
                const double a = std::fmod(double(object.angle), 2 * PI);
                // The limits are 10 and 170 degrees in radians. A tilted shape that is not a
                // circle is pushed slightly off its centre: 45 degrees shifts the point by 0.07,
                // 120 degrees by -0.07.
                if (std::fabs(a) > 0.17453294 && std::fabs(a) < 2.9670596) ox = a < PI / 2 ? 0.07f : -0.07f;
            }
            // Has to follow the drag step, since it replaces the fx computed there and scales the
            // final fy.
            if (object.luaTable.isTrue("isPodGrenade")) {
                fx = 35;
                if (body->GetLinearVelocity().y > 1) fy *= 3.5f;
            }
            // Linear damping doubles as the in-water flag: 0 means the object was dry until now,
            // so the splash plays once per entry. Setting 0.5 is also what lets the exit branch
            // below run. Nothing splashes in the first 2 units of level time.
            if (body->GetLinearDamping() == 0) {
                if (sinceStart > 2) splash(object, speed >= 15 ? "waterSplash" : "waterSplashUp", toWorld);
                body->SetLinearDamping(0.5f);
                t.set("waterTimerIsActive", true);
            }
            if (body->IsAwake()) {
                bool pushed = true;
                if (speed >= 0.5f) {
                    t.set("timeWithoutMoving", 0);
                } else {
                    // Time spent below speed 0.5 adds up, and once it reaches 2 the push is
                    // withheld. Reaching speed 0.5 again resets the count and the push resumes.
                    const float resting = t.getNumberOr("timeWithoutMoving", 0);
                    if (resting >= 2)
                        pushed = false;
                    else
                        t.set("timeWithoutMoving", double(resting + dt));
                }
                if (pushed) game.forces->push(object, fx, fy, x + ox, y, false);
            }
        } else if (body->GetLinearDamping() != 0 &&
                   ((water && y < -5 - waterLevel) ||
                    (game.waterBodyFlags.hasWaterBodies() && !object.isInWater()))) {
            // Leaving the level-wide water takes a margin of 5: with level 10 an object enters
            // above y -10 but leaves only below y -15, so bobbing there does not splash
            // repeatedly. With water bodies present, no longer being in water is enough.
            body->SetLinearDamping(0);
            t.set("waterTimerIsActive", false);
            if (sinceStart > 2 && body->GetLinearVelocity().Length() > 5)
                splash(object, "waterSplashUp", toWorld);
        }
        if (water && object.colliderType == 5) {
            // With a kill level, depth alone decides: maxDepth 8 and kill level 10 count as sunk
            // from y -2 on. Without one, the object must be at full depth and have no vertical
            // speed.
            const bool sunk = game.waterSettings.hasKillLevel()
                                  ? maxDepth <= game.waterSettings.getKillLevel() + y
                                  : maxDepth <= y + waterLevel && body->GetLinearVelocity().y == 0;
            if (sunk) {
                t.set("strength", 0);
                // Keyed by name, so an object that stays sunk overwrites its entry on later calls
                // instead of adding more.
                game.getTable("deadBlocks").set(name, t);
            }
        }
    }
}

// Adds a trail point for the flying projectile and up to two further objects, with the position
// taken from the body, the other physics snapshot or the object itself, as the caller chooses.
void PhysicsEffects::recordTrajectories(PositionSource source) {
    std::vector<lua::LuaTable> tables;
    if (game.getType("flyingProjectile") != LUA_TNIL) tables.push_back(game.getTable("flyingProjectile"));
    if (game.getType("otherVuror") != LUA_TNIL) {
        const lua::LuaTable others = game.getTable("otherVuror");
        const lua::LuaTable worldTable = game.objectsTable.getTable("world");
        for (int i = 1; i <= 2; ++i) {
            if (others.getType(i) != LUA_TSTRING) continue;
            const std::string name = others.get<std::string>(i);
            if (game.hasObject(name) && worldTable.getType(name.c_str()) != LUA_TNIL)
                tables.push_back(worldTable.getTable(name));
        }
    }
    // The trail number is the place in this list, not a fixed role: without a flying projectile
    // the first of the others takes trail 1.
    for (size_t k = 0; k < tables.size() && k < 3; ++k) {
        const lua::LuaTable& table = tables[k];
        // Only an explicit false turns recording off; a missing value records.
        if (table.getType("recordTrajectory") == LUA_TBOOLEAN && !table.isTrue("recordTrajectory")) continue;
        // A table that names no object records nothing.
        GameObject* object = game.getObject(table.get<std::string>("name"));
        if (!object) continue;
        float px = 0, py = 0;
        if (source == PositionSource::BODY) {
            if (object->physical && object->body)
                px = object->body->GetPosition().x, py = object->body->GetPosition().y;
        } else if (source == PositionSource::PREVIOUS_SNAPSHOT) {
            // There are two snapshots, so 1 - snapshotIndex selects the one that is not current.
            const GameObject::PhysicsState& previous = object->physicsStates[1 - game.snapshotIndex];
            px = previous.x, py = previous.y;
        } else {
            px = object->x, py = object->y;
        }
        const float u = 20 * px, v = 20 * py;
        const lua::LuaTable& own = object->luaTable;
        const float lastX = own.get<float>("lastTrajectoryX"), lastY = own.get<float>("lastTrajectoryY");
        // Compares squared distance, so a new point needs a move of more than about 31.6 scaled
        // units, or 1.58 before the factor 20. The last point changes only when one is added, so
        // slow movement adds up until it counts.
        if ((v - lastY) * (v - lastY) + (u - lastX) * (u - lastX) <= 1000) continue;
        game.effects->addToTrajectory(float(k + 1), u, v);
        own.set("lastTrajectoryX", double(u));
        own.set("lastTrajectoryY", double(v));
    }
}

// Position comes first here, whereas Box2D's Step takes the velocity iterations first; mind the
// order when passing them on.
void PhysicsEffects::setPhysicsIterations(int position, int velocity) {
    game.positionIterations = position;
    game.velocityIterations = velocity;
}

void PhysicsEffects::setPhysicsEnabledNative(bool enabled) {
    game.physicsEnabled = enabled;
}

bool PhysicsEffects::isPhysicsEnabled() {
    return game.physicsEnabled;
}

void PhysicsEffects::setPhysicsSimulationScale(float scale) {
    game.physicsSimulationScale = scale;
}

void PhysicsEffects::setEditing(bool editing) {
    game.editing = editing;
}

bool PhysicsEffects::isEditing() {
    return game.editing;
}

// Runs once the objects exist, since it searches them for water bodies. The level's water settings
// are read before the theme applies its water level offset, and that offset is applied even when
// applyTheme is false.
void PhysicsEffects::postLoadLevel(lua::LuaTable level, bool applyTheme) {
    for (const auto& [name, object] : game.objects)
        if (game.worldTable.getType(name.c_str()) == LUA_TTABLE &&
            game.worldTable.getTable(name).isTrue("isWaterBody"))
            game.waterBodyFlags.setHasWaterBodies();
    game.waterSettings.readFromLevel(level);
    if (!game.theme) return;
    if (applyTheme) game.theme->applyLevelSettings(level);
    game.theme->applyWaterLevelOffset();
}

} // namespace gamelua
