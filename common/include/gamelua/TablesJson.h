#pragma once

#include "lua/LuaObject.h"

namespace gamelua {

class GameLua;

// Lua tables to and from JSON.
class TablesJson {
public:
    explicit TablesJson(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);
};

} // namespace gamelua
