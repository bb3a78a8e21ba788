#pragma once

#include "lua/LuaObject.h"

namespace gamelua {

class GameLua;

// Dates and time differences, text input fields and the accelerometer switch.
class DatesInput {
public:
    explicit DatesInput(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);
};

} // namespace gamelua
