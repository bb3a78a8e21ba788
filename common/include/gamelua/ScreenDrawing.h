#pragma once

#include "lua/LuaObject.h"

namespace gamelua {

class GameLua;

// Screen drawing primitives, boxes, UI text and screen capture.
class ScreenDrawing {
public:
    explicit ScreenDrawing(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);
};

} // namespace gamelua
