#include "gamelua/PhysicsEffects.h"

#include "gamelua/GameLua.h"

namespace gamelua {

PhysicsEffects::PhysicsEffects(GameLua&) {}

void PhysicsEffects::publish(lua::LuaObject&) {}

} // namespace gamelua
