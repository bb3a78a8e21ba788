#pragma once

#include "lua/LuaObject.h"

namespace gamelua {

class GameLua;

// Login and social identity.
class Login {
public:
    explicit Login(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);
};

} // namespace gamelua
