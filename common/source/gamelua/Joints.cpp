#include "gamelua/Joints.h"

#include "gamelua/GameLua.h"

namespace gamelua {

Joints::Joints(GameLua&) {}

void Joints::publish(lua::LuaObject&) {}

} // namespace gamelua
