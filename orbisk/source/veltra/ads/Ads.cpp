/*
 * Runs the ad placements: each has a record with a requester, a view and timers, and the facade
 * forwards to the object that holds them. A fetch is posted to the worker, its state event comes
 * back to onRequesterStateChanged, and a loaded reply is given to a new or reused view. The view
 * reports through onAdStateChanged, and when it is hidden or fails, onViewEnded decides whether
 * the next fetch starts now or by timer. Two flags steer this: refreshDue says that a fetch is
 * wanted, refreshArmed that the present view may be given up for it.
 */
#include "AdsImpl.h"

#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "veltra/ads/AdRequester.h"
#include "veltra/ads/Clock.h"
#include "veltra/ads/ConversionTracker.h"
#include "veltra/ads/RendererView.h"
#include "veltra/ads/ReplyValues.h"
#include "veltra/ads/ViewFactory.h"
#include "veltra/core/Lifecycle.h"

#include <algorithm>

namespace nbx {

using ads::AdRequester;

namespace {

// Seconds before a failed fetch is tried again when the reply names no time.
const int DEFAULT_RETRY_SECONDS = 60;
// A suspension longer than this starts a new session.
const int64_t SESSION_RESTART_MILLIS = 600000;
// A session start fetches again ads loaded longer ago than this.
const int64_t STALE_AD_MILLIS = 3600000;
const uint64_t CONTENT_CACHE_BUDGET = 10485760;

lang::event::EventProcessor& processor() {
    return *lang::event::EventProcessor::getDefault();
}

} // namespace

// --- The facade: every operation forwards, on the main thread.

Ads::Ads(std::shared_ptr<IdentitySessionBase> identity) : m_impl(new Impl(std::move(identity))) {}

Ads::~Ads() {
    m_impl->deleteLater();
    // The install report's worker ends with the service (its request fails at once when the program
    // ends), not in the exit handlers after what it uses has gone.
    ads::ConversionTracker::reset();
}

void Ads::addPlacement(const std::string& name) {
    m_impl->addPlacement(name, nullptr, nullptr);
}

void Ads::addPlacement(const std::string& name, ContentCallback contentCallback) {
    m_impl->addPlacement(name, std::move(contentCallback), nullptr);
}

// The numbers are fractions of the screen, turned into pixels by Impl::addPlacement before the
// local rectangle goes out of scope.
void Ads::addPlacement(const std::string& name, float x, float y, float width, float height) {
    const Impl::Rectangle rectangle{x, y, width, height};
    m_impl->addPlacement(name, nullptr, &rectangle);
}

void Ads::startSession() {
    m_impl->startSession();
}

bool Ads::show(const std::string& name) {
    return m_impl->show(name);
}

void Ads::hide(const std::string& name) {
    m_impl->hide(name);
}

void Ads::setStateChangedCallback(StateChangedCallback callback) {
    m_impl->stateChangedCallback = std::move(callback);
}

void Ads::setSizeChangedCallback(SizeChangedCallback callback) {
    m_impl->sizeChangedCallback = std::move(callback);
}

void Ads::addUrlHandler(UrlHandler handler) {
    m_impl->urlHandlers.push_back(std::move(handler));
}

void Ads::setRewardResultCallback(RewardResultCallback callback) {
    m_impl->rewardResultCallback = std::move(callback);
}

// An empty map is ignored, so the earlier values stay in force.
void Ads::setCustomParameters(const Values& values) {
    if (!values.empty()) m_impl->config.setCustomParameters(values);
}

void Ads::setPlacementCustomParameters(const std::string& name, const Values& values) {
    if (!name.empty()) m_impl->config.setPlacementCustomParameters(name, values);
}

void Ads::handleClick(const std::string& name) {
    m_impl->handleClick(name);
}

void Ads::trackEvent(const std::string& name, TrackingEvent event) {
    m_impl->trackEvent(name, event, std::string());
}

void Ads::trackEvent(const std::string& name, TrackingEvent event, const std::string& data) {
    m_impl->trackEvent(name, event, data);
}

void Ads::setTrackingParameters(const std::string& name, const Values& values) {
    m_impl->setTrackingParameters(name, values);
}

void Ads::refresh(const std::string& name) {
    m_impl->refresh(name);
}

// --- The service.

Ads::Impl::Impl(std::shared_ptr<IdentitySessionBase> identity)
    : config(std::move(identity), ads::monotonicMillis), trackingEventSender(new ads::DefaultTrackingEventSender) {
    ads::ConversionTracker::track(config.getIdentity());
}

Ads::Impl::~Impl() {
    // Views and requesters first: they report to this object and read the context.
    placements.clear();
}

void Ads::Impl::onShutdown() {
    // The queued main-thread calls went with the shutdown that runs this. The views live on until the
    // deletion, so a download they finish meanwhile must find no content callback of the game either.
    stateChangedCallback = nullptr;
    sizeChangedCallback = nullptr;
    rewardResultCallback = nullptr;
    for (auto& [name, ad] : placements) {
        ad.contentCallback = nullptr;
        // The cast gives null for a placement without a view and for views of other kinds, which
        // are skipped.
        if (auto* renderer = dynamic_cast<ads::RendererView*>(ad.view.get())) renderer->forgetRenderCallback();
    }
    urlHandlers.clear();
    suspendLink = nullptr;
    resumeLink = nullptr;
}

void Ads::Impl::deleteSelf() {
    // Possibly on the clean-up thread: the views and timers go on the main thread.
    processor().enqueue(0, [this] { delete this; }, 0.0f);
}

// Compares by address, so a view that has been replaced is no longer found and its late reports
// are dropped by the callers. The result points at the map's key and is valid as long as the entry
// is.
const std::string* Ads::Impl::nameOf(const View* view) const {
    if (!view) return nullptr;
    for (const auto& [name, ad] : placements)
        if (ad.view.get() == view) return &name;
    return nullptr;
}

ads::Ad* Ads::Impl::find(const std::string& name) {
    const auto it = placements.find(name);
    return it == placements.end() ? nullptr : &it->second;
}

// The record changes before the callback runs, so game code that calls back into the service meets
// the new state.
void Ads::Impl::setState(const std::string& name, Ad& ad, State state) {
    if (ad.state == state) return;
    ad.state = state;
    // A copy: the callback may replace itself while it runs.
    const StateChangedCallback callback = stateChangedCallback;
    if (callback) callback(name, state);
}

ContentCache* Ads::Impl::getContentCache() {
    if (!contentCache) {
        contentCache = new ContentCache("veltraAdsCache", CONTENT_CACHE_BUDGET);
        // The header is set only at creation. createAd has built a requester by the time an ad
        // loads, so the user agent is known here if the web view gave one.
        const std::string userAgent = AdRequester::getUserAgentHeader();
        if (!userAgent.empty()) contentCache->setHeaders({userAgent});
    }
    return contentCache.get();
}

// The first call for a name wins: a repeated one changes neither the callback nor the rectangle
// and starts no fetch.
void Ads::Impl::addPlacement(const std::string& name, ContentCallback contentCallback, const Rectangle* rectangle) {
    if (name.empty() || placements.count(name)) return;
    createAd(name);
    Ad& ad = placements.at(name);
    if (contentCallback) ad.contentCallback = std::move(contentCallback);
    if (rectangle) {
        const float width = static_cast<float>(config.getScreenWidth());
        const float height = static_cast<float>(config.getScreenHeight());
        // On a screen 1080 wide, an x of 0.25 becomes 270. The size has to be set before fetchAd,
        // which copies it for the request.
        ad.x = ads::roundedPixels(width * rectangle->x);
        ad.y = ads::roundedPixels(height * rectangle->y);
        ad.width = ads::roundedPixels(width * rectangle->width);
        ad.height = ads::roundedPixels(height * rectangle->height);
    }
    fetchAd(ad);
}

// The listeners and the timer capture the name and look the record up when they run. They count on
// the entry staying in the map, since at() throws std::out_of_range otherwise.
void Ads::Impl::createAd(const std::string& name) {
    Ad& ad = placements[name];
    ad.requester = new AdRequester(name, &config);
    ad.stateLink = processor().doListen(
        ad.requester->stateEvent,
        [this, name](const std::string&, AdRequester::State state, const AdRequester::Reply& params) {
            onRequesterStateChanged(name, state, params);
        },
        true);
    ad.trackingLink = processor().doListen(
        ad.requester->trackingEvent,
        [this, name](const std::string&, const std::string& path, bool success, std::string voucherId,
                     int unseenAds) { onTrackingEventSent(name, path, success, voucherId, unseenAds); },
        true);
    ad.refreshTimer.setCallback([this, name] {
        placements.at(name).refreshDue = true;
        fetchIfDue(name);
    });
}

// The records belong to the main thread, so the job must not read them from the worker. The copy
// also matters to onViewEnded, which clears usePassback right after the job is queued.
void Ads::Impl::fetchAd(Ad& ad) {
    // The values as they are now; the job keeps the requester alive.
    postTask([requester = ad.requester, width = ad.width, height = ad.height, passback = ad.usePassback,
              seen = ad.lastAdSeen] { requester->fetch(width, height, passback, seen); });
}

// Starts the wanted fetch, or leaves refreshDue set for a later call. A showing view blocks it
// until onViewEnded calls again, and a view not yet armed blocks it too; without a view refreshDue
// alone is enough. The flag is cleared only by onAdLoaded, so a failed fetch leaves it set.
void Ads::Impl::fetchIfDue(const std::string& name) {
    Ad& ad = placements.at(name);
    if (!ad.refreshDue) return;
    if (const lang::Ptr<View> view = ad.view) {
        if (view->isShowing() || !ad.refreshArmed) return;
        view->reset();
    }
    ad.refreshTimer.stop();
    // The game sees the placement as FAILED while the replacement is being fetched.
    setState(name, ad, FAILED);
    fetchAd(ad);
}

void Ads::Impl::refresh(const std::string& name) {
    // The work is queued, so shutdown, the name and the loading states are checked when it runs,
    // not when refresh is called.
    postCallback([this, name] {
        lang::MutexLock guard(mutex);
        if (shuttingDown) return;
        Ad* ad = find(name);
        if (!ad || ad->requester->getState() == AdRequester::LOADING) return;
        if (ad->view && ad->view->isLoading()) return;
        // Setting both flags skips the wait for the timer; an ad on screen still stays until it is
        // hidden.
        ad->refreshArmed = true;
        ad->refreshDue = true;
        fetchIfDue(name);
    });
}

void Ads::Impl::setTrackingParameters(const std::string& name, const Values& values) {
    if (Ad* ad = find(name)) ad->requester->setTrackingParameters(values);
}

void Ads::Impl::onRequesterStateChanged(const std::string& name, AdRequester::State state,
                                        const AdRequester::Reply& params) {
    if (shuttingDown) return;
    Ad& ad = placements.at(name);
    // This also runs for LOADING, whose values are empty, so the previous ad's values and links
    // are gone as soon as a new fetch is under way.
    ad.params = params;
    ad.lastAdSeen = false;
    ad.unseenAds = 0;
    ad.impressionLinks.clear();
    ad.clickLinks.clear();
    if (state == AdRequester::LOADED)
        onAdLoaded(name, ad);
    else if (state == AdRequester::FAILED)
        onRequesterFailed(name, ad);
}

// Gives the reply to the view and carries the countdown of displays on. A reused view keeps its
// count, while a new view or a configCounter below 1 resets it.
void Ads::Impl::onAdLoaded(const std::string& name, Ad& ad) {
    if (!ad.view || !ad.view->canReuse(ad.params)) {
        // A new view starts the closing countdown again.
        if (ad.view) ad.configCounter = ad.displaysLeft = 0;
        ad.view = ads::ViewFactory::createView(name, this, ad, config, getContentCache());
    }
    if (!ad.view) {
        ad.configCounter = ad.displaysLeft = 0;
        setState(name, ad, FAILED);
        return;
    }
    const int counter = ads::replyNumber(ad.params, "configCounter");
    if (counter < 1) {
        ad.configCounter = ad.displaysLeft = 0;
    } else {
        ad.configCounter = counter;
        // A countdown still running keeps running.
        ad.displaysLeft = ad.displaysLeft < 1 ? counter : std::min(ad.displaysLeft, counter);
    }
    // Cleared before load, so that an ad ending from here on can arm its own refresh in
    // onViewEnded.
    ad.refreshArmed = false;
    ad.refreshDue = false;
    const lang::Ptr<View> view = ad.view;
    view->load(ad.params);
    parse3rdPartyTrackingLinks(ad);
    // startSession measures the ad's age from this time.
    ad.loadTime = ads::monotonicMillis();
}

void Ads::Impl::onRequesterFailed(const std::string& name, Ad& ad) {
    // A reply naming 120 seconds is tried again after 120, one without the key after the default,
    // and one naming 0 starts no timer.
    const int delay =
        ad.params.count("nextAvailableSeconds") ? ads::replyNumber(ad.params, "nextAvailableSeconds") : DEFAULT_RETRY_SECONDS;
    if (ad.view) {
        const bool showPending = ad.showPending;
        hideAd(ad);
        // The wish to show outlives the failed fetch, whatever hideAd does to the flag: the next
        // ad that reports READY is then presented.
        ad.showPending = showPending;
        ad.view = nullptr;
    }
    if (delay >= 1) ad.refreshTimer.start(delay);
    setState(name, ad, FAILED);
}

void Ads::Impl::onAdStateChanged(View* view, int state) {
    // The range check makes the later cast to State valid; other numbers are ignored.
    if (shuttingDown || state < HIDDEN || state > FAILED) return;
    const std::string* found = nameOf(view);
    if (!found) return;
    const std::string name = *found;
    Ad& ad = placements.at(name);
    // The view stays alive through what its report sets off.
    const lang::Ptr<View> keep = ad.view;
    // Done before setState, so the time is recorded and the held impression handled before the
    // game hears that the ad is hidden.
    if (state == HIDDEN) {
        lastHiddenTime = ads::monotonicMillis();
        releaseHeldImpression(name, ad);
    }
    setState(name, ad, static_cast<State>(state));
    // Reached even when setState found no change, so a repeated report still has its effects here.
    switch (state) {
    case EXPANDED:
        ad.displayTimer.stop();
        break;
    case READY:
        // The view is checked again because the game's callback has run since. A requester that is
        // no longer LOADED has a newer fetch under way, and this ad is not presented.
        if (ad.showPending && ad.view && ad.requester->getState() == AdRequester::LOADED) present(name, ad);
        ad.unseenAds = ads::replyNumber(ad.params, "unseenAds");
        break;
    case HIDDEN:
    case FAILED:
        onViewEnded(name, ad, state);
        break;
    default:
        break;
    }
}

// Chooses what follows a hidden or failed ad. It is replaced at once if it failed and its reply
// has a passback, or if its countdown has run out; otherwise the refresh timer is armed, unless it
// already was.
void Ads::Impl::onViewEnded(const std::string& name, Ad& ad, int state) {
    // During a rotation the display timer and the wish to show have to survive the hiding.
    if (!ad.rotating) {
        ad.displayTimer.stop();
        ad.showPending = false;
    }
    ad.lastAdSeen = state == HIDDEN;
    bool replace = false;
    if (state == FAILED) {
        ad.configCounter = ad.displaysLeft = 0;
        replace = ad.params.count("passback") > 0;
    } else if (ad.configCounter >= 1) {
        // A configCounter of 2 leaves 1 after the first hiding and 0 after the second, which asks
        // for the replacement.
        replace = --ad.displaysLeft <= 0;
    }
    if (replace) {
        ad.usePassback = true;
        ad.refreshArmed = true;
        ad.refreshDue = true;
    } else if (!ad.refreshArmed) {
        armRefresh(ad);
    }
    // Called in either case, since a timer or refresh may have set refreshDue while the ad was
    // showing.
    fetchIfDue(name);
    ad.usePassback = false;
}

// The flag is set even when no timer starts, so a later refreshDue can still replace the view.
void Ads::Impl::armRefresh(Ad& ad) {
    ad.refreshArmed = true;
    const int seconds = ads::replyNumber(ad.params, "nextAvailableSeconds");
    if (seconds >= 1) ad.refreshTimer.start(seconds);
}

void Ads::Impl::onAdSizeChanged(View* view, int width, int height) {
    const SizeChangedCallback callback = sizeChangedCallback;
    if (!callback) return;
    if (const std::string* name = nameOf(view)) callback(std::string(*name), width, height);
}

void Ads::Impl::startSession() {
    // The listeners are added once; the restart after a long suspension comes through here again
    // and must not add a second pair.
    if (!config.isSessionStarted()) {
        if (!suspendLink)
            suspendLink = processor().doListen(
                EVENT_APPLICATION_SUSPENDED, [this] { suspendTime = ads::monotonicMillis(); }, true);
        if (!resumeLink)
            resumeLink = processor().doListen(
                EVENT_APPLICATION_RESUMED,
                [this] {
                    // The -1 means no suspension was seen yet. A pause of exactly 600000 ms keeps
                    // the session, one of 600001 starts a new one.
                    if (suspendTime != -1 && ads::monotonicMillis() - suspendTime > SESSION_RESTART_MILLIS)
                        startSession();
                },
                true);
    }
    config.startSession();
    const int64_t now = ads::monotonicMillis();
    // refresh only queues its work, so the map is not changed under this loop. Placements still
    // LOADING are left alone, and FAILED ones need not wait for their timer.
    for (const auto& [name, ad] : placements) {
        const AdRequester::State state = ad.requester->getState();
        if (state == AdRequester::FAILED || (state == AdRequester::LOADED && now - ad.loadTime > STALE_AD_MILLIS))
            refresh(name);
    }
    ads::ConversionTracker::track(config.getIdentity());
}

} // namespace nbx
