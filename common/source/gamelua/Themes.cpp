#include "gamelua/Themes.h"

#include "gamelua/GameLua.h"

namespace gamelua {

Themes::Themes(GameLua&) {}

void Themes::publish(lua::LuaObject&) {}

} // namespace gamelua
