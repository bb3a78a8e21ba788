#include "gamelua/Forces.h"

#include "gamelua/GameLua.h"

namespace gamelua {

Forces::Forces(GameLua&) {}

void Forces::publish(lua::LuaObject&) {}

} // namespace gamelua
