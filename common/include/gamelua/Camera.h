#pragma once

#include "lua/LuaObject.h"

namespace gamelua {

class GameLua;

// Camera, world scale and the 2D draw state.
class Camera {
public:
    explicit Camera(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);
};

} // namespace gamelua
