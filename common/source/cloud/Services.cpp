#include "cloud/Services.h"

#include "cloud/AppTrackService.h"
#include "cloud/Assets/InstalledSegments.h"
#include "AdNetA/AdNetASdk.h"
#include "AdNetB/AdNetBSdk.h"
#include "AdNetC/AdNetCSdk.h"
#include "AdNetD/AdNetDSdk.h"
#include "comscore/ComScoreSdk.h"

namespace cloud {

void installServices(const framework::BundleSettings& settings) {
    nbx::adapters::ComScoreSdk::registerAdapter();
    // The ad networks whose replies the SDK ad view can show.
    nbx::adapters::AdNetASdk::registerAdapter();
    nbx::adapters::AdNetBSdk::registerAdapter();
    nbx::adapters::AdNetCSdk::registerAdapter();
    nbx::adapters::AdNetDSdk::registerAdapter();
    // Scanned at the first lookup, once the game's data key is in place.
    CloudAssets::SegmentedFileSystem::instance().setBacking(std::make_shared<CloudAssets::InstalledSegments>());
    const TrackingSettings tracking = TrackingSettings::read(settings);
    using Context = gamelua::CloudServiceContext;
    // In the order the manager makes and registers them.
    gamelua::VeltraCloudManager::installServiceMakers({
        [tracking](const Context& c) { return std::make_shared<AppTrackService>(c.manager, c.game, tracking); },
    });
}

} // namespace cloud
