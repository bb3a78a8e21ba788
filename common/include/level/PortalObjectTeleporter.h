#pragma once

#include "level/ObjectTeleporter.h"
#include "lua/LuaTable.h"

class GameLuaInterface;

namespace game {
class Resources;
}
namespace particle {
class Manager;
}

// Carries an object through a portal pair: waits until it moves in and passes the portal's plane, then
// moves it to the exit portal with a turned velocity, optionally hidden for a delay, with effects.
class PortalObjectTeleporter : public ObjectTeleporter {
public:
    struct Portals {
        float planeX, planeY;
        float entryX, entryY, entryAngle;
        float exitX, exitY, exitAngle;
    };

    PortalObjectTeleporter(GameObject* object, const std::string& entryId, const std::string& exitId,
                           game::Resources* resources, particle::Manager* particles,
                           const lua::LuaTable& effects, GameLuaInterface* game, float targetX, float targetY,
                           float targetAngle, float minimumExitSpeed, float planeX, float planeY,
                           float entryX, float entryY, float entryAngle, float exitX, float exitY,
                           float exitAngle, float delay, float worldScale);

    bool update(float dt) override;
    // Not once hidden, nor while the object is being removed (its end contacts come from that).
    bool isAbortable() const override { return !hidden && !removed; }
    bool isRemovable() const override { return !removed; }
    ObjectTeleporter* cloneForObject(GameObject* other) const override;

    void computeExitVelocity();
    bool isHidden() const { return hidden; }

private:
    void playEffects(bool entering);

    std::string entryId, exitId;
    lua::LuaTable effects;
    particle::Manager* particles;
    game::Resources* resources;
    float planeX, planeY;
    float entryX, entryY, entryAngle, entryCos, entrySin;
    float exitX, exitY, exitAngle, exitCos, exitSin;
    float delay;
    float worldScale;
    float minimumExitSpeed;
    bool hidden = false;
    bool exitVelocityStale = false;
    bool removed = false;
    GameLuaInterface* game;
};
