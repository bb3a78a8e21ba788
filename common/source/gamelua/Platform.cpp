#include "gamelua/Platform.h"

#include "gamelua/GameLua.h"

namespace gamelua {

Platform::Platform(GameLua&) {}

void Platform::publish(lua::LuaObject&) {}

} // namespace gamelua
