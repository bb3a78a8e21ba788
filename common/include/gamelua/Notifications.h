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

    // The frame's turn of the local notifications: those due are shown, opened ones reported.
    void update();

    // A local notification the player opened (or that fell due while the game was in front).
    void onLocalNotification(const std::string& eventName);
    // The scripts' answer for the payment glue; a missing function or a non-boolean result throws.
    bool isInPaymentState();
    // A new server date: the cloud services first, then the scripts' dateUpdated().
    void onDateUpdated();

    void setNotificationsEnabled(bool enabled);
    void refreshVeltraCloudManager() {}
    bool addNotificationAfter(std::string eventName, float seconds, std::string text);
    bool removeNotification(std::string eventName);
    void removeAllNotifications();
    void setNotificationCallback(std::string name) { notificationCallback = std::move(name); }

private:
    GameLua& game;
    // The gamelua function told of opened notifications; empty for none.
    std::string& notificationCallback;
};

} // namespace gamelua
