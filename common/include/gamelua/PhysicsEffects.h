#pragma once

#include "lua/LuaObject.h"

namespace gamelua {

class GameLua;

// The per-step physics effects and the physics settings.
class PhysicsEffects {
public:
    explicit PhysicsEffects(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);
};

} // namespace gamelua
