#pragma once

#include "gamelua/VeltraCloudManager.h"
#include "lang/Ptr.h"
#include "pf/RemoteNotificationsListener.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace nbx {
class IdentitySessionBase;
class PushNotifications;
} // namespace nbx
namespace pf {
class RemoteNotifications;
}

namespace cloud {

// The "remoteNotifications" service: registers the device's push token with the cloud push service
// once the identity is logged in (or withdraws it, as the player's setting says), and hands every push
// notification to the other services as VeltraCloudManager::EVENT_REMOTE_NOTIFICATION_RECEIVED in the
// next frame. Main thread only.
class RemoteNotificationsService : public gamelua::RemoteNotificationsService,
                                   public pf::RemoteNotificationsListener {
public:
    static constexpr const char* TAG = "RemoteNotificationsService";

    // Joins the platform's notifications, which tell it at once the last token and payload they had.
    RemoteNotificationsService(gamelua::VeltraCloudManager* manager, gamelua::GameLua* game);
    // Leaves the platform's notifications; requests still running report to nobody.
    ~RemoteNotificationsService() override;
    RemoteNotificationsService(const RemoteNotificationsService&) = delete;
    RemoteNotificationsService& operator=(const RemoteNotificationsService&) = delete;

    void onNotificationReceived(const std::string& payload) override;
    // Only the first token is kept.
    void onTokenReceived(const std::string& token) override;

    void initialize() override {}
    void activate(bool) override {}
    std::string getName() override { return "remoteNotifications"; }
    // The identity is logged in and the platform has push notifications.
    bool isAvailable() override;
    // The registration pass: once the identity is logged in, the setting is applied once.
    void update(float dt) override;

    // The next pass applies the setting again.
    void resetRegistration() override { registrationHandled = false; }
    // One register or unregister request; nothing without an identity or a token. Failures are logged.
    void registerForNotificationService(bool registering,
                                        const std::shared_ptr<nbx::IdentitySessionBase>& identity);
    // Registers unless gamelua.settings.remoteNotificationsEnabled is false.
    bool readNotificationSetting() const;

    const std::string& getDeviceToken() const { return deviceToken; }
    bool isRegistrationHandled() const { return registrationHandled; }

private:
    void release(uint64_t request);

    lang::Ptr<pf::RemoteNotifications> notifications;
    gamelua::VeltraCloudManager* manager;
    gamelua::GameLua* game;
    std::string deviceToken;
    bool registrationHandled = false;
    // Each push client is kept until its answer: its callbacks are dropped once it goes.
    std::map<uint64_t, std::shared_ptr<nbx::PushNotifications>> clients;
    uint64_t requests = 0;
};

} // namespace cloud
