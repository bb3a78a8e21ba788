#pragma once

#include "lua/LuaObject.h"
#include "lua/LuaState.h"

#include <box2d/box2d.h>

#include <string>

class GameObject;

namespace gamelua {

class GameLua;

// Forces, motion and spatial queries on the objects' bodies.
class Forces {
public:
    explicit Forces(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    // A push of the object at a world point; an object whose table says destroyOnForce is removed
    // through its destroy timer instead.
    void push(GameObject& object, float fx, float fy, float px, float py, bool impulse);

    int applyImpulse(lua::LuaState* state);
    void applyForceNative(std::string name, float fx, float fy, float px, float py);
    void setPosition(std::string name, float x, float y);
    void setRotation(std::string name, float angle);
    void setVelocity(std::string name, float vx, float vy);
    void setAngularVelocity(std::string name, float w);
    void setLinearDamping(std::string name, float damping);
    void setAngularDamping(std::string name, float damping);
    float getAngularVelocity(std::string name);
    float getSpeed(std::string name);
    int getWorldPoint(lua::LuaState* state);
    int getLocalPoint(lua::LuaState* state);
    int getIntersectingObjects(lua::LuaState* state);
    int getTrajectory(lua::LuaState* state);
    void inheritTeleportation(std::string name, lua::LuaTable names, bool inherited);

private:
    // The object's body, or null by name or without one.
    b2Body* bodyOf(const std::string& name);

    GameLua& game;
};

} // namespace gamelua
