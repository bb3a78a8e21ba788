#pragma once

#include "lang/Object.h"

#include <map>
#include <memory>
#include <string>

namespace nbx {
class IdentitySessionBase;
}

namespace glimmotv {

// Told when an ad of one of the channel's placements is over.
class ChannelAdsManagerListener {
public:
    virtual ~ChannelAdsManagerListener() = default;

    virtual void onAdHidden(const std::string& placement) = 0;
};

// Why the ad before a video was skipped, as the channel's analytics report it.
extern const char* const AD_SKIP_FIRST_TIME_USE;
extern const char* const AD_SKIP_VIDEO_NO_ADS;
extern const char* const AD_SKIP_ADS_RATIO;

// The preroll decision's state, kept by the channel view across its videos.
struct AdDecision {
    // The first-use skip was given and its ad is still owed.
    bool firstTimeSkipped = false;
    // The first-use skip was given: a user who has still watched nothing gets no second one.
    bool firstTimeUsed = false;
    // The reason of the last skip.
    std::string reason;

    std::string getReason() const { return reason; }
};

// True when the ad before this video is skipped. A user who never watched a video gets exactly one
// video without an ad, and the next one with an ad whatever the countdown says.
bool decideAdSkip(AdDecision& decision, int videosBeforeAd, bool hasWatchedVideos, bool videoNoAds);

// The channel's own ad placements, prerolls and midrolls, in an ad service of their own. Without an
// identity there is no ad service: nothing is shown and every operation does nothing. Main thread only.
class ChannelAdsManager : public lang::Object {
public:
    // The listener is not owned and may be null.
    ChannelAdsManager(std::shared_ptr<nbx::IdentitySessionBase> identity, ChannelAdsManagerListener* listener);
    ~ChannelAdsManager() override;
    ChannelAdsManager(const ChannelAdsManager&) = delete;
    ChannelAdsManager& operator=(const ChannelAdsManager&) = delete;

    virtual void addPlacement(const std::string& placement);
    // True when an ad is shown now.
    virtual bool show(const std::string& placement);
    virtual void setPlacementCustomParameters(const std::string& placement,
                                              const std::map<std::string, std::string>& params);
    virtual void setTrackingParameters(const std::string& placement,
                                       const std::map<std::string, std::string>& params);
    virtual void refresh(const std::string& placement);

    // The ad service's report of a placement's state; only the end of an ad reaches the listener.
    void onAdStateChanged(const std::string& placement, int state);

protected:
    ChannelAdsManagerListener* getListener() const { return m_listener; }

private:
    struct Service;
    std::unique_ptr<Service> m_service;
    ChannelAdsManagerListener* m_listener;
};

} // namespace glimmotv
