#include "gamelua/Notifications.h"

#include "gamelua/GameLua.h"

namespace gamelua {

Notifications::Notifications(GameLua&) {}

void Notifications::publish(lua::LuaObject&) {}

void Notifications::onLocalNotification(const std::string&) {}

} // namespace gamelua
