#pragma once

#include "lua/LuaObject.h"
#include "math/Random.h"

#include <string>

class GameObject;

namespace gamelua {

class GameLua;

// The game's own effects at every physics step (air resistance, scripted forces and kicks, gravity
// cancelling, water, trajectory recording) and the physics settings the scripts change.
class PhysicsEffects {
public:
    // Where recordTrajectories takes an object's position from.
    enum class PositionSource { BODY, PREVIOUS_SNAPSHOT, DRAWN };

    explicit PhysicsEffects(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    void applyAirResistance(GameObject& object);
    void applyObjectForces(GameObject& object, float dt);
    void applyWaterEffects(float dt);
    void recordTrajectories(PositionSource source);

    void setPhysicsIterations(int position, int velocity);
    void setPhysicsEnabledNative(bool enabled);
    bool isPhysicsEnabled();
    void setPhysicsSimulationScale(float scale);
    void setEditing(bool editing);
    bool isEditing();
    void postLoadLevel(lua::LuaTable level, bool applyTheme);

    // The generator that picks a kick's sound; tests seed it.
    math::Random& random() { return generator; }

private:
    lua::LuaTable objectTable(const GameObject& object);
    void kick(GameObject& object, const lua::LuaTable& table);
    void splash(const GameObject& object, const char* effect, float toWorld);

    GameLua& game;
    math::Random generator{12345};
};

} // namespace gamelua
