#include "cloud/Services.h"

#include "cloud/AppTrackService.h"
#include "cloud/Payment/CloudPayment.h"
#include "cloud/Assets/CloudAssetManager.h"
#include "cloud/Assets/InstalledSegments.h"
#include "AdNetA/AdNetASdk.h"
#include "AdNetB/AdNetBSdk.h"
#include "AdNetC/AdNetCSdk.h"
#include "AdNetD/AdNetDSdk.h"
#include "cloud/RemoteNotifications/RemoteNotificationsService.h"
#include "cloud/VeltraAds/VeltraAdsService.h"
#include "cloud/VeltraChannel/VeltraChannelService.h"
#include "cloud/VeltraAnalytics/AnalyticsService.h"
#include "comscore/ComScoreSdk.h"
#include "framework/BundleSettings.h"
#include "gamelua/AnalyticsServiceListener.h"
#include "gamelua/GameApp.h"
#include "gamelua/GameLua.h"

namespace cloud {

void installServices(const framework::BundleSettings& settings) {
    gamelua::CloudAddresses::read(settings).install();
    nbx::adapters::ComScoreSdk::registerAdapter();
    // The ad networks whose replies the SDK ad view can show.
    nbx::adapters::AdNetASdk::registerAdapter();
    nbx::adapters::AdNetBSdk::registerAdapter();
    nbx::adapters::AdNetCSdk::registerAdapter();
    nbx::adapters::AdNetDSdk::registerAdapter();
    // Scanned at the first lookup, once the game's data key is in place.
    CloudAssets::SegmentedFileSystem::instance().setBacking(std::make_shared<CloudAssets::InstalledSegments>());
    try {
        gamelua::AnalyticsServiceListener::setApiKey(settings.text("KESTRA_ANALYTICS_API_KEY"));
    } catch (const std::exception&) {
        // Absent: the listener says so when it is made.
    }
    const TrackingSettings tracking = TrackingSettings::read(settings);
    using Context = gamelua::CloudServiceContext;
    // In the order the manager makes and registers them.
    gamelua::VeltraCloudManager::installServiceMakers({
        [](const Context& c) { return std::make_shared<RemoteNotificationsService>(c.manager, c.game); },
        [](const Context& c) -> std::shared_ptr<gamelua::IVeltraCloudService> {
            return c.game ? std::make_shared<VeltraAdsService>(c.manager, c.game) : nullptr;
        },
        [tracking](const Context& c) { return std::make_shared<AppTrackService>(c.manager, c.game, tracking); },
        // The scripts' object needs the game; a manager without one holds no analytics service.
        [](const Context& c) -> std::shared_ptr<gamelua::IVeltraCloudService> {
            return c.game ? std::make_shared<AnalyticsService>(c.manager, c.game) : nullptr;
        },
        // Its scripts' object NativeCloudAssets needs the game too.
        [](const Context& c) -> std::shared_ptr<gamelua::IVeltraCloudService> {
            return c.game ? std::make_shared<CloudAssets::CloudAssetManager>(c.game) : nullptr;
        },
        [](const Context& c) -> std::shared_ptr<gamelua::IVeltraCloudService> {
            return VeltraChannelService::make(c);
        },
        [](const Context& c) -> std::shared_ptr<gamelua::IVeltraCloudService> {
            return c.game ? std::make_shared<CloudPayment>(c.manager, c.game) : nullptr;
        },
    });
}

} // namespace cloud
