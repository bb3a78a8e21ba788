#pragma once

#include "lua/LuaObject.h"

namespace gamelua {

class GameLua;

// Themes: layers, parallax drawing and the cross-fade.
class Themes {
public:
    explicit Themes(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);
};

} // namespace gamelua
