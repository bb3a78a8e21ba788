#pragma once

#include "lua/LuaObject.h"

namespace gamelua {

class GameLua;

// Test devices, timers, logging, sounds from scripts, device queries, program launching, video and versions.
class Platform {
public:
    explicit Platform(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);
};

} // namespace gamelua
