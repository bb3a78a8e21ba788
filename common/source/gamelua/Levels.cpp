#include "gamelua/Levels.h"

#include "gamelua/GameLua.h"

namespace gamelua {

Levels::Levels(GameLua&) {}

void Levels::publish(lua::LuaObject&) {}

} // namespace gamelua
