#pragma once

#include "lang/event/Event.h"

#include <string>

class GameObject;

namespace lua {
class LuaState;
}

// What the particles and teleporters need of the game's Lua API object, which implements it.
class GameLuaInterface {
public:
    // The camera viewport (x, y, width, height) as `setCameraViewport` gives it, fired synchronously
    // on the default event processor; the particle manager listens.
    static const lang::event::Event<void(float, float, float, float)> viewportChanged;

    virtual ~GameLuaInterface() = default;

    virtual lua::LuaState* getLuaState() = 0;
    // Null when the level has no object of that name.
    virtual GameObject* getObject(const std::string& name) = 0;
    virtual void removeObject(const std::string& name) = 0;
    // Calls the script function of that name in the table `gamelua` with the object's name.
    virtual void callObjectFunction(const char* function, const std::string& objectName) = 0;
    virtual int getPerformanceScore() const = 0;
    virtual int getMemoryScore() const = 0;
};
