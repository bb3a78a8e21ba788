#include "gamelua/DatesInput.h"

#include "gamelua/GameLua.h"

namespace gamelua {

DatesInput::DatesInput(GameLua&) {}

void DatesInput::publish(lua::LuaObject&) {}

} // namespace gamelua
