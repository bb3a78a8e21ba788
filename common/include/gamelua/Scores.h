#pragma once

#include "lua/LuaObject.h"

namespace gamelua {

class GameLua;

// Game Center scores and achievements in script tables.
class Scores {
public:
    explicit Scores(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);
};

} // namespace gamelua
