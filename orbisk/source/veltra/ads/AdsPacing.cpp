/*
 * Decides whether a placement gets the display and runs the timer that takes its ad down or
 * alternates it with pauses. show() asks canShow(), which may clear another placement off, then
 * present() arms the timer through scheduleDisplayTimer() before it shows the view. From then on
 * onDisplayTick() drives the ad, looked up by name. The flags and timer in each Ad carry the state
 * between these calls, and hideAd() resets them together.
 */
#include "AdsImpl.h"

#include "lang/Log.h"
#include "veltra/ads/Clock.h"
#include "veltra/ads/ReplyValues.h"

#include <algorithm>

// When a placement's ad may show, what gives way to it, and how long it stays.

namespace nbx {

namespace {

const char* const TAG = "Ads/Manager";

// A rotating banner in its pause and a show still waiting for its view hold the display too,
// though nothing is visible.
bool occupiesDisplay(const ads::Ad& ad) {
    return (ad.view && ad.view->isShowing()) || ad.rotating || ad.showPending;
}

} // namespace

bool Ads::Impl::show(const std::string& name) {
    Ad* ad = find(name);
    if (!ad) {
        KESTRA_LOG(TAG, lang::log::ERROR, "show() called for an unknown placement, '%s'", name.c_str());
        return false;
    }
    if (!canShow(name, *ad)) return false;
    if (!ad->view) {
        ad->showPending = true;
        return false;
    }
    return present(name, *ad);
}

void Ads::Impl::hide(const std::string& name) {
    if (Ad* ad = find(name)) hideAd(*ad);
}

void Ads::Impl::hideAd(Ad& ad) {
    if (const lang::Ptr<View> view = ad.view) view->hide();
    ad.displayTimer.stop();
    ad.rotating = false;
    ad.showPending = false;
}

bool Ads::Impl::canShow(const std::string&, Ad& ad) {
    const int mine = ads::replyNumber(ad.params, "priority");
    // The walk ends at the first placement that holds the display, which may be the one asking.
    // Priority 5 displaces 3, unless that view refuses to hide; a holder without a view gives way
    // whatever its priority.
    for (auto& [otherName, other] : placements) {
        if (!occupiesDisplay(other)) continue;
        // An equal priority keeps the ad that is there, and one that shows cannot show again.
        if (const lang::Ptr<View> view = other.view) {
            if (mine <= ads::replyNumber(other.params, "priority")) return false;
            if (!view->hide()) return false;
        }
        hideAd(other);
        return true;
    }
    return true;
}

bool Ads::Impl::present(const std::string& name, Ad& ad) {
    const bool waiting = scheduleDisplayTimer(name, ad);
    bool shown = false;
    if (!waiting && (!ad.showPending || ad.rotating)) {
        const lang::Ptr<View> view = ad.view;
        shown = view->show();
    }
    ad.showPending = ad.rotating;
    // The timer was started before show(); left running after a refusal, its tick would try to
    // show the ad later.
    if (!ad.rotating && !shown) ad.displayTimer.stop();
    return shown;
}

bool Ads::Impl::scheduleDisplayTimer(const std::string& name, Ad& ad) {
    if (ads::replyValue(ad.params, "contentType") == "video") return false;
    const int displaySeconds = ads::replyNumber(ad.params, "adDisplaySeconds");
    if (displaySeconds <= 0) return false;
    int intervalSeconds = 0;
    if (ads::replyValue(ad.params, "adType") == "banner") {
        intervalSeconds = ads::replyNumber(ad.params, "adDisplayIntervalSeconds");
        ad.rotating = intervalSeconds > 0;
    }
    ad.displayTimer.setCallback(
        [this, name, displaySeconds, intervalSeconds] { onDisplayTick(name, displaySeconds, intervalSeconds); });
    // With an interval of 30 and the last hide 12,500 ms ago, 30 - 12 leaves 18 seconds to wait.
    // After 40 seconds the result is -10, so the timer counts the display time instead.
    int64_t wait = 0;
    if (intervalSeconds > 0 && lastHiddenTime != -1) {
        // Never longer than one interval, whatever a clock did.
        wait = std::min<int64_t>(intervalSeconds - (ads::monotonicMillis() - lastHiddenTime) / 1000, intervalSeconds);
    }
    ad.displayTimer.start(wait > 0 ? static_cast<int>(wait) : displaySeconds);
    return wait > 0;
}

void Ads::Impl::onDisplayTick(const std::string& name, int displaySeconds, int intervalSeconds) {
    Ad& ad = placements.at(name);
    const lang::Ptr<View> view = ad.view;
    if (!view) return;
    if (view->isShowing()) {
        view->hide();
        if (intervalSeconds >= 1) ad.displayTimer.start(intervalSeconds);
    } else if (view->show()) {
        ad.displayTimer.start(displaySeconds);
    }
}

} // namespace nbx
