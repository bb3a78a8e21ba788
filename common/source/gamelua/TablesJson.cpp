#include "gamelua/TablesJson.h"

#include "gamelua/GameLua.h"

namespace gamelua {

TablesJson::TablesJson(GameLua&) {}

void TablesJson::publish(lua::LuaObject&) {}

} // namespace gamelua
