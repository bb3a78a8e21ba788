/*
 * Receives push tokens and remote notifications from the platform and registers the device with
 * the nbx push service, or unregisters it, as the game settings ask. A new token clears
 * registrationHandled; the next update that finds the cloud configuration ready then makes one
 * request and sets the flag again. Clients of running requests are held in a map until their
 * callback releases them. Incoming notifications are passed on as queued events, independently of
 * registration.
 */
#include "cloud/RemoteNotifications/RemoteNotificationsService.h"

#include "gamelua/GameLua.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "pf/RemoteNotifications.h"
#include "veltra/core/Exception.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/push/PushNotifications.h"

namespace cloud {

RemoteNotificationsService::RemoteNotificationsService(gamelua::VeltraCloudManager* manager,
                                                       gamelua::GameLua* game)
    : notifications(new pf::RemoteNotifications()), manager(manager), game(game) {
    notifications->addListener(this);
}

// Takes this object off the listener list, so no token or notification is sent to it after its
// destruction.
RemoteNotificationsService::~RemoteNotificationsService() {
    pf::removeRemoteNotificationListener(this);
}

void RemoteNotificationsService::onNotificationReceived(const std::string& payload) {
    const std::string serviceId = nbx::PushNotifications::serviceIdFromRemoteNotification(payload);
    // Taken now, because the event is handled later from the queue, when the game may have changed
    // state. Without a game it is false.
    const bool active = game && game->active;
    lang::event::EventProcessor::getDefault()->enqueue(
        0, 0.0f, gamelua::VeltraCloudManager::EVENT_REMOTE_NOTIFICATION_RECEIVED, serviceId, payload, active);
}

void RemoteNotificationsService::onTokenReceived(const std::string& token) {
    // The first token that is not empty is kept: if A arrives and then B, A stays and no new
    // registration is requested.
    if (!deviceToken.empty() || token.empty()) return;
    deviceToken = token;
    registrationHandled = false;
}

bool RemoteNotificationsService::isAvailable() {
    try {
        return gamelua::VeltraCloudManager::getCloudConfiguration()->isReady() &&
               pf::RemoteNotifications::isSupported();
    } catch (const lang::Exception&) {
        return false;
    }
}

void RemoteNotificationsService::update(float) {
    if (registrationHandled || !pf::RemoteNotifications::isSupported()) return;
    std::shared_ptr<gamelua::CloudConfiguration> configuration;
    try {
        configuration = gamelua::VeltraCloudManager::getCloudConfiguration();
    } catch (const lang::Exception&) {
        // The flag stays unset here and when the configuration is not ready, so the next update
        // tries again.
        return;
    }
    if (!configuration->isReady()) return;
    registerForNotificationService(readNotificationSetting(), configuration->getIdentitySession());
    // Also without a token: its arrival asks for the next pass.
    registrationHandled = true;
}

// Notifications count as wanted unless the settings hold a boolean false. A missing game, table or
// field gives true, and so does a value of another type, such as the string "false".
bool RemoteNotificationsService::readNotificationSetting() const {
    if (!game || game->getType("settings") != LUA_TTABLE) return true;
    const lua::LuaTable settings = game->getTable("settings");
    return settings.getType("remoteNotificationsEnabled") != LUA_TBOOLEAN ||
           settings.get<bool>("remoteNotificationsEnabled");
}

void RemoteNotificationsService::registerForNotificationService(
    bool registering, const std::shared_ptr<nbx::IdentitySessionBase>& identity) {
    if (!identity || deviceToken.empty()) return;
    try {
        const auto client = std::make_shared<nbx::PushNotifications>(identity, deviceToken);
        const uint64_t request = ++requests;
        // Stored under its number before the request is sent, so a callback that runs at once
        // already finds the entry to release.
        clients[request] = client;
        // Runs only while the client lives, which this service holds until then.
        const auto succeeded = [this, request] { release(request); };
        // The direction is captured as well, so the message can tell a failed registration from a
        // failed unregistration.
        const auto failed = [this, request, registering](int code, const std::string& message) {
            KESTRA_LOG(
                TAG, lang::log::ERROR,
                registering
                    ? "Registering to push notifications failed with error code: %d and message: %s"
                    : "Unregistering from push notifications failed with error code: %d and message: %s",
                code, message.c_str());
            release(request);
        };
        if (registering)
            client->registerDevice(succeeded, failed);
        else
            client->unregisterDevice(succeeded, failed);
    } catch (const nbx::Exception& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Can't registerDevice to Remote Notificaiton Service: %s",
                   e.what());
    } catch (...) {
        KESTRA_LOG(TAG, lang::log::ERROR,
                   "Can't registerDevice to Remote Notificaiton Service. Unknown exception");
    }
}

void RemoteNotificationsService::release(uint64_t request) {
    gamelua::releaseFinished(clients, request);
}

} // namespace cloud
