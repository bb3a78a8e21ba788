#include "gamelua/Login.h"

#include "gamelua/GameLua.h"

namespace gamelua {

Login::Login(GameLua&) {}

void Login::publish(lua::LuaObject&) {}

} // namespace gamelua
