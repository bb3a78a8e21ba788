#include "gamelua/Scores.h"

#include "gamelua/GameLua.h"

namespace gamelua {

Scores::Scores(GameLua&) {}

void Scores::publish(lua::LuaObject&) {}

} // namespace gamelua
