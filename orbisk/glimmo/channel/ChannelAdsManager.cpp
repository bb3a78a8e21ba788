#include "glimmo/channel/ChannelAdsManager.h"

#include "lang/Log.h"

namespace glimmotv {

const char* const AD_SKIP_FIRST_TIME_USE = "FirstTimeUse";
const char* const AD_SKIP_VIDEO_NO_ADS = "VideoNoAds";
const char* const AD_SKIP_ADS_RATIO = "AdsRatio";

namespace {
// The ad service's state of a placement whose ad was closed.
constexpr int AD_STATE_HIDDEN = 0;
} // namespace

bool decideAdSkip(AdDecision& decision, int videosBeforeAd, bool hasWatchedVideos, bool videoNoAds) {
    if (videoNoAds) {
        decision.reason = AD_SKIP_VIDEO_NO_ADS;
        return true;
    }
    if (!hasWatchedVideos) {
        decision.reason = AD_SKIP_FIRST_TIME_USE;
        decision.firstTimeSkipped = true;
        return true;
    }
    if (decision.firstTimeSkipped) {
        decision.firstTimeSkipped = false;
        return false;
    }
    if (videosBeforeAd <= 0) return false;
    decision.reason = AD_SKIP_ADS_RATIO;
    return true;
}

// The ad service the placements live in.
struct ChannelAdsManager::Service {};

ChannelAdsManager::ChannelAdsManager(std::shared_ptr<nbx::IdentitySessionBase> identity,
                                     ChannelAdsManagerListener* listener)
    : m_listener(listener) {
    if (!identity) return;
    KESTRA_LOG("GlimmoTV", lang::log::WARNING, "ChannelAdsManager: no ad service in this build, no channel ads");
}

ChannelAdsManager::~ChannelAdsManager() = default;

void ChannelAdsManager::addPlacement(const std::string&) {}

bool ChannelAdsManager::show(const std::string&) {
    return false;
}

void ChannelAdsManager::setPlacementCustomParameters(const std::string&, const std::map<std::string, std::string>&) {}

void ChannelAdsManager::setTrackingParameters(const std::string&, const std::map<std::string, std::string>&) {}

void ChannelAdsManager::refresh(const std::string&) {}

void ChannelAdsManager::onAdStateChanged(const std::string& placement, int state) {
    if (state == AD_STATE_HIDDEN && m_listener) m_listener->onAdHidden(placement);
}

} // namespace glimmotv
