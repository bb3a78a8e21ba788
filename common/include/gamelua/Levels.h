#pragma once

#include "lua/LuaObject.h"

namespace gamelua {

class GameLua;

// Level loading, level writing and temporary levels.
class Levels {
public:
    explicit Levels(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);
};

} // namespace gamelua
