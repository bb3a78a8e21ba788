#pragma once

#include "lua/LuaObject.h"

namespace gamelua {

class GameLua;

// Joints between objects: creation, parameters, limits, breaking and welding.
class Joints {
public:
    explicit Joints(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);
};

} // namespace gamelua
