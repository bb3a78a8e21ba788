#include "gamelua/DebugConsole.h"

#include "gamelua/GameLua.h"

namespace gamelua {

DebugConsole::DebugConsole(GameLua&) {}

void DebugConsole::publish(lua::LuaObject&) {}

} // namespace gamelua
