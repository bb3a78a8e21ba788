/*
 * Turns what views and renderers report into tracking calls, reward results and opened links. A
 * report is matched to its placement, its id is taken from the view or else the reply, and the
 * call to the ads service is posted as a task, while third-party addresses go to the tracking
 * sender. A reward is told in two steps: the result first, then the service's answer in
 * onTrackingEventSent(), joined by the placement's rewardPending flag. Links go through
 * handleUrl(), which tries the game's handlers before a browser.
 */
#include "AdsImpl.h"

#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "pf/Launcher.h"
#include "veltra/ads/AdLinks.h"
#include "veltra/ads/ReplyValues.h"

// What the service does with impressions, clicks, video ends, rewards and links.

namespace nbx {

using ads::AdRequester;

namespace {

const char* const TAG = "Ads/Manager";
// A rewarded video counts as seen from this percentage on, unless the reply names another.
const int DEFAULT_REWARD_THRESHOLD = 96;

// The id a view gave, else the reply's.
std::string idOr(const std::string& given, const ads::Ad& ad, const char* key) {
    return given.empty() ? ads::replyValue(ad.params, key) : given;
}

bool isRewardable(const ads::Ad& ad) {
    return ads::replyValue(ad.params, "rewardable") == "true";
}

} // namespace

// The task takes its own copy of the requester pointer and nothing else of the Ad, so it can run
// after the placement has changed or gone.
void Ads::Impl::postTracking(Ad& ad, std::function<void(AdRequester&)> call) {
    postTask([requester = ad.requester, call = std::move(call)] { call(*requester); });
}

void Ads::Impl::trackAddresses(const std::vector<std::string>& addresses) {
    for (const std::string& address : addresses)
        trackingEventSender->track3rdParty(address);
}

void Ads::Impl::reportReward(const std::string& name, RewardResult result, const std::string& voucherId) {
    // A copy: the callback may replace itself while it runs.
    const RewardResultCallback callback = rewardResultCallback;
    if (callback) callback(name, result, voucherId);
}

void Ads::Impl::onAdImpression(View* view, const std::string& adId) {
    const std::string* name = nameOf(view);
    if (shuttingDown || !name) return;
    Ad& ad = placements.at(*name);
    const std::string id = idOr(adId, ad, "adId");
    // The id and unseenAds are copied now, so a held impression later reports the values of the
    // moment the ad was shown. The third-party addresses are not held back.
    auto call = [requester = ad.requester, id, unseenAds = ad.unseenAds] { requester->trackImpression(id, unseenAds); };
    trackAddresses(ad.impressionLinks);
    // A rewardable ad's impression counts only once the ad has been closed.
    if (isRewardable(ad))
        ad.heldImpression = call;
    else
        postTask(call);
}

// Emptying the slot as the call is posted makes a second release do nothing, so one impression
// gives one reward. REWARDED goes out without a voucher; the voucher comes with the confirmation.
void Ads::Impl::releaseHeldImpression(const std::string& name, Ad& ad) {
    if (!ad.heldImpression) return;
    postTask(std::exchange(ad.heldImpression, nullptr));
    ad.rewardPending = true;
    reportReward(name, REWARDED, std::string());
}

void Ads::Impl::onAdClicked(View* view, const std::string& linkId) {
    const std::string* name = nameOf(view);
    if (shuttingDown || !name) return;
    Ad& ad = placements.at(*name);
    const std::string id = idOr(linkId, ad, "linkId");
    postTracking(ad, [id](AdRequester& requester) { requester.trackLink(id); });
    trackAddresses(ad.clickLinks);
}

// The clickLinks are not called here: parse3rdPartyTrackingLinks() does not read them for video.
void Ads::Impl::onVideoClicked(View* view, int percentComplete, const std::string& linkId) {
    const std::string* name = nameOf(view);
    if (shuttingDown || !name) return;
    Ad& ad = placements.at(*name);
    const std::string id = idOr(linkId, ad, "linkId");
    postTracking(ad, [id, percentComplete](AdRequester& requester) { requester.trackVideoLink(id, percentComplete); });
}

void Ads::Impl::onVideoEnded(View* view, int percentComplete, const std::string& adId) {
    const std::string* found = nameOf(view);
    if (shuttingDown || !found) return;
    // A copy, because the reward callback at the end is the game's code and may change the
    // placements while the name is still in use.
    const std::string name = *found;
    Ad& ad = placements.at(name);
    const std::string id = idOr(adId, ad, "adId");
    postTracking(ad, [id, percentComplete](AdRequester& requester) { requester.trackVideo(id, percentComplete); });
    if (!isRewardable(ad)) return;
    const std::string threshold = ads::replyValue(ad.params, "videoCompletePercentage");
    // Without a threshold in the reply, 96 is rewarded and 95 is not; with "80", 80 is enough.
    const int required = threshold.empty() ? DEFAULT_REWARD_THRESHOLD : ads::replyNumber(threshold);
    // A negative percentage is a video that failed, never a reward.
    const bool rewarded = percentComplete >= 0 && percentComplete >= required;
    // Set before the callback runs, and false for a lost reward, so that no confirmation follows a
    // NOT_REWARDED.
    ad.rewardPending = rewarded;
    reportReward(name, rewarded ? REWARDED : NOT_REWARDED, std::string());
}

void Ads::Impl::onTrackingEventSent(const std::string& name, const std::string& path, bool success,
                                    const std::string& voucherId, int) {
    // The answer to a click says nothing about the reward and must not use up the pending flag.
    if (shuttingDown || path == "track/link") return;
    Ad& ad = placements.at(name);
    if (!ad.rewardPending) return;
    // Cleared before the report, so one reward gets one confirmation, be it CONFIRMED or
    // CONFIRMATION_FAILED.
    ad.rewardPending = false;
    reportReward(name, success ? CONFIRMED : CONFIRMATION_FAILED, voucherId);
}

void Ads::Impl::onTrackingUrl(View*, const std::string& url) {
    if (!shuttingDown) trackingEventSender->track3rdParty(url);
}

void Ads::Impl::onUrlOpenRequest(View* view, const std::string& url, bool embeddable) {
    if (shuttingDown) return;
    const std::string* name = nameOf(view);
    // A view that belongs to no placement still gets its link opened; the handlers then see an
    // empty name.
    handleUrl(name ? *name : std::string(), url, embeddable);
}

void Ads::Impl::parse3rdPartyTrackingLinks(Ad& ad) {
    // Video ads carry their tracking in their own document.
    if (ads::replyValue(ad.params, "contentType") == "video") return;
    const auto links = ad.params.find("trackingLinks");
    if (links == ad.params.end()) return;
    const std::string error = ads::readTrackingLinks(links->second, ad.impressionLinks, ad.clickLinks);
    if (!error.empty()) KESTRA_LOG(TAG, lang::log::ERROR, "Error parsing tracking links: %s", error.c_str());
}

// A link that does not split as a game link is opened as it is. Otherwise the handlers get their
// part first, and only if none takes it is the fallback opened. The ad is hidden only when a
// handler took the link, since the game then needs the display.
void Ads::Impl::handleUrl(const std::string& name, const std::string& link, bool embeddable) {
    const std::optional<ads::GameLink> gameLink = ads::splitGameLink(link);
    if (!gameLink) {
        openUrl(link, embeddable);
        return;
    }
    if (callUrlHandlers(name, gameLink->handlerLink)) {
        if (Ad* ad = find(name)) hideAd(*ad);
        return;
    }
    openUrl(gameLink->fallback, embeddable);
}

bool Ads::Impl::callUrlHandlers(const std::string& name, const std::string& link) {
    if (link.empty()) return false;
    // A copy: a handler may add handlers, or end the service, while the walk runs.
    const std::vector<UrlHandler> handlers = urlHandlers;
    // The order of registration decides: the first handler to return true ends the walk, and later
    // ones are not asked.
    for (const UrlHandler& handler : handlers)
        if (handler && handler(name, std::string(link))) return true;
    return false;
}

void Ads::Impl::openUrl(const std::string& url, bool embeddable) {
    if (url.empty()) return;
    if (embeddable && url.compare(0, 4, "http") == 0) {
        try {
            if (!browser) {
                // The weak pointer tells whether the service still lives; it is tested before
                // browser, which is a member and would be gone with it.
                browser = new ads::EmbeddedBrowser([this, alive = std::weak_ptr<int>(lifeToken)] {
                    if (alive.expired() || !browser) return;
                    // The browser is calling: it goes at the next update, the next link makes another.
                    lang::event::EventProcessor::getDefault()->enqueue(
                        0, [closed = std::exchange(browser, nullptr)] {}, 0.0f);
                });
            }
            // The second pointer keeps the browser alive if it closes during load() or present(),
            // when the callback above empties the member.
            const lang::Ptr<ads::EmbeddedBrowser> current = browser;
            current->load(url);
            current->present();
            return;
        } catch (const std::exception& e) {
            // A browser that cannot be made or used does not lose the link: control falls through
            // to the launcher, and the next link tries a new browser.
            KESTRA_LOG(TAG, lang::log::ERROR, "No in-app browser: %s", e.what());
            browser = nullptr;
        }
    }
    // The launcher opens only web and mail addresses, without a shell; what it refuses it logs.
    pf::Launcher().openURL(url);
}

// Only placements with a contentCallback pass, those whose ad the game draws and reports itself.
// The operation name serves the log alone.
ads::Ad* Ads::Impl::renderedPlacement(const std::string& name, const char* operation) {
    Ad* ad = find(name);
    if (!ad) {
        KESTRA_LOG(TAG, lang::log::ERROR, "%s() called for an unknown placement", operation);
        return nullptr;
    }
    if (!ad->contentCallback) {
        KESTRA_LOG(TAG, lang::log::ERROR, "%s() called for a placement w/o a renderer", operation);
        return nullptr;
    }
    return ad;
}

void Ads::Impl::handleClick(const std::string& name) {
    Ad* ad = renderedPlacement(name, "handleClick");
    if (!ad) return;
    const std::string link = ads::replyValue(ad->params, "link");
    if (link.empty()) return;
    // The link is opened before the click is tracked, and a handler may drop the placement
    // meanwhile. That is why trackEvent() gets the name and looks it up again instead of using ad.
    handleUrl(name, link, ads::replyValue(ad->params, "linkEmbeddable") == "true");
    trackEvent(name, CLICK, std::string());
}

void Ads::Impl::trackEvent(const std::string& name, TrackingEvent event, const std::string& data) {
    Ad* ad = renderedPlacement(name, "trackEvent");
    if (!ad) return;
    if (event == CLICK) {
        // Empty data, as handleClick() passes, falls back to the reply's linkId.
        const std::string id = idOr(data, *ad, "linkId");
        postTracking(*ad, [id](AdRequester& requester) { requester.trackLink(id); });
        trackAddresses(ad->clickLinks);
    } else if (event == IMPRESSION) {
        const std::string id = idOr(data, *ad, "adId");
        postTracking(*ad, [id, unseenAds = ad->unseenAds](AdRequester& requester) {
            requester.trackImpression(id, unseenAds);
        });
        trackAddresses(ad->impressionLinks);
        // Further impressions of the same ad are tracked too, but they do not arm the refresh a
        // second time.
        if (!ad->refreshArmed) armRefresh(*ad);
    }
}

} // namespace nbx
