#pragma once

#include "lua/LuaObject.h"

#include <string>

namespace gamelua {

class GameLua;

// Local notifications, the opened-notification callback and the cloud hooks.
class Notifications {
public:
    explicit Notifications(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    // A local notification the player opened.
    void onLocalNotification(const std::string& eventName);
};

} // namespace gamelua
