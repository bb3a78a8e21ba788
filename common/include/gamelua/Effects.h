#pragma once

#include "lua/LuaObject.h"

namespace gamelua {

class GameLua;

// Aiming aids, trajectories, screen effects, particles and flash animations.
class Effects {
public:
    explicit Effects(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);
};

} // namespace gamelua
