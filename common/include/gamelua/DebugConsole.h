#pragma once

#include "lua/LuaObject.h"

namespace gamelua {

class GameLua;

// The debug console: text typed on the device keyboard, mirrored to the scripts.
class DebugConsole {
public:
    explicit DebugConsole(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);
};

} // namespace gamelua
