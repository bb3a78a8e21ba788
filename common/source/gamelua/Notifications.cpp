/*
 * Lets scripts schedule and cancel local notifications, and carries events back to them. Requests
 * pass through two on/off settings on their way to game.localNotifications; a notification that
 * fires comes back through onLocalNotification to the script function named in
 * notificationCallback. Payment state and date changes are relayed between the game and the script
 * too.
 */
#include "gamelua/Notifications.h"

#include "gamelua/Binding.h"
#include "gamelua/GameLua.h"
#include "gamelua/VeltraCloudManager.h"
#include "pf/AppSettings.h"
#include "pf/LocalNotifications.h"

namespace gamelua {

Notifications::Notifications(GameLua& game) : game(game), notificationCallback(game.notificationCallback) {}

void Notifications::publish(lua::LuaObject& table) {
    setMethod(table, "setNotificationsEnabled", this, &Notifications::setNotificationsEnabled);
    setMethod(table, "refreshVeltraCloudManager", this, &Notifications::refreshVeltraCloudManager);
    setMethod(table, "addNotificationAfter", this, &Notifications::addNotificationAfter);
    setMethod(table, "removeNotification", this, &Notifications::removeNotification);
    setMethod(table, "removeAllNotifications", this, &Notifications::removeAllNotifications);
    setMethod(table, "setNotificationCallback", this, &Notifications::setNotificationCallback);
}

// Does nothing while localNotifications is unset; adding and removing need it set.
void Notifications::update() {
    if (game.localNotifications) game.localNotifications->update();
}

bool Notifications::addNotificationAfter(std::string eventName, float seconds, std::string text) {
    // Either switch can turn notifications off, and the script then gets false. A missing key
    // here, or a notificationsEnabled below that is no boolean, counts as on.
    if (game.appSettings->hasKey("gamenotifications") && !game.appSettings->getBool("gamenotifications"))
        return false;
    const lua::LuaTable settings = game.getTable("settings");
    if (settings.getType("notificationsEnabled") == LUA_TBOOLEAN &&
        !settings.get<bool>("notificationsEnabled"))
        return false;
    // The icon and the further text mean nothing to this platform's notifications.
    return game.localNotifications->addNotificationAfter(eventName, text, "drawable/notification_icon", "",
                                                         seconds);
}

bool Notifications::removeNotification(std::string eventName) {
    return game.localNotifications->removeNotification(eventName);
}

void Notifications::removeAllNotifications() {
    game.localNotifications->removeAllNotifications();
}

// Switching off drops what is already scheduled. The registration is reset in both directions,
// provided the remote service exists.
void Notifications::setNotificationsEnabled(bool enabled) {
    if (!enabled) game.localNotifications->removeAllNotifications();
    if (auto service = VeltraCloudManager::getService<RemoteNotificationsService>().lock())
        service->resetRegistration();
}

void Notifications::onLocalNotification(const std::string& eventName) {
    // The event is reported to analytics only if the notification fired while the game was not
    // active.
    if (!game.active) {
        lua::LuaTable parameters(game.state);
        parameters.set("type", eventName);
        parameters.set("textString", "");
        game.notifyEventManager("EID_ANALYTICS_PUSH_NOTIFICATION_WORKED", parameters);
    }
    // A copy: the callback may name another one.
    const std::string callback = notificationCallback;
    // With no callback name set, the script is not called.
    if (!callback.empty()) game.callFunction(callback.c_str(), eventName);
}

bool Notifications::isInPaymentState() {
    // The raw lookup ignores metatables, and a field that is no function fails at expectType
    // before the call. Nothing here pops the table or the result by hand; that is left to guard.
    lua_State* L = game.state->getState();
    lua::StackGuard guard(L);
    game.push();
    lua_pushliteral(L, "isInPaymentState");
    lua_rawget(L, -2);
    game.state->expectType(-1, LUA_TFUNCTION);
    game.state->call(0, 1);
    return game.state->toBoolean(-1);
}

void Notifications::onDateUpdated() {
    // The cloud manager, if there is one, hears of the new date before the script does.
    if (game.cloudManager) game.cloudManager->onDateUpdated();
    game.callFunction("dateUpdated");
}

} // namespace gamelua
