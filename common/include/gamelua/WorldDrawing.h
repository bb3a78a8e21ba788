#pragma once

#include "lua/LuaObject.h"

namespace gamelua {

class GameLua;

// World drawing over the z layers and the functions that change how an object looks.
class WorldDrawing {
public:
    explicit WorldDrawing(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);
};

} // namespace gamelua
