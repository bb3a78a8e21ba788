#pragma once

#include "lua/LuaObject.h"

namespace gamelua {

class GameLua;

// Forces, motion and spatial queries.
class Forces {
public:
    explicit Forces(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);
};

} // namespace gamelua
