#include "gamelua/WorldDrawing.h"

#include "gamelua/GameLua.h"

namespace gamelua {

WorldDrawing::WorldDrawing(GameLua&) {}

void WorldDrawing::publish(lua::LuaObject&) {}

} // namespace gamelua
