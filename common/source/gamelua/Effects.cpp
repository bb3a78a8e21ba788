#include "gamelua/Effects.h"

#include "gamelua/GameLua.h"

namespace gamelua {

Effects::Effects(GameLua&) {}

void Effects::publish(lua::LuaObject&) {}

} // namespace gamelua
