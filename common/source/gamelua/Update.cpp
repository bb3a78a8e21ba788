/*
 * Runs one frame of the game: refreshes the globals that scripts read, advances physics, calls the
 * script's own update, then drifts theme sprites and draws screen particles. Physics time collects
 * in an accumulator kept between frames and is spent in fixed steps, and two alternating snapshots
 * per object are blended into the drawn pose. The motion of the bodies is then summed up in three
 * script flags and a map of rolling volumes. The physics frame fills that map and the sound pass
 * plays from it and empties it, so they must run in that order.
 */
#include "gamelua/GameLua.h"

#include "audio/AudioOutput.h"
#include "game/LuaResources.h"
#include "game/Resources.h"
#include "gamelua/Contacts.h"
#include "gamelua/Downloads.h"
#include "gamelua/Effects.h"
#include "gamelua/GameApp.h"
#include "gamelua/Joints.h"
#include "gamelua/Login.h"
#include "gamelua/Notifications.h"
#include "gamelua/PhysicsEffects.h"
#include "gamelua/Themes.h"
#include "gr/Context.h"
#include "objects/GameSpriteWrapper.h"
#include "particles/Manager.h"
#include "pf/Accelerometer.h"
#include "pf/AppSettings.h"
#include "theme/ThemeData.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

namespace gamelua {

namespace {

// A fixed step keeps the simulation independent of the frame rate: a first frame of 0.04 s runs
// one step and leaves about 0.0067 s in the accumulator.
constexpr float STEP = 1.0f / 30.0f;
constexpr float CATCH_UP = 2.0f / 30.0f;
// Turns the leftover time, which is below one step, into a blend weight: 0.01 s left gives about
// 0.3.
constexpr float STEPS_PER_SECOND = 29.999998f;
constexpr float PI = 3.1415927f;
constexpr float TWO_PI = 6.2831855f;

// The other areas' operations at their place in the frame.
struct FrameHooks {
    GameLua& game;
    using PositionSource = PhysicsEffects::PositionSource;
    void applyAirResistance(GameObject& object) { game.physicsEffects->applyAirResistance(object); }
    void applyObjectForces(GameObject& object, float dt) {
        game.physicsEffects->applyObjectForces(object, dt);
    }
    void applyWaterEffects(float dt) { game.physicsEffects->applyWaterEffects(dt); }
    void recordTrajectories(PositionSource source) { game.physicsEffects->recordTrajectories(source); }
    void updateSpotlight(float dt) { game.effects->updateSpotlight(dt); }
};

// Comparing bit patterns makes a NaN equal to itself, so such a rotation is not measured again at
// each request; 0 and -0 differ, which costs just one more atan2.
bool sameBits(const b2Rot& a, const b2Rot& b) {
    return std::bit_cast<uint32_t>(a.c) == std::bit_cast<uint32_t>(b.c) &&
           std::bit_cast<uint32_t>(a.s) == std::bit_cast<uint32_t>(b.s);
}

// The angle of the body's rotation, worked out again only when the rotation changed since: the snapshot
// and the motion report of a frame ask for the same one.
float bodyAngle(GameObject& object) {
    const b2Rot& rotation = object.body->GetTransform().q;
    if (!sameBits(rotation, object.measuredRotation)) {
        object.measuredRotation = rotation;
        object.measuredAngle = std::atan2(rotation.s, rotation.c);
    }
    return object.measuredAngle;
}

struct MotionReport {
    bool moving = false;
    bool awake = false;
    bool aboveTolerance = false;
};

// One physics frame: fixed steps with the scripts' hooks around each, the drawn poses, the destroy
// timers and the report of what still moves.
class PhysicsFrame {
public:
    // pdt is dt times the script's physicsSpeedFactor. With dt 0.04 and a factor of 0.5, world
    // particles, teleporters and destroy timers advance by 0.02, while texture motion and wobble
    // keep the full 0.04.
    PhysicsFrame(GameLua& game, FrameHooks& hooks, float dt, float pdt)
        : game(game), hooks(hooks), dt(dt), pdt(pdt) {}

    // The blend weight needs the remainder left by the last step, and the DRAWN trajectory pass
    // must come after the blended poses are written.
    void run() {
        runTeleporters();
        game.physicsTimeAccumulator += pdt;
        game.particles->step(particle::WORLD, pdt);
        while (game.physicsTimeAccumulator >= STEP)
            step();
        // Forces put on bodies after the last step, or in a frame too short to run one, are
        // dropped here and do not pile up into the next step.
        game.world->ClearForces();
        game.callFunction("clearLuaForceFunctions");
        updatePosesAndTimers();
        hooks.recordTrajectories(FrameHooks::PositionSource::PREVIOUS_SNAPSHOT);
        hooks.recordTrajectories(FrameHooks::PositionSource::DRAWN);
        reportMotion();
        game.jointsApi->updateJointAnchors();
    }

private:
    void runTeleporters() {
        // erase returns the following entry, so a finished teleporter can leave the map during the
        // walk.
        for (auto it = game.teleporters.begin(); it != game.teleporters.end();) {
            ObjectTeleporter& teleporter = *it->second;
            if (!teleporter.isInherited()) game.jointsApi->destroyJointsOfBody(teleporter.getBody());
            if (teleporter.update(pdt))
                it = game.teleporters.erase(it);
            else
                ++it;
        }
    }

    // Forces go in before stepWorld because that is where Box2D uses them. Blocks are removed
    // after it, when the world is no longer locked by a running step.
    void step() {
        game.objects.forEach([&](const std::string&, GameObject& object) {
            // perStepForces is switched on by scripts through object parameter 8.
            if (object.physical && (object.perStepForces || !object.gravityEnabled)) {
                hooks.applyAirResistance(object);
                hooks.applyObjectForces(object, STEP);
            }
        });
        hooks.applyWaterEffects(pdt);
        game.callFunction("updatePhysicsStep", STEP);
        game.callFunction("applyForcesAtPhysicsStep");
        game.contacts->stepWorld(STEP);
        game.physicsTimeAccumulator -= STEP;
        // Box2D creates no joints while a step runs, so pending welds wait until stepWorld has
        // returned.
        game.jointsApi->weldPendingBodies();
        // A world that clears its forces at the end of the step has none left here: no script ran since.
        if (!game.world->GetAutoClearForces()) game.world->ClearForces();
        game.callFunction("clearLuaForceFunctions");
        game.callFunction("removeBlocks");
        applyKeptVelocities();
        // From 0.15 s the remainders are about 0.117, 0.083, 0.05 and 0.017: the first two steps
        // record trajectories straight from the bodies, the last two take snapshots. Two are
        // enough, since the blend uses just the newest pair.
        if (game.physicsTimeAccumulator > CATCH_UP)
            hooks.recordTrajectories(FrameHooks::PositionSource::BODY);
        else
            takeSnapshots();
    }

    // The kept velocity replaces whatever the collisions of the step made of it, so this has to
    // follow stepWorld.
    void applyKeptVelocities() {
        for (GameObject* object : game.keptVelocityObjects) {
            if (!object->pendingVelocity) continue;
            if (object->body && object->body->GetType() != b2_staticBody)
                object->body->SetLinearVelocity({object->pendingVelocityX, object->pendingVelocityY});
            // Dropped even when the body is missing or static, so an old request cannot take
            // effect at a later step.
            object->pendingVelocity = false;
        }
    }

    void takeSnapshots() {
        // The index is shared by the objects and names the newest slot; flipping it makes the
        // former newest the older one without a copy.
        game.snapshotIndex = 1 - game.snapshotIndex;
        game.objects.forEach([&](const std::string&, GameObject& object) {
            b2Body* body = object.body;
            // A sleeping body is neither recorded here nor blended in updatePosesAndTimers, so its
            // drawn pose stays as it was.
            if (!object.physical || !body || !body->IsAwake()) return;
            object.physicsStates[game.snapshotIndex] = {body->GetPosition().x, body->GetPosition().y,
                                                        bodyAngle(object)};
            // Box2D's bullet flag extends continuous collision to other moving bodies, which keeps
            // a fast object from passing through them between steps.
            if (object.colliderType == 4 && body->GetMass() != 0) body->SetBullet(true);
        });
    }

    void updatePosesAndTimers() {
        // With 0.017 s left over, w is about 0.5 and the pose lies halfway between the snapshots:
        // drawing trails the simulation by up to one step.
        const float w = game.physicsTimeAccumulator * STEPS_PER_SECOND;
        game.objects.forEach([&](const std::string& name, GameObject& object) {
            if (object.physical && object.body && object.body->IsAwake()) interpolate(object, w);
            if (object.destroyPending) {
                object.destroyDelay -= pdt;
                // An expired object is handed to the scripts through deadBlocks and is not deleted
                // here; clearing destroyPending makes the handover happen once.
                if (object.destroyDelay <= 0) {
                    game.objectsTable.getTable("world").getTable(name).set("strength", 0);
                    deadBlocks().set(name, object.luaTable);
                    object.destroyPending = false;
                }
            }
        });
    }

    void interpolate(GameObject& object, float w) {
        const GameObject::PhysicsState& now = object.physicsStates[game.snapshotIndex];
        const GameObject::PhysicsState& before = object.physicsStates[1 - game.snapshotIndex];
        object.x = before.x * (1 - w) + now.x * w;
        object.y = before.y * (1 - w) + now.y * w;
        // Across the ±π seam the short way round.
        float previousAngle = before.angle;
        // From 3.0 to -3.0 the difference is 6, so the previous angle becomes about -3.28 and the
        // blend passes -3.14 instead of swinging back over 0.
        if (std::fabs(now.angle - previousAngle) >= PI)
            previousAngle += now.angle > previousAngle ? TWO_PI : -TWO_PI;
        object.angle = previousAngle * (1 - w) + now.angle * w;
    }

    lua::LuaTable deadBlocks() {
        return game.deadBlocks.isEmpty() ? game.getTable("deadBlocks") : game.deadBlocks;
    }

    void reportMotion() {
        MotionReport report;
        if (!game.objects.empty()) {
            for (auto& [name, volume] : game.rollingSoundVolumes)
                volume = 0;
            // The function is looked up for each object (a script may replace it), its name pushed once.
            lua_State* L = game.state->getState();
            lua::StackGuard guard(L);
            lua_pushstring(L, "updateObjectProperties");
            // The name keeps this stack slot until the guard ends, and the index is what isMoving
            // hands to callFunctionAt for each object.
            const int function = lua_gettop(L);
            game.objects.forEach([&](const std::string& name, GameObject& object) {
                if (object.physical && object.body) reportObject(function, name, object, report);
            });
        }
        game.set("hasMovingObjects", report.moving);
        game.set("hasAwakeObjects", report.awake);
        game.set("hasMovingObjectsAboveTolerance", report.aboveTolerance);
    }

    void animateTexture(GameObject& object) {
        if (!object.textureImage) return;
        // setTexture picks the motion. The first kind moves by speed times dt, so a speed of 0.5
        // over 0.04 s adds 0.02.
        if (object.textureMotion == 1) {
            object.textureOffsetX += object.textureSpeedX * dt;
            object.textureOffsetY += object.textureSpeedY * dt;
        } else if (object.textureMotion == 2) {
            object.textureOffsetX +=
                object.textureAmplitudeX * std::sin(object.textureFrequencyX * game.levelTime);
            object.textureOffsetY +=
                object.textureAmplitudeY * std::sin(object.textureFrequencyY * game.levelTime);
        }
    }

    // The script table reads that only decide the report's flags are skipped once those flags are set:
    // they are raw reads, so nothing a script sees changes.
    void reportObject(int function, const std::string& name, GameObject& object, MotionReport& report) {
        b2Body* body = object.body;
        const lua::LuaTable& table = object.luaTable;
        // A type 4 object with one of these timers set counts as moving even while its body
        // sleeps.
        const bool timers =
            !report.moving && object.colliderType == 4 &&
            (table.getType("floatTimer") != LUA_TNIL || table.getType("bombTimer") != LUA_TNIL ||
             table.getType("shootDelayTimer") != LUA_TNIL);
        animateTexture(object);
        bool moving = timers;
        // The frame in which a body is first found asleep is reported too: scripts learn of it,
        // and a rolling circle's volume falls to zero, which stops its sound.
        if (object.wasAwake || body->IsAwake()) {
            const std::optional<bool> stillMoving = isMoving(function, name, object, timers, report);
            // The script removed the object.
            if (!stillMoving) return;
            moving = *stillMoving;
        }
        if (moving && !report.moving && !excludedFromMoving(table)) report.moving = true;
        if (object.colliderType == 6) {
            // A full turn takes about 5.2 s. drawLayer places the two drawn copies of the object
            // by this phase.
            object.wobblePhase = std::fmod(object.wobblePhase + 1.2f * dt, TWO_PI);
            if (object.passThroughTimer >= 0) object.passThroughTimer -= dt;
        }
        // Read again after the script call, which may have woken the body or put it to sleep.
        object.wasAwake = body->IsAwake();
    }

    // The body is awake or was in the last frame: its properties reach the scripts. None when the script
    // removed the object.
    std::optional<bool> isMoving(int function, const std::string& name, GameObject& object, bool timers,
                                 MotionReport& report) {
        b2Body* body = object.body;
        const lua::LuaTable& table = object.luaTable;
        report.awake = true;
        bool moving = timers;
        const b2Vec2 position = body->GetPosition();
        const b2Vec2 velocity = body->GetLinearVelocity();
        const float gravityY = game.world->GetGravity().y;
        // levelLimits holds left, right and vertical. The side limits concern bodies with mass;
        // the vertical one holds at a gravity of 5 or less and spares type 1.
        bool outOfBounds = body->GetMass() > 0 && (position.x < float(game.levelLimits[0]) ||
                                                   position.x > float(game.levelLimits[1]));
        if (gravityY <= 5 && position.y < float(game.levelLimits[2]) && object.colliderType != 1)
            outOfBounds = true;
        // The script may remove this object, leaving the reference dangling. A changed generation
        // shows that the collection was altered; then another address under the name, or none,
        // means the object must not be touched again.
        const uint64_t generation = game.objects.generation();
        game.callFunctionAt(function, name, position.x, position.y, velocity.x, velocity.y, bodyAngle(object),
                            !body->IsAwake(), outOfBounds);
        if (game.objects.generation() != generation && game.objects.get(name) != &object) return std::nullopt;

        const float speedSquared = velocity.LengthSquared();
        const bool jointFree = body->GetJointList() == nullptr;
        // The speed is compared as a square, so the threshold is about 1.41.
        if (!report.aboveTolerance && speedSquared > 2 && jointFree && gravityY >= 15 &&
            object.colliderType != 13) {
            if (!game.waterSettings.hasWater()) {
                report.aboveTolerance = true;
            } else if (table.isTrue("isPodGrenade")) {
                report.aboveTolerance = true;
            } else {
                const float level = game.waterSettings.getWaterLevel();
                // At a water level of 10 the band from -15 to -5 is left out: a body at -8 does
                // not count, one at -4 does.
                if (level != 0 && (position.y < -level - 5 || position.y > -level + 5))
                    report.aboveTolerance = true;
            }
        }
        const float angularSpeed = std::fabs(body->GetAngularVelocity());
        // A speed above 3 counts with or without joints, but spin counts just on a body without
        // them.
        if (object.colliderType != 13 && !report.moving &&
            (speedSquared > 9 || (angularSpeed > 0.1f && jointFree) || table.isTrue("inBubble")))
            moving = true;
        if (object.colliderType != 4 && object.shapeType == GameObject::SHAPE_CIRCLE) {
            // Objects with the same sound share one entry and the loudest sets it: radius 2,
            // angular speed 10 and mass 8 give 0.4. Indexing creates the entry at 0 even for a
            // circle at rest, which tells playRollingSounds to stop the sound.
            float& volume = game.rollingSoundVolumes[object.rollingSound];
            volume =
                std::max(volume, std::min(object.radius * 0.0025f * angularSpeed * body->GetMass(), 1.0f));
        }
        return moving;
    }

    // An entry of either boolean value keeps the object out of the moving report.
    bool excludedFromMoving(const lua::LuaTable& table) {
        if (game.objectsTable.getType("doNotConsiderAsMovingObjects") != LUA_TTABLE) return false;
        const lua::LuaTable excluded = game.objectsTable.getTable("doNotConsiderAsMovingObjects");
        return excluded.getType(table.get<std::string>("name").c_str()) == LUA_TBOOLEAN;
    }

    GameLua& game;
    FrameHooks& hooks;
    float dt;
    float pdt;
};

// Starts, adjusts and stops the looping rolling sounds the motion report asked for.
void playRollingSounds(GameLua& game) {
    game::Resources* resources = game.resources ? &game.resources->getResources() : nullptr;
    // Without an output there is nothing to play or stop.
    if (resources && resources->getAudioOutput()) {
        for (const auto& [sound, volume] : game.rollingSoundVolumes) {
            if (sound.empty()) continue;
            if (volume <= 0) {
                resources->stopAudio(sound);
            } else if (resources->isAudioPlaying(sound)) {
                // A sound already playing just gets the new volume, so it is not started again in
                // each frame.
                resources->getAudioOutput()->setVolume(resources->getAudio(sound), volume);
            } else {
                resources->playAudio(sound, true, 2, volume, 1, 0, 0, 0);
            }
        }
    }
    game.rollingSoundVolumes.clear();
}

// A theme sprite that drifts out on one side comes back on the other.
void driftThemeSprites(GameLua& game, float dt) {
    if (!game.theme || !game.resources) return;
    const game::Resources& resources = game.resources->getResources();
    const float scale = game.physicsSimulationScale;
    for (const std::shared_ptr<ThemeLayerData>& layer : game.theme->getLayers()) {
        const float u = float(resources.getSpriteWidth(layer->spriteName));
        const float right = float(game.context->getWidth()) / (game.minWorldScale * u) * u + layer->x;
        for (ThemeSprite& sprite : layer->themeSprites) {
            const float v = sprite.speed;
            if (v == 0) continue;
            const float k = sprite.scaleX;
            const float q = sprite.sprite ? float(sprite.sprite->getPivotX()) : 0;
            const float s = sprite.sprite ? float(sprite.sprite->getWidth()) : 0;
            // Taken before the move, so a sprite that crosses a border in this frame is brought
            // back in the next.
            const float leftEdge = scale * sprite.x - k * q;
            // The left border leaves room for 1.1 drawn widths: a sprite of 100 pixels at scale 1
            // goes 110 pixels past the layer's start before it wraps.
            const float left = -1.1f * s * k + (layer->x - u / 2 * layer->parallax);
            sprite.x += v * dt;
            // The new x solves scale * x - k * q for the opposite border, so the left edge lands
            // exactly on it.
            if (v < 0 && leftEdge < left)
                sprite.x = (k * q + right) / scale;
            else if (v > 0 && leftEdge > right)
                sprite.x = (k * q + left) / scale;
        }
    }
}

} // namespace

// The globals are set before physics and the script's update because both run script code that may
// read them. gameApp is null when the app is of another type, so its uses check for that.
void GameLua::update(float dt) {
    FrameHooks hooks{*this};
    GameApp* gameApp = dynamic_cast<GameApp*>(app);
    lua::LuaTable settings;
    const bool hasSettings = getType("settings") == LUA_TTABLE;
    if (hasSettings) settings = getTable("settings");

    if (hasSettings) login->silentFacebookRelogin();
    if (gameApp && gameApp->audioActive && hasSettings && settings.isTrue("audioEnabled")) {
        game::Resources& res = resources->getResources();
        if (res.getAudioOutput() && !res.getAudioOutput()->isRunning()) res.startAudioOutput();
    }
    downloads->deliverUrlResponses();
    notifications->update();
    safeToQuit = isTrue("g_safeToQuit");

    set("g_updatedScreenWidth", context->getWidth());
    set("g_updatedScreenHeight", context->getHeight());
    set("zooming", gameApp && gameApp->pinching);
    // Half the distance from the reference is added: a zoom of 1.5 against 1.0 raises zoomLevel by
    // 0.25.
    if (gameApp && gameApp->zoom != gameApp->zoomReference)
        set("zoomLevel",
            double(getNumberOr("zoomLevel", 0) + (gameApp->zoom - gameApp->zoomReference) * 0.5f));

    const float offsetX = getNumberOr("g_touchesOffsetX", 0), offsetY = getNumberOr("g_touchesOffsetY", 0);
    lua::LuaTable touches(state);
    int count = 0;
    for (const framework::TouchEvent& touch : app->getTouches()) {
        lua::LuaTable entry(state);
        entry.set("x", double(float(touch.x) + offsetX));
        entry.set("y", double(float(touch.y) + offsetY));
        // Lua lists start at 1, hence the increment before use. The table is new in each frame, so
        // no ended touch stays behind.
        touches.set(++count, entry);
    }
    set("touches", touches);
    set("touchcount", count);

    // A low-pass filter: from 0, a steady reading of 1 gives 0.2, 0.36, 0.488 in successive
    // frames. The weights are per frame and do not scale with dt.
    if (accelerometerActive)
        filteredAccelerationX = 0.8f * filteredAccelerationX + 0.2f * accelerometer->getAcceleration().x;
    // Advanced before physics, since oscillating textures read it during the motion report.
    levelTime += dt;

    if (physicsEnabled) PhysicsFrame(*this, hooks, dt, dt * getNumberOr("physicsSpeedFactor", 1)).run();
    playRollingSounds(*this);
    // Called after physics, so the script sees the poses and motion flags of this frame.
    callFunction("update", dt, dt);
    themes->fadeThemes(dt);
    if (physicsEnabled) driftThemeSprites(*this, dt);

    particles->step(particle::SCREEN, dt);
    const float scale = getNumberOr("g_menu_particle_scale", 0);
    const float translation[2] = {0, 0}, scales[2] = {scale, scale};
    particles->draw(context, particle::SCREEN, translation, scales, 0);
    hooks.updateSpotlight(dt);
}

void GameLua::notifyActivation(bool isActive) {
    active = isActive;
    if (!gameLogicLoaded) return;
    // A setting that was never stored counts as on; just a stored false clears the local
    // notifications, on pausing and resuming alike.
    const bool notificationsOff =
        appSettings->hasKey("notifications") && !appSettings->getBool("notifications");
    const bool gameNotificationsOff =
        appSettings->hasKey("gamenotifications") && !appSettings->getBool("gamenotifications");
    if (notificationsOff || gameNotificationsOff) localNotifications->removeAllNotifications();
    callFunction(isActive ? "gameResumed" : "gamePaused");
}

} // namespace gamelua
