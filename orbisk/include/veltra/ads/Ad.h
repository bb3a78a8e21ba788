#pragma once

#include "lang/Ptr.h"
#include "lang/event/Link.h"
#include "veltra/ads/AdRequester.h"
#include "veltra/ads/Ads.h"
#include "veltra/ads/View.h"
#include "veltra/core/Timer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace nbx::ads {

// What the ad service keeps of one placement. Main thread only.
struct Ad {
    // The current ad's reply, replaced at every report of the requester.
    std::map<std::string, std::string> params;
    lang::Ptr<AdRequester> requester;
    lang::Ptr<View> view;
    lang::Ptr<lang::event::Link> stateLink;
    lang::Ptr<lang::event::Link> trackingLink;
    Timer refreshTimer;
    Timer displayTimer;
    // Screen pixels; all 0 for a placement added without a rectangle.
    int x = 0, y = 0, width = 0, height = 0;
    Ads::ContentCallback contentCallback;
    // The current ad has started its refresh cycle, or a replacement or refresh was forced.
    bool refreshArmed = false;
    // A fetch is due and waits for the view to stop showing.
    bool refreshDue = false;
    bool rotating = false;
    // A show waits for its ad; for rotating banners, every new ad is shown when ready.
    bool showPending = false;
    bool usePassback = false;
    // The previous ad ended hidden rather than failed.
    bool lastAdSeen = false;
    // Closings the ad allows before a replacement is fetched (0: no limit), and those left.
    int configCounter = 0;
    int displaysLeft = 0;
    int unseenAds = 0;
    int64_t loadTime = 0;
    // A rewardable ad's impression call, held back until the ad closes.
    std::function<void()> heldImpression;
    // The next tracking answer (other than a link's) is the reward's confirmation.
    bool rewardPending = false;
    Ads::State state = Ads::FAILED;
    std::vector<std::string> impressionLinks;
    std::vector<std::string> clickLinks;
};

} // namespace nbx::ads
