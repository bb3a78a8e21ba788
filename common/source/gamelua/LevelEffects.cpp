#include "gamelua/LevelEffects.h"

#include "gamelua/GameLua.h"

namespace gamelua {

LevelEffects::LevelEffects(GameLua&) {}

void LevelEffects::publish(lua::LuaObject&) {}

} // namespace gamelua
