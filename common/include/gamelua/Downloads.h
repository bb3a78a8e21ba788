#pragma once

#include "lua/LuaObject.h"

namespace gamelua {

class GameLua;

// URL downloads on threads, delivered in the frame; checksums.
class Downloads {
public:
    explicit Downloads(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);
};

} // namespace gamelua
