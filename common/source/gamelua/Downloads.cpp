#include "gamelua/Downloads.h"

#include "gamelua/GameLua.h"

namespace gamelua {

Downloads::Downloads(GameLua&) {}

void Downloads::publish(lua::LuaObject&) {}

} // namespace gamelua
