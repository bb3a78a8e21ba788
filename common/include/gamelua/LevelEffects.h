#pragma once

#include "lua/LuaObject.h"

namespace gamelua {

class GameLua;

// Portals, hoops, force fields, water bodies and bubbles.
class LevelEffects {
public:
    explicit LevelEffects(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);
};

} // namespace gamelua
