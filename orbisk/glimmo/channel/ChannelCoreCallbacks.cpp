// What the channel core makes of its view's reports: statistics, playback events, the state, promotions.
#include "glimmo/channel/ChannelAnalyticsLogger.h"
#include "glimmo/channel/ChannelConfig.h"
#include "glimmo/channel/ChannelCore.h"
#include "glimmo/channel/ChannelListener.h"
#include "glimmo/channel/ChannelModel.h"
#include "glimmo/channel/ChannelPromoView.h"
#include "glimmo/channel/ChannelRequests.h"
#include "lang/Analytics.h"
#include "util/JSON.h"
#include "veltra/core/Tokens.h"

#include <climits>
#include <cmath>

namespace glimmotv {

namespace {

const char* const MAIN_VIEW = "mainView";
constexpr double END_PERCENT = 95;
// A name missing from m_promoStates reads as 0, which is neither of these values, so a promo not
// yet reported counts as neither shown nor clicked.
constexpr int32_t PROMO_SHOWN = 1;
constexpr int32_t PROMO_CLICKED = 2;

// floor(position + 0.5), within what an int holds.
int watchedSeconds(float position) {
    // Widened to double first, so adding 0.5 loses nothing to float precision; 2.5 gives 3 and 2.4
    // gives 2.
    const double rounded = std::floor(static_cast<double>(position) + 0.5);
    // Written as a negation so that NaN, which fails the comparison, also ends as 0.
    if (!(rounded > 0)) return 0;
    // Casting a double beyond the int range is undefined behaviour, so large and infinite
    // positions stop at INT_MAX.
    return rounded >= INT_MAX ? INT_MAX : static_cast<int>(rounded);
}

// Position over duration, at most 1; 0 for a duration that is none.
double watchedRatio(float position, float duration) {
    // The negated comparisons also catch NaN. A position or duration of zero or less gives 0, and
    // so does an infinite duration.
    if (!(duration > 0) || !std::isfinite(duration) || !(position > 0)) return 0;
    const double ratio = static_cast<double>(position) / duration;
    return ratio > 1 ? 1 : ratio;
}

// Tells whether a promo without a time limit (duration -1) was shown and not clicked since: a
// click overwrites the shown state. The map is not const because looking up an unknown name
// inserts it with 0.
bool isPermanentShown(const std::string& name, const PromoViewParams& promo,
                      std::map<std::string, int32_t>& states) {
    return !name.empty() && promo.durationSeconds == -1 && states[name] == PROMO_SHOWN;
}

} // namespace

void ChannelCore::onViewLoaded(bool success) {
    if (success) {
        // State 3 is the one in which onViewClosed accepts a close report. A page that loads while
        // the core is inactive gets state 2 instead, without going through setViewState.
        if (m_active)
            setViewState(3);
        else
            m_state = 2;
        // Opening the channel resets the count to 0. The third argument is evaluated before the
        // call creates the record, so the update time is stamped only for a group that had none
        // yet.
        m_model->setNewVideosCount(m_groupId, 0, !m_model->hasNewVideosInfo(m_groupId));
        m_analytics->logPageVisited(m_config->getParams().entryPoint, m_groupId);
    } else {
        setViewState(4);
        if (m_listener) m_listener->onChannelLoadFailed();
    }
    // The notification goes with one page load only.
    ChannelConfig::Params params = m_config->getParams();
    // Cleared on a copy of the parameters, after a success as after a failure; the other
    // parameters go back unchanged.
    params.notificationInfo.clear();
    m_config->setParams(params);
}

void ChannelCore::onShowCredits() {
    if (m_listener) m_listener->onShowCredits();
}

void ChannelCore::onViewClosed() {
    // A close reported in another state, such as 2 for a page loaded while inactive, is ignored,
    // and the listener hears nothing of it.
    if (m_state != 3) return;
    setViewState(4);
    if (m_listener) m_listener->onChannelClosed();
}

void ChannelCore::onViewData(const util::JSON& data) {
    const auto stamp = data.findString("lastOpenedTimestamp");
    // A missing or empty stamp keeps the stored one, so the model never loses a good value to a
    // blank report.
    if (stamp && !stamp->empty()) m_model->setLastOpenedTimestamp(m_groupId, *stamp);
}

void ChannelCore::onChannelChanged(const std::string& channel) {
    m_analytics->logTargetChannelChange(channel, m_groupId);
}

// Keeps the moment of the request, from which onVideoStarted measures the wait: requested at 100
// and started at 103 is logged as 3 seconds. It therefore has to be reported before the start.
void ChannelCore::onVideoPlayRequested(const VideoInfo&) {
    m_startTime = nbx::wallClockSeconds();
}

void ChannelCore::onVideoStarted(const VideoInfo& video) {
    m_videoPlaying = true;
    m_analytics->logVideoPlayStartTime(static_cast<double>(nbx::wallClockSeconds() - m_startTime), video.id,
                                       video.title, m_groupId);
    // Taken now: the view marks the video watched before it reports the end.
    m_startedUnwatched = !m_model->isVideoWatched(video.groupId, video.id);
    if (m_startedUnwatched) m_analytics->logVideoFirstTimeStarted(video.title, m_groupId);
    if (!video.playbackStartUrl.empty()) m_requests->sendPlaybackEvent(video.playbackStartUrl, nullptr, nullptr);
    // Promos of the video before must not be brought back by the timer during this one.
    m_activePromos.clear();
}

// Ends the playback that onVideoStarted opened. The promo view goes in either case, but after an
// error nothing is logged or saved, and m_startedUnwatched keeps its value until the next start
// sets it again.
void ChannelCore::onVideoFinished(const VideoInfo& video, bool error, bool firstVideoOfTheDay, float position,
                                  float duration) {
    // Cleared before the promo view is dropped: onPromoViewClosed starts its timer only while this
    // flag is set.
    m_videoPlaying = false;
    m_videoId.clear();
    m_promoVideoName.clear();
    m_promoView.reset();
    if (error) return;
    const double ratio = watchedRatio(position, duration);
    m_analytics->logVideoViewed(video.title, watchedSeconds(position), m_groupId, static_cast<float>(ratio));
    // Completion needs the full length, while END below needs 95 percent. Stopping at 58 of 60
    // seconds gives about 0.967, so END is sent but no completion is logged.
    if (ratio >= 1 && m_startedUnwatched) m_analytics->logVideoFirstTimeCompleted(video.title, m_groupId);
    m_startedUnwatched = false;
    if (firstVideoOfTheDay) m_analytics->logVideoViewedDaily(video.title, m_groupId);
    saveChannelData();
    if (ratio * 100 >= END_PERCENT) logQuartile(video, "END");
    m_activePromos.clear();
}

void ChannelCore::onQuartileReached(const VideoInfo& video, const CuePoint& cuePoint) {
    logQuartile(video, cuePoint.name);
}

// Shared by the cue points and the END mark of onVideoFinished. A video without a progress address
// sends nothing.
void ChannelCore::logQuartile(const VideoInfo& video, const std::string& quartile) {
    if (!video.playbackProgressUrl.empty())
        m_requests->sendPlaybackEvent(video.playbackProgressUrl, quartile, nullptr, nullptr);
}

void ChannelCore::onAllVideosWatched() {
    m_analytics->logAllVideosViewed(m_groupId);
}

void ChannelCore::onAllEpisodesWatched() {
    m_analytics->logAllEpisodesViewed(m_groupId);
}

void ChannelCore::onLogEvent(const std::string& name, const std::map<std::string, std::string>& parameters) {
    if (!name.empty()) lang::analytics::logEvent(name, parameters);
}

// Shows the promo belonging to a cue point. The first one needs the "mainView" entry to build the
// view that holds the elements; later ones are added to the view already open. A cue point without
// an entry of its own adds nothing, though the main view may have been opened by then.
void ChannelCore::onPromotion(const CuePoint& cuePoint, const std::map<std::string, PromoViewParams>& promos,
                              const VideoInfo& video, const std::string& groupId, const std::string& marketingName) {
    // Remembered even when nothing gets shown, because onPromoTimer has no video at hand and
    // rebuilds the view from these two fields.
    m_videoId = video.id;
    m_promoVideoName = marketingName;
    if (!m_promoView) {
        const auto mainView = promos.find(MAIN_VIEW);
        if (mainView == promos.end()) return;
        // A new view starts a new set: the main view's parameters are kept beside the elements so
        // that onPromoTimer can build it again.
        m_activePromos.clear();
        m_activePromos[MAIN_VIEW] = mainView->second;
        makePromoView(mainView->second, video.id, marketingName, groupId);
        if (!m_promoView) return;
    }
    const auto promo = promos.find(cuePoint.name);
    if (promo == promos.end()) return;
    m_promoView->addPromoElement(promo->second);
    m_activePromos[cuePoint.name] = promo->second;
}

// The caller takes ownership of the returned view; makePromoView hands it to m_promoView.
ChannelPromoView* ChannelCore::createPromoView(const PromoViewParams& mainView,
                                               std::function<void(const std::string&)> onShown,
                                               std::function<void(const std::string&)> onClicked,
                                               std::function<void()> onClosed, const std::string& videoId,
                                               const std::string& videoName, const std::string& groupId) {
    return new ChannelPromoView(mainView, [] {}, std::move(onShown), std::move(onClicked), std::move(onClosed),
                                videoId, videoName, groupId);
}

void ChannelCore::makePromoView(const PromoViewParams& mainView, const std::string& videoId,
                                const std::string& videoName, const std::string& groupId) {
    // The callbacks capture this, so the view must not outlive the core. They record shown and
    // clicked by promo name, and isPermanentShown later reads these records to decide what comes
    // back.
    m_promoView.reset(createPromoView(
        mainView, [this](const std::string& name) { m_promoStates[name] = PROMO_SHOWN; },
        [this](const std::string& name) { m_promoStates[name] = PROMO_CLICKED; }, [this] { onPromoViewClosed(); },
        videoId, videoName, groupId));
}

// When the view closes during playback, one shown and unclicked permanent promo is enough to start
// the timer that brings such promos back. The main view's own entry does not count.
void ChannelCore::onPromoViewClosed() {
    if (m_videoPlaying) {
        for (const auto& [name, promo] : m_activePromos) {
            if (name == MAIN_VIEW || !isPermanentShown(name, promo, m_promoStates)) continue;
            m_promoTimer.setCallback([this] { onPromoTimer(); });
            m_promoTimer.start(static_cast<int>(promo.timerShowPermanentElement));
            // There is a single timer, so the first matching promo sets its delay and the others
            // return with it.
            break;
        }
    }
    m_promoView.reset();
}

void ChannelCore::onPromoTimer() {
    // Stopped first, so that one start leads to one return of the promos.
    m_promoTimer.stop();
    for (const auto& [name, promo] : m_activePromos) {
        if (!isPermanentShown(name, promo, m_promoStates)) continue;
        const auto mainView = m_activePromos.find(MAIN_VIEW);
        // The view is built at the first match and reused for the others. One that onPromotion
        // opened in the meantime is used as it is.
        if (!m_promoView && mainView != m_activePromos.end())
            makePromoView(mainView->second, m_videoId, m_promoVideoName, m_groupId);
        if (m_promoView) m_promoView->addPromoElement(promo);
    }
}

} // namespace glimmotv
