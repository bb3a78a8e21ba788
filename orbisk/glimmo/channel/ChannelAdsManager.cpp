/*
 * Decides whether an ad is skipped and for what reason, and passes ad calls on to an ad service
 * built from the identity session. Without a session there is no service: the calls then do
 * nothing and show answers false. State changes come back from the service through
 * onAdStateChanged, which tells the listener about hidden ads alone.
 */
#include "glimmo/channel/ChannelAdsManager.h"

#include "veltra/ads/Ads.h"

namespace nbx::ads {

// The channel's own ad service, apart from the game's.
class Internal : public Ads {
public:
    using Ads::Ads;
};

} // namespace nbx::ads

namespace glimmotv {

const char* const AD_SKIP_FIRST_TIME_USE = "FirstTimeUse";
const char* const AD_SKIP_VIDEO_NO_ADS = "VideoNoAds";
const char* const AD_SKIP_ADS_RATIO = "AdsRatio";

// The checks run in a fixed order and the first that applies decides. With videosBeforeAd at 2 and
// nothing watched yet, the first call skips for FirstTimeUse, the second returns false because
// firstTimeSkipped is set, and the third skips for AdsRatio. A false result leaves the earlier
// reason in place, so read reason only after true.
bool decideAdSkip(AdDecision& decision, int videosBeforeAd, bool hasWatchedVideos, bool videoNoAds) {
    // Leaves the first-time flags untouched, so the free first skip is still there for a later
    // video.
    if (videoNoAds) {
        decision.reason = AD_SKIP_VIDEO_NO_ADS;
        return true;
    }
    // A video counts as watched only once it played to its end: one left early earns no second free one.
    if (!hasWatchedVideos && !decision.firstTimeUsed) {
        decision.reason = AD_SKIP_FIRST_TIME_USE;
        decision.firstTimeSkipped = true;
        decision.firstTimeUsed = true;
        return true;
    }
    // Cleared on use: the free skip is followed by one call that answers false whatever the ratio
    // says.
    if (decision.firstTimeSkipped) {
        decision.firstTimeSkipped = false;
        return false;
    }
    if (videosBeforeAd <= 0) return false;
    decision.reason = AD_SKIP_ADS_RATIO;
    return true;
}

struct ChannelAdsManager::Service {
    nbx::ads::Internal ads;
};

ChannelAdsManager::ChannelAdsManager(std::shared_ptr<nbx::IdentitySessionBase> identity,
                                     ChannelAdsManagerListener* listener)
    : m_listener(listener) {
    // Leaves m_service empty, which is why the methods below test it.
    if (!identity) return;
    m_service.reset(new Service{nbx::ads::Internal(std::move(identity))});
    m_service->ads.startSession();
    // The service is this manager's own and goes with it, so no report comes later.
    m_service->ads.setStateChangedCallback(
        [this](const std::string& placement, nbx::Ads::State state) { onAdStateChanged(placement, state); });
}

ChannelAdsManager::~ChannelAdsManager() = default;

void ChannelAdsManager::addPlacement(const std::string& placement) {
    if (m_service) m_service->ads.addPlacement(placement);
}

// False can mean either that there is no service or that the service did not show the ad.
bool ChannelAdsManager::show(const std::string& placement) {
    return m_service && m_service->ads.show(placement);
}

void ChannelAdsManager::setPlacementCustomParameters(const std::string& placement,
                                                     const std::map<std::string, std::string>& params) {
    if (m_service) m_service->ads.setPlacementCustomParameters(placement, params);
}

void ChannelAdsManager::setTrackingParameters(const std::string& placement,
                                              const std::map<std::string, std::string>& params) {
    if (m_service) m_service->ads.setTrackingParameters(placement, params);
}

void ChannelAdsManager::refresh(const std::string& placement) {
    if (m_service) m_service->ads.refresh(placement);
}

void ChannelAdsManager::onAdStateChanged(const std::string& placement, int state) {
    if (state == nbx::Ads::HIDDEN && m_listener) m_listener->onAdHidden(placement);
}

} // namespace glimmotv
