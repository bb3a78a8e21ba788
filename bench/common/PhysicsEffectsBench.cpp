// The per-step effects of GameLua's frame (air resistance and scripted forces for every object with
// per-step forces, then the water effects) for 500 bodies in water, against the same arithmetic in a
// plain loop over the b2Body list with each body's settings held natively: the cost of the script-table
// reads. A step of each on two equal pools is checked to leave the same velocities after a world step.

#include "BenchGameLua.h"

#include "gamelua/Forces.h"
#include "gamelua/PhysicsEffects.h"
#include "objects/GameObject.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int BODIES = 500;
constexpr float STEP = 1.0f / 30;
// Depth below the surface is p.y + WATER_LEVEL, so y grows downwards. MAX_DEPTH is where buoyancy
// stops growing; the pool also hands it to the scripts, so both sides use the same cap.
constexpr float WATER_LEVEL = 0, MAX_DEPTH = 2;
constexpr double PI = 3.14159265358979323846;

// What the script tables say of one body, read once.
struct Settings {
    // A zero here means the effect is off: nativeStep skips air resistance, friction and relative
    // force at 0, and plain forces multiplied by a zero mass vanish.
    float airResistance = 0, frictionX = 0, frictionY = 0;
    float forceRelative = 0, forceX = 0, forceY = 0, mass = 0;
    // Kept apart from the value, since a target velocity of 0 is a real limit while a missing one
    // is no limit at all.
    bool hasTarget = false;
    float targetVelocity = 0;
    bool gravityOff = false, circle = false;
    float radius = -1;
    // Seconds spent below the speed limit in water(). It is the one setting that the native loop
    // changes.
    float timeWithoutMoving = 0;
};

// 500 boxes and circles of the scripts' creators, 25 columns by 20 rows apart under the water line, moving
// at 1 to 10 units a second; a mix of air resistance, relative friction, plain, relative and limited
// forces, and gravity switched off.
struct Pool : BenchGameLua {
    Pool() {
        run("gamelua.objects.world = {} gamelua.objects.dynamic = {} gamelua.objects.joints = {}"
            " gamelua.deadBlocks = {} gamelua.physicsToWorld = 20 gamelua.timeSinceLevelStart = 0"
            " gamelua.waterMaxBuoyancyDepth = " +
            std::to_string(MAX_DEPTH));
        // The script above has just replaced the world table, so the handle on the C++ side must
        // be fetched again before bodies are created; settingsOf reads through it.
        game->worldTable = game->objectsTable.getTable("world");
        run("gamelua.postLoadLevel({water = {waterLevel = " + std::to_string(WATER_LEVEL) + "}}, false)");
        for (int i = 0; i < BODIES; ++i) {
            const std::string name = "b" + std::to_string(i);
            // The integer division picks the row: body 26 is in column 1, row 1, at x = 3, y =
            // 2.5. The smallest y is 1, so every body starts below the surface at 0.
            const std::string at =
                std::to_string(float(i % 25) * 3) + ", " + std::to_string(1 + float(i / 25) * 1.5f);
            if (i % 2)
                run("gamelua.createCircle('" + name + "', '', " + at + ", 0.5, 1, 0.3, 0.2, false, 3)");
            else
                run("gamelua.createBox('" + name + "', '', " + at + ", 1, 1, 1, 0.3, 0.2, false, true, 3)");
            std::string t = "local t = gamelua.objects.world." + name + "\n";
            // Air resistance and relative friction go to different bodies, while the forces below
            // may overlap: body 0 gets a plain force, a relative force and a target velocity
            // together.
            if (i % 4 == 0) t += "t.airResistance = 0.5\n";
            if (i % 4 == 1) t += "t.frictionXRelative = 0.3 t.frictionYRelative = 0.1\n";
            // This mass is a table field that scales forceX and forceY, separate from the mass of
            // the Box2D body. Without it the plain force would come out as 0.
            if (i % 3 == 0) t += "t.forceX = 2 t.forceY = -1 t.mass = 1\n";
            if (i % 5 == 0) t += "t.forceRelative = 3\n";
            if (i % 7 == 0) t += "t.targetVelocity = 4\n";
            run(t);
            run("gamelua.setVelocity('" + name + "', " + std::to_string(1 + i % 9) + ", " +
                std::to_string(-(i % 3)) + ")");
            if (i % 6 == 0) run("gamelua.setRotation('" + name + "', 0.5)");
            GameObject& object = *game->findObject(name);
            // Lets each object through the filter in effectsStep, to match nativeStep, which
            // visits each dynamic body.
            object.perStepForces = true;
            if (i % 10 == 0) object.gravityEnabled = false;
        }
        // Settings are stored in body-list order because nativeStep walks both in parallel without
        // looking anything up. Creating or destroying a body after this point would pair bodies
        // with the wrong settings. Each body's user data must hold its GameObject.
        for (b2Body* body = game->world->GetBodyList(); body; body = body->GetNext())
            settings.push_back(settingsOf(*reinterpret_cast<GameObject*>(body->GetUserData().pointer)));
    }

    Settings settingsOf(const GameObject& object) const {
        const lua::LuaTable t = game->worldTable.getTable(object.name);
        auto number = [&t](const char* key) {
            return t.getType(key) == LUA_TNUMBER ? t.get<float>(key) : 0.0f;
        };
        Settings s;
        s.airResistance = number("airResistance");
        s.frictionX = number("frictionXRelative");
        s.frictionY = number("frictionYRelative");
        s.forceRelative = number("forceRelative");
        s.forceX = number("forceX");
        s.forceY = number("forceY");
        s.mass = number("mass");
        s.hasTarget = t.getType("targetVelocity") == LUA_TNUMBER;
        s.targetVelocity = number("targetVelocity");
        s.gravityOff = !object.gravityEnabled;
        s.circle = object.shapeType == GameObject::SHAPE_CIRCLE;
        s.radius = object.radius;
        return s;
    }

    // GameLua's frame, without the scripts' hooks and the world step.
    void effectsStep() {
        gamelua::PhysicsEffects& effects = *game->physicsEffects;
        // An object with gravity switched off is visited even without per-step forces. The calls
        // only add up forces; velocities change in a world step.
        for (auto& [name, object] : game->objects)
            if (object->physical && (object->perStepForces || !object->gravityEnabled)) {
                effects.applyAirResistance(*object);
                effects.applyObjectForces(*object, STEP);
            }
        effects.applyWaterEffects(STEP);
    }

    // The same arithmetic over the body list and the native settings.
    void nativeStep() {
        const b2Vec2 gravity = game->world->GetGravity();
        Settings* s = settings.data();
        // The settings pointer advances in the loop header, so a body skipped by continue still
        // uses up its entry.
        for (b2Body* body = game->world->GetBodyList(); body; body = body->GetNext(), ++s) {
            if (body->GetType() != b2_dynamicBody) continue;
            const b2Vec2 v = body->GetLinearVelocity();
            const float m = body->GetMass();
            const float angle = body->GetAngle();
            // Air resistance takes precedence, and friction is looked at only without it. The
            // friction factor l is applied only when negative, which turns l * v against the
            // velocity. At angle 0 with frictions 0.3 and 0.1, v = (-2, 1) gives l = -0.5 and a
            // force of (1, -0.5).
            if (s->airResistance != 0) {
                body->ApplyForceToCenter(-s->airResistance * v, true);
            } else if (s->frictionX != 0 || s->frictionY != 0) {
                const float c = std::cos(angle), n = std::sin(angle);
                const float l = (v.x * (s->frictionX * c + s->frictionY * n) +
                                 v.y * (s->frictionY * c - s->frictionX * n)) /
                                (c * c + n * n);
                if (l < 0) body->ApplyForceToCenter(l * v, true);
            }
            // Cancels the pull that the world step will add for this body.
            if (s->gravityOff) body->ApplyForceToCenter(-m * gravity, true);
            // A relative force replaces the plain one where both are set, and points along the
            // body's angle: 3 at angle 0.5 gives about (2.63, 1.44).
            b2Vec2 force = s->forceRelative != 0 ? b2Vec2(float(std::cos(double(angle)) * s->forceRelative),
                                                          float(std::sin(double(angle)) * s->forceRelative))
                                                 : b2Vec2(s->forceX * s->mass, s->forceY * s->mass);
            if (s->hasTarget) {
                // Drops the force on an axis once the speed there has reached the target, unless
                // the force works against the motion. With target 4 and velocity 5, a component of
                // 2 becomes 0 but -2 stays.
                auto limit = [s](float velocity, float& component) {
                    if (s->targetVelocity <= std::fabs(velocity) && !(velocity * component < 0))
                        component = 0;
                };
                limit(v.x, force.x);
                limit(v.y, force.y);
            }
            if (force.x != 0 || force.y != 0) body->ApplyForceToCenter(force, true);
            // Must follow the other forces: applying them wakes a sleeping body, and water() skips
            // sleeping ones.
            water(*body, *s, v, m, angle);
        }
    }

    void water(b2Body& body, Settings& s, b2Vec2 v, float m, float angle) {
        const b2Vec2 p = body.GetPosition();
        // A body that leaves the water keeps its damping until it is more than 5 above the
        // surface: with the surface at 0, y = -3 keeps it and y = -6 resets it.
        if (!(p.y > -WATER_LEVEL && m > 0 && body.IsAwake())) {
            if (body.GetLinearDamping() != 0 && p.y < -5 - WATER_LEVEL) body.SetLinearDamping(0);
            return;
        }
        const float speed = v.Length();
        const float depth = std::min(MAX_DEPTH, p.y + WATER_LEVEL);
        // Works against gravity with 1.05 times the weight at the surface, 1.45 times at depth 1
        // and 1.85 times from MAX_DEPTH down.
        const float buoyancy = game->world->GetGravity().y * m * (-1.05f - 0.8f * depth / MAX_DEPTH);
        float fx = 0, fy = buoyancy;
        // Drag starts above speed 5. With r = 0.5 and v = (9, -2), fx is -9.72 and fy is buoyancy
        // - 0.48. Below a vertical velocity of -20, fy is 0, buoyancy included.
        if (speed > 5) {
            float r = s.radius > 0 ? s.radius : 1;
            if (body.GetFixtureList() && body.GetFixtureList()->GetDensity() < 0.5f) r = m * m * r;
            fx = v.x == 0 ? 0 : -0.24f * r * v.x * std::fabs(v.x);
            fy = v.y >= -20 ? buoyancy - 0.24f * r * v.y * v.y : 0;
        }
        float ox = 0;
        if (!s.circle) {
            // fmod keeps the sign, so full turns drop out: 6.5 becomes about 0.22. A tilted box
            // gets its force 0.07 off centre, which also turns it; circles are pushed at the
            // centre.
            const double a = std::fmod(double(angle), 2 * PI);
            if (std::fabs(a) > 0.17453294 && std::fabs(a) < 2.9670596) ox = a < PI / 2 ? 0.07f : -0.07f;
        }
        // Set before the early return below, so a body at rest is damped too. Damping that is
        // already nonzero stays.
        if (body.GetLinearDamping() == 0) body.SetLinearDamping(0.5f);
        // After about 2 seconds below speed 0.5 the water force stops, which lets the body come to
        // rest; one faster step restarts the count.
        if (speed >= 0.5f)
            s.timeWithoutMoving = 0;
        else if (s.timeWithoutMoving >= 2)
            return;
        else
            s.timeWithoutMoving += STEP;
        body.ApplyForce({fx, fy}, {p.x + ox, p.y}, true);
    }

    std::vector<Settings> settings;
};

// The largest velocity difference between the bodies of two pools after one world step.
float velocityDifference(Pool& a, Pool& b) {
    // The effects only accumulate forces, so a difference shows up in the velocities only after a
    // step. Pairing by list position relies on both pools being built in the same order.
    a.game->world->Step(STEP, 8, 3);
    b.game->world->Step(STEP, 8, 3);
    float worst = 0;
    for (b2Body *p = a.game->world->GetBodyList(), *q = b.game->world->GetBodyList(); p && q;
         p = p->GetNext(), q = q->GetNext())
        worst = std::max(worst, (p->GetLinearVelocity() - q->GetLinearVelocity()).Length());
    return worst;
}

void BM_PhysicsEffects(benchmark::State& bench) {
    Pool pool;
    for (auto _ : bench) {
        pool.effectsStep();
        // No world step runs in the timed loop, so without this the forces would pile up.
        // Velocities and positions stay put, and each iteration does the same work.
        pool.game->world->ClearForces();
    }
    bench.SetItemsProcessed(bench.iterations() * BODIES);
}

void BM_SameArithmeticOverBodyList(benchmark::State& bench) {
    {
        // The check steps its worlds and so changes their velocities; these two pools are dropped
        // at the end of the scope and the timing gets a fresh one.
        Pool ours, plain;
        ours.effectsStep();
        plain.nativeStep();
        if (const float d = velocityDifference(ours, plain); !(d < 1e-5f)) {
            bench.SkipWithError(
                ("the plain loop moves the bodies differently: " + std::to_string(d)).c_str());
            return;
        }
    }
    Pool pool;
    for (auto _ : bench) {
        pool.nativeStep();
        pool.game->world->ClearForces();
    }
    bench.SetItemsProcessed(bench.iterations() * BODIES);
}

BENCHMARK(BM_PhysicsEffects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SameArithmeticOverBodyList)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
