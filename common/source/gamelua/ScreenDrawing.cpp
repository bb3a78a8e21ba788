#include "gamelua/ScreenDrawing.h"

#include "gamelua/GameLua.h"

namespace gamelua {

ScreenDrawing::ScreenDrawing(GameLua&) {}

void ScreenDrawing::publish(lua::LuaObject&) {}

} // namespace gamelua
