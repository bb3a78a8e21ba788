#pragma once

#include "gamelua/VeltraCloudManager.h"

#include <memory>
#include <string>

namespace framework {
class BundleSettings;
}
namespace nbx {
class AppTrack;
}

namespace cloud {

// The install-attribution partner, settings of the application's configuration: its name, key (32
// hexadecimal digits) and app id (8 decimal digits), and the fallback ids its adapter uses when the
// given ones are empty.
struct TrackingSettings {
    std::string partnerName;
    std::string partnerKey;
    std::string partnerAppId;
    std::string fallbackCustomerId;
    std::string fallbackPublisherSecret;

    // From KESTRA_TRACKING_PARTNER, KESTRA_TRACKING_PARTNER_KEY, KESTRA_TRACKING_PARTNER_APP_ID,
    // KESTRA_TRACKING_FALLBACK_CUSTOMER_ID and KESTRA_TRACKING_FALLBACK_SECRET; an absent one is empty.
    static TrackingSettings read(const framework::BundleSettings& settings);
    // The names of the partner settings that are empty or malformed, joined by ", "; empty when all hold.
    std::string faults() const;
};

// The "AppTrack" service: once the identity has logged in, the library's app tracking for the partner.
class AppTrackService : public gamelua::IVeltraCloudService {
public:
    AppTrackService(gamelua::VeltraCloudManager* manager, gamelua::GameLua* game, TrackingSettings settings);
    ~AppTrackService() override;

    void initialize() override;
    void activate(bool) override {}
    std::string getName() override { return "AppTrack"; }

    // Null before initialize, and after it when the partner settings are not usable.
    const std::shared_ptr<nbx::AppTrack>& getAppTrack() const { return appTrack; }

private:
    std::shared_ptr<nbx::AppTrack> appTrack;
    gamelua::GameLua* game;
    gamelua::VeltraCloudManager* manager;
    TrackingSettings settings;
};

} // namespace cloud
