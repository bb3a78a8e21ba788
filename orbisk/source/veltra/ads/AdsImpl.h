#pragma once

#include "lang/Ptr.h"
#include "lang/event/Link.h"
#include "veltra/ads/Ad.h"
#include "veltra/ads/Ads.h"
#include "veltra/ads/Config.h"
#include "veltra/ads/EmbeddedBrowser.h"
#include "veltra/ads/TrackingEventSender.h"
#include "veltra/ads/View.h"
#include "veltra/core/ContentCache.h"
#include "veltra/core/ServiceImplBase.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nbx {

// The ad service behind the facade. Its records, views, timers and callbacks live on the main
// thread; fetches and the ads service's tracking calls run one after another on its worker.
class Ads::Impl : public ads::ViewListener, public ServiceImplBase {
public:
    using Ad = ads::Ad;
    using View = ads::View;

    explicit Impl(std::shared_ptr<IdentitySessionBase> identity);
    ~Impl() override;

    void onAdStateChanged(View* view, int state) override;
    void onAdSizeChanged(View* view, int width, int height) override;
    void onAdClicked(View* view, const std::string& linkId) override;
    void onVideoClicked(View* view, int percentComplete, const std::string& linkId) override;
    void onAdImpression(View* view, const std::string& adId) override;
    void onVideoEnded(View* view, int percentComplete, const std::string& adId) override;
    void onTrackingUrl(View* view, const std::string& url) override;
    void onUrlOpenRequest(View* view, const std::string& url, bool embeddable) override;

    void onShutdown() override;
    // Deletes the service on the main thread at the next update.
    void deleteSelf() override;

    // An empty callback or no rectangle: the plain form.
    struct Rectangle {
        float x, y, width, height;
    };
    void addPlacement(const std::string& name, ContentCallback contentCallback, const Rectangle* rectangle);
    void startSession();
    bool show(const std::string& name);
    void hide(const std::string& name);
    void refresh(const std::string& name);
    void handleClick(const std::string& name);
    void trackEvent(const std::string& name, TrackingEvent event, const std::string& data);
    void setTrackingParameters(const std::string& name, const Values& values);

    ads::Config config;
    std::map<std::string, Ad> placements;
    StateChangedCallback stateChangedCallback;
    SizeChangedCallback sizeChangedCallback;
    std::vector<UrlHandler> urlHandlers;
    RewardResultCallback rewardResultCallback;
    // The in-app browser while one is open.
    lang::Ptr<ads::EmbeddedBrowser> browser;

private:
    // The placement whose view is view: its name, or null.
    const std::string* nameOf(const View* view) const;
    Ad* find(const std::string& name);

    void createAd(const std::string& name);
    void fetchAd(Ad& ad);
    void fetchIfDue(const std::string& name);
    void onRequesterStateChanged(const std::string& name, ads::AdRequester::State state,
                                 const ads::AdRequester::Reply& params);
    void onAdLoaded(const std::string& name, Ad& ad);
    void onRequesterFailed(const std::string& name, Ad& ad);
    void onViewEnded(const std::string& name, Ad& ad, int state);
    // Reports a new state to the game, only when it changed.
    void setState(const std::string& name, Ad& ad, State state);
    ContentCache* getContentCache();

    // Display and pacing.
    bool canShow(const std::string& name, Ad& ad);
    bool present(const std::string& name, Ad& ad);
    bool scheduleDisplayTimer(const std::string& name, Ad& ad);
    void onDisplayTick(const std::string& name, int displaySeconds, int intervalSeconds);
    void hideAd(Ad& ad);

    // Tracking, rewards and links.
    // Queues the call on the worker; it keeps the requester alive.
    void postTracking(Ad& ad, std::function<void(ads::AdRequester&)> call);
    void trackAddresses(const std::vector<std::string>& addresses);
    void reportReward(const std::string& name, RewardResult result, const std::string& voucherId);
    void releaseHeldImpression(const std::string& name, Ad& ad);
    void onTrackingEventSent(const std::string& name, const std::string& path, bool success,
                             const std::string& voucherId, int unseenAds);
    void parse3rdPartyTrackingLinks(Ad& ad);
    void handleUrl(const std::string& name, const std::string& link, bool embeddable);
    bool callUrlHandlers(const std::string& name, const std::string& link);
    void openUrl(const std::string& url, bool embeddable);
    // A placement whose content the game renders, else null with the operation's log line.
    Ad* renderedPlacement(const std::string& name, const char* operation);
    // Starts the refresh timer from the reply's "nextAvailableSeconds", once per ad.
    void armRefresh(Ad& ad);

    int64_t lastHiddenTime = -1;
    int64_t suspendTime = -1;
    lang::Ptr<lang::event::Link> suspendLink;
    lang::Ptr<lang::event::Link> resumeLink;
    lang::Ptr<ContentCache> contentCache;
    lang::Ptr<ads::TrackingEventSender> trackingEventSender;
    // Held weakly by what may call back after the service has gone (a browser still on screen).
    std::shared_ptr<int> lifeToken = std::make_shared<int>(0);
};

} // namespace nbx
