#include "gamelua/Objects.h"

#include "gamelua/GameLua.h"

namespace gamelua {

Objects::Objects(GameLua&) {}

void Objects::publish(lua::LuaObject&) {}

void Objects::removeObject(const std::string&) {}

} // namespace gamelua
