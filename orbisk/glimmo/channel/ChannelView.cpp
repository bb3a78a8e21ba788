/*
 * Drives one channel view as a state machine over a web page, an ads manager and a video player.
 * setState is the hub: entering a state does its work and may lead straight on to another one. A
 * chosen video passes through openVideo to ADS_VIEW or directly to VIDEO_VIEW, and the player's
 * end returns it to CHANNEL_VIEW. Results that arrive later travel as events with a view pointer
 * and a serial, and the handlers drop those that belong to another view or an earlier load. The
 * outcome of each stage is told to m_listener, which may be null.
 */
#include "glimmo/channel/ChannelView.h"

#include "glimmo/channel/ChannelAnalyticsLogger.h"
#include "glimmo/channel/ChannelAudioEngine.h"
#include "glimmo/channel/ChannelConfig.h"
#include "glimmo/channel/ChannelModel.h"
#include "glimmo/channel/ChannelRequests.h"
#include "glimmo/channel/ChannelUtils.h"
#include "glimmo/channel/ChannelViewListener.h"
#include "lang/event/EventProcessor.h"
#include "veltra/core/IdentitySessionBase.h"

#include <atomic>
#include <exception>

namespace glimmotv {

using lang::event::Event;
using lang::event::EventProcessor;

// The event ids are static and so shared by all views: each listening view receives each event and
// must check the arguments. The number here is the view's m_serial, while in the two load events
// it is the serial of the load.
const Event<void(ChannelView*, uint64_t)> ChannelView::EVENT_CLOSE(lang::event::newEventId(),
                                                                   "ChannelView::EVENT_CLOSE");
const Event<void(std::string, ChannelView*, uint64_t)>
    ChannelView::EVENT_FRONT_URL_READY(lang::event::newEventId(), "ChannelView::EVENT_FRONT_URL_READY");
const Event<void(ChannelView*, uint64_t)> ChannelView::EVENT_LOAD_FAILED(lang::event::newEventId(),
                                                                         "ChannelView::EVENT_LOAD_FAILED");

namespace {

const char* const SOUND_FOLDER = "glimmodata/audio/";
struct Sound {
    const char* name;
    const char* file;
};
// The name is the key under which a sound is later played and unloaded; the file is used only for
// loading.
const Sound SOUNDS[] = {
    {"channel_toggle_button", "channel_toggle_button.ogg"},
    {"channel_swipe", "channel_swipe.ogg"},
    {"glimmo_transition", "glimmo_transition.ogg"},
};

const char* const GAMING_PREROLL = "ChannelGamingPreroll";
const char* const GAMING_MIDROLL = "ChannelGamingMidroll";
const char* const CUE_QUARTILE = "quartile";
const char* const CUE_PROMOTION = "promotion";
const char* const CUE_MIDROLL = "midroll";
const char* const MAIN_VIEW_PROMOTION = "mainView";
// The channel's own application has a back button of its own.
const char* const CHANNEL_CLIENT_ID = "Glimmotv";
constexpr framework::KeyType KEY_BACK = framework::KeyType(86);
constexpr int AGE_RATING_POSITION = 3;
constexpr float AGE_RATING_SECONDS = 3.0f;

// One counter serves both views and loads, so no number is given out twice, and 0 is not given out
// at the start. A pointer alone could not identify a view, since a new one may be created at the
// address of a destroyed one.
uint64_t nextSerial() {
    static std::atomic<uint64_t> serial{0};
    return ++serial;
}

// These finish reasons count as errors: onVideoFinished then does not record the video as watched
// and sends the page an error instead.
bool isPlayerError(int reason) {
    return reason >= 3 && reason <= 6;
}

} // namespace

// Takes its serial in the initializer list, before the first listener is registered, so that
// onCloseEvent can compare against it from the start. The handlers capture this, which is why the
// destructor has to drop m_links.
ChannelView::ChannelView(ChannelViewListener* listener, SoundCallback soundCallback, ChannelAudioEngine* audioEngine,
                         ChannelConfig* config, ChannelModel* model, ChannelRequests* requests,
                         ChannelAnalyticsLogger* analytics, std::shared_ptr<nbx::IdentitySessionBase> identity,
                         const std::string& clientId, const std::string& channelId, const std::string& groupId)
    : m_config(config), m_model(model), m_requests(requests), m_analytics(analytics), m_identity(std::move(identity)),
      m_soundCallback(std::move(soundCallback)), m_audioEngine(audioEngine), m_listener(listener),
      m_clientId(clientId), m_channelId(channelId), m_groupId(groupId), m_serial(nextSerial()) {
    try {
        for (const Sound& sound : SOUNDS)
            runSound(SOUND_LOAD, std::string(SOUND_FOLDER).append(sound.file), sound.name);
    } catch (const std::exception&) {
        // The channel works without its sounds.
    }
    EventProcessor* events = EventProcessor::getDefault();
    if (m_clientId != CHANNEL_CLIENT_ID)
        m_links.push_back(events->doListen(framework::App::EVENT_KEY_UP,
                                           [this](framework::KeyType key) { onKeyUp(key); }, true));
    m_links.push_back(events->doListen(
        EVENT_CLOSE, [this](ChannelView* view, uint64_t serial) { onCloseEvent(view, serial); }, true));
    m_links.push_back(events->doListen(
        EVENT_FRONT_URL_READY,
        [this](const std::string& url, ChannelView* view, uint64_t load) { onFrontUrlReady(url, view, load); },
        true));
    m_links.push_back(events->doListen(
        EVENT_LOAD_FAILED, [this](ChannelView* view, uint64_t load) { onLoadFailed(view, load); }, true));
}

ChannelView::~ChannelView() {
    for (const Sound& sound : SOUNDS) {
        // Each sound has its own try block, so one that fails to unload does not keep the others
        // loaded, and no exception leaves the destructor.
        try {
            runSound(SOUND_UNLOAD, std::string(), sound.name);
        } catch (const std::exception&) {
        }
    }
    // The listeners go first, so that no event handler can run while the members it uses are being
    // released.
    m_links.clear();
    m_adsManager = nullptr;
    m_webView = nullptr;
    m_videoPlayer = nullptr;
}

ChannelWebView* ChannelView::createWebView(int x, int y, int width, int height) {
    return new ChannelWebView(x, y, width, height, this, m_config->getFrontUrl());
}

ChannelAdsManager* ChannelView::createAdsManager(std::shared_ptr<nbx::IdentitySessionBase> identity) {
    return new ChannelAdsManager(std::move(identity), this);
}

ChannelVideoPlayer* ChannelView::createVideoPlayer(const std::string& imageFolder) {
    return new ChannelVideoPlayer(imageFolder, this);
}

// The audio engine takes precedence and the callback is used only without one. With neither, the
// sound is silently dropped. The path matters only for loading.
void ChannelView::runSound(SoundAction action, const std::string& path, const std::string& name) {
    if (m_audioEngine) {
        if (action == SOUND_LOAD)
            m_audioEngine->loadSound(path, name);
        else if (action == SOUND_PLAY)
            m_audioEngine->playAudio(name);
        else
            m_audioEngine->unloadSound(name);
    } else if (m_soundCallback) {
        m_soundCallback(action, path, name);
    }
}

// A failing sound must not interrupt the caller, which may be in the middle of a state change as
// in enterViewReady.
void ChannelView::playSound(const std::string& name) {
    try {
        runSound(SOUND_PLAY, std::string(), name);
    } catch (const std::exception&) {
    }
}

void ChannelView::loadChannelView(const std::string& lastOpenedTimestamp, const std::string& channelId,
                                  const std::string& groupId, bool showBackButton) {
    // Closed before the state is set: onPlayerClosed switches to CHANNEL_VIEW, and a report
    // arriving during the close would otherwise overwrite LOADING_VIEW.
    if ((m_state == ADS_VIEW || m_state == VIDEO_VIEW) && m_videoPlayer) m_videoPlayer->close();
    setState(LOADING_VIEW);
    m_channelId = channelId;
    m_groupId = groupId;
    m_lastOpenedTimestamp = lastOpenedTimestamp;
    m_showBackButton = showBackButton;

    // A gaming group gets the gaming placements only while it is enabled in the config; otherwise
    // the configured ones apply.
    const bool gaming = (groupId == m_config->getZdkGroupId() || groupId == m_config->getPelloryGroupId()) &&
                        m_config->isEnabled(groupId);
    m_prerollPlacement = gaming ? GAMING_PREROLL : m_config->getPrerollPlacement();
    m_midrollPlacement = gaming ? GAMING_MIDROLL : m_config->getMidrollPlacement();

    const ChannelConfig::Params params = m_config->getParams();
    // The web view is kept over later loads, so position and size are taken from the params only
    // when it is created.
    if (!m_webView) m_webView = createWebView(params.x, params.y, params.width, params.height);

    // A new serial makes answers and timeouts of earlier loads stale. If load 5 times out while
    // load 6 is running, onLoadFailed sees that 5 is not 6 and ignores it.
    m_load = nextSerial();
    // The callbacks only pass this pointer on for comparison and never follow it, so they may run
    // after the view is gone.
    ChannelView* self = this;
    const uint64_t load = m_load;
    EventProcessor* events = EventProcessor::getDefault();
    try {
        m_requests->requestChannelFrontUrl(
            groupId, [events, self, load](const std::string& url) { events->enqueue(0, 0, EVENT_FRONT_URL_READY, url, self, load); },
            [events, self, load] { events->enqueue(0, 0, EVENT_LOAD_FAILED, self, load); });
    } catch (const std::exception&) {
        // The request can throw before its task starts. Sending the same event as a failed task
        // gives both cases one path, and the state does not change inside this call.
        events->enqueue(0, 0, EVENT_LOAD_FAILED, self, load);
    }
    // The timeout is queued for each load and is not cancelled on success; onLoadFailed ignores it
    // once the state has left LOADING_VIEW.
    events->enqueue(0, static_cast<float>(params.timeout), EVENT_LOAD_FAILED, self, load);
}

void ChannelView::loadVideo(const VideoInfo& video) {
    // Closing comes first, so that a report of the old video's end cannot pull the new one back to
    // CHANNEL_VIEW.
    if (m_videoPlayer) m_videoPlayer->close();
    openVideo(video);
}

void ChannelView::activate(bool active) {
    if (m_webView) m_webView->onActivated(active);
}

void ChannelView::showBackButton() {
    if (m_webView) m_webView->showBackButton();
}

// The new state is stored before its work starts, so nested calls and callbacks already see it. On
// return m_state may be further along than requested: ADS_VIEW without an ad to show ends in
// VIDEO_VIEW.
void ChannelView::setState(State state) {
    m_state = state;
    switch (state) {
    case INIT:
    case LOADING_VIEW:
    case CLOSED:
        break;
    case VIEW_READY:
        enterViewReady();
        break;
    case CHANNEL_VIEW:
        // Without a web view there is no page to return to, so the end of a video closes the whole
        // view.
        if (!m_webView) {
            setState(CLOSED);
            reportClosed();
            break;
        }
        m_webView->showPage();
        if (!m_adsManager) {
            m_adsManager = createAdsManager(m_identity);
            m_adsManager->addPlacement(m_prerollPlacement);
            m_adsManager->addPlacement(m_midrollPlacement);
        }
        break;
    case ADS_VIEW:
        if (m_webView) m_webView->dim();
        // With no ads manager yet, or no ad to show, the video starts at once. Otherwise the view
        // stays in ADS_VIEW until onAdHidden moves it on.
        if (m_adsManager && m_adsManager->show(m_prerollPlacement)) {
            m_adsManager->setTrackingParameters(m_prerollPlacement, {{"group", m_groupId},
                                                                     {"channel", m_video.category},
                                                                     {"videoId", m_video.id},
                                                                     {"videoName", m_video.title}});
        } else {
            setState(VIDEO_VIEW);
        }
        break;
    case VIDEO_VIEW:
        // Entering this state means playing from the beginning. The return from a midroll ad
        // therefore does not pass through setState, which would lose the position.
        m_resumePosition = 0;
        startPlayback();
        break;
    case FAILED:
        if (m_listener) m_listener->onViewLoaded(false);
        break;
    case CREDITS_VIEW:
        if (m_webView) m_webView->hide();
        break;
    }
}

void ChannelView::enterViewReady() {
    if (m_webView) m_webView->show();
    std::string token;
    std::string encodedId;
    // Token and id are fetched before the page is initialised, so an identity that throws leads to
    // FAILED with onViewLoaded(false), and the page never receives half of its data.
    try {
        if (m_identity) {
            token = m_identity->getAccessToken();
            // Only an nbx::Session has an encoded id; for other identities the text stays empty.
            if (const auto* session = dynamic_cast<const nbx::Session*>(m_identity.get()))
                encodedId = session->getEncodedId();
        }
    } catch (const std::exception&) {
        setState(FAILED);
        return;
    }
    if (m_webView) {
        m_webView->onInitialized(*m_config, *m_model, m_lastOpenedTimestamp, token, encodedId, m_clientId,
                                 m_groupId);
        if (!m_channelId.empty())
            m_webView->openChannel(m_channelId, m_groupId);
        else
            m_webView->openDefaultView(m_groupId);
        if (m_showBackButton) m_webView->showBackButton();
    }
    // The time stamp belongs to one load and is used up here, so it cannot be handed to the page
    // again without a new loadChannelView.
    m_lastOpenedTimestamp.clear();
    if (m_listener) m_listener->onViewLoaded(true);
    playSound("glimmo_transition");
    // Comes last because it runs the whole entry into CHANNEL_VIEW. During onViewLoaded above, the
    // state is still VIEW_READY.
    setState(CHANNEL_VIEW);
}

void ChannelView::reportClosed() {
    if (m_listener) m_listener->onViewClosed();
}

void ChannelView::openVideo(const VideoInfo& video) {
    if (video.id.empty() || video.contentUrl.empty()) return;
    // A copy, because the device query is appended to its address and the quartile points to its
    // cue points. The caller's video stays unchanged, and each opening starts from a fresh one.
    m_video = video;
    m_videoStarted = false;
    appendVideoUrlParameters(m_video, m_config->getDeviceQuery());
    // Besides returning the choice, decideAdSkip works on m_adDecision, from which the reason for
    // the skip is read below.
    const bool skip = decideAdSkip(m_adDecision, m_model->getVideosBeforeAd(), m_model->hasWatchedVideos(m_groupId),
                                   m_video.noAds);
    if (!skip) {
        setState(ADS_VIEW);
        return;
    }
    const std::string reason = m_adDecision.getReason();
    if (m_analytics) m_analytics->logVideoAdSkipped(m_groupId, m_video.category, m_video.title, reason);
    setState(VIDEO_VIEW);
    // A skip because of the ratio moves the count on, as a preroll that was shown does in
    // onAdHidden. Skips for other reasons leave it alone.
    if (reason == AD_SKIP_ADS_RATIO) m_model->countVideoForAds();
}

void ChannelView::onAdHidden(const std::string& placement) {
    if (placement == m_prerollPlacement) {
        // A report that comes after the view has left ADS_VIEW must neither restart the video nor
        // count it again.
        if (m_state != ADS_VIEW) return;
        setState(VIDEO_VIEW);
        m_model->countVideoForAds();
    } else if (placement == m_midrollPlacement && m_state == VIDEO_VIEW && m_videoPlayer) {
        // The player was closed for the ad, so the video is set anew at the position that
        // onCuePointReached stored.
        m_videoPlayer->setVideo(m_video.contentUrl, m_resumePosition);
        m_videoPlayer->play();
        m_videoPlayer->show();
    }
}

// The names start with "/" because ChannelVideoPlayer::addLayer appends them directly to the image
// folder.
std::string ChannelView::getAgeRatingImage(const std::string& ageRating) {
    static const std::pair<const char*, const char*> IMAGES[] = {
        {"FI_S", "/age_rate_s.png"},   {"FI_7", "/age_rate_7.png"},   {"FI_12", "/age_rate_12.png"},
        {"FI_16", "/age_rate_16.png"}, {"FI_18", "/age_rate_18.png"},
    };
    for (const auto& [rating, image] : IMAGES)
        if (ageRating == rating) return image;
    return "/age_rate";
}

// Sets the player up completely before play. The player is created on first use and then kept, so
// the cue points of the previous video have to be cleared.
void ChannelView::startPlayback() {
    if (m_video.contentUrl.empty()) return;
    if (!m_videoPlayer) m_videoPlayer = createVideoPlayer(m_config->getParams().imageFolder);
    m_videoPlayer->setVideo(m_video.contentUrl, m_resumePosition);
    if (m_config->isVideoAgeRatingEnabled())
        m_videoPlayer->addLayer(getAgeRatingImage(m_video.ageRating), AGE_RATING_POSITION, AGE_RATING_SECONDS);
    m_videoPlayer->clearCuePoints();
    addQuartileCuePoints();
    m_videoPlayer->setCuePoints(m_video.cuePoints);
    m_videoPlayer->play();
    m_videoPlayer->show();
}

// Each factor is a quarter step divided by 1000: a length of 120000 gives cue times of 30, 60 and
// 90. Without a positive length all three would fall at or before the start, so none are added.
void ChannelView::addQuartileCuePoints() {
    if (m_video.length <= 0) return;
    static const std::pair<const char*, double> QUARTILES[] = {{"Q25", 0.00025}, {"Q50", 0.0005}, {"Q75", 0.00075}};
    for (const auto& [name, factor] : QUARTILES)
        m_video.cuePoints.push_back({name, CUE_QUARTILE, static_cast<float>(m_video.length * factor)});
}

void ChannelView::onPlayRequested() {
    if (m_videoPlayer && m_listener) m_listener->onVideoPlayRequested(m_video);
}

void ChannelView::onVideoStarted() {
    // Reports a start once; openVideo and onVideoFinished reset the flag. Starts outside
    // VIDEO_VIEW are ignored.
    if (!m_videoPlayer || m_state != VIDEO_VIEW || m_videoStarted) return;
    m_videoStarted = true;
    if (m_webView) m_webView->showPage();
    if (m_video.id.empty() || !m_listener) return;
    m_listener->onVideoStarted(m_video);
    // Without a web view, the running video is what tells the listener that the view is loaded.
    if (!m_webView) m_listener->onViewLoaded(true);
}

void ChannelView::onPlayerClosed() {
    setState(CHANNEL_VIEW);
}

void ChannelView::onPlaylistFinished() {
    setState(CHANNEL_VIEW);
}

// Resets the start flag even when no video id is set. firstOfDay is filled in by the model and
// stays false after an error, as the model is not asked then.
void ChannelView::onVideoFinished(int reason, float position, float duration) {
    m_videoStarted = false;
    if (m_video.id.empty()) return;
    const bool error = isPlayerError(reason);
    bool firstOfDay = false;
    // A video that failed was not watched.
    if (!error) m_model->setVideoWatched(m_groupId, m_video.id, firstOfDay);
    if (m_webView) {
        if (error)
            m_webView->onVideoPlayerError(reason);
        else
            m_webView->onVideoWatched(m_video.id, reason == pf::VideoPlayerImplBase::FINISH_ENDED);
    }
    if (m_listener) m_listener->onVideoFinished(m_video, error, firstOfDay, position, duration);
}

void ChannelView::onCuePointReached(const CuePoint& cuePoint) {
    if (cuePoint.type == CUE_QUARTILE) {
        if (m_listener) m_listener->onQuartileReached(m_video, cuePoint);
    } else if (cuePoint.type == CUE_PROMOTION) {
        if (cuePoint.name != MAIN_VIEW_PROMOTION && m_listener)
            m_listener->onPromotion(cuePoint, m_video.promos, m_video, m_video.groupId, m_video.marketingName);
    } else if (cuePoint.type == CUE_MIDROLL) {
        // The ad is shown first and the player closed only if that worked, so without an ad the
        // video simply runs on. The time of the cue point becomes the place to resume.
        if (m_adsManager && !m_video.noAds && m_adsManager->show(m_midrollPlacement)) {
            if (m_videoPlayer) m_videoPlayer->close();
            m_resumePosition = cuePoint.time;
        }
    }
}

// Only a failure during loading changes the state here; a page that fails later does not end the
// view.
void ChannelView::onPageLoaded(bool success) {
    if (m_state == LOADING_VIEW && !success) setState(FAILED);
}

// Once the channel is shown, the web view must not follow links itself. In the other states
// loading goes on, which the front page needs in order to appear.
int ChannelView::onLinkClicked(const std::string&) {
    return m_state == CHANNEL_VIEW ? pf::WebView::DONT_LOAD_PAGE : pf::WebView::LOAD_PAGE_INTO_WEBVIEW;
}

void ChannelView::onFrontUrlReady(const std::string& url, ChannelView* view, uint64_t load) {
    if (view == this && load == m_load && m_state == LOADING_VIEW && m_webView) m_webView->loadUrl(url);
}

void ChannelView::onLoadFailed(ChannelView* view, uint64_t load) {
    // A failed request and the timeout may both arrive for one load. The first sets FAILED, so the
    // second no longer finds LOADING_VIEW and the listener is told once.
    if (view == this && load == m_load && m_state == LOADING_VIEW) setState(FAILED);
}

void ChannelView::onCloseEvent(ChannelView* view, uint64_t serial) {
    // Compared with m_serial and not m_load: a close is meant for the view, whichever load is
    // current.
    if (view != this || serial != m_serial) return;
    setState(CLOSED);
    reportClosed();
}

void ChannelView::onKeyUp(framework::KeyType key) {
    // The key goes to the page only while the channel is shown, so it has no effect here during an
    // ad, a video or loading.
    if (key == KEY_BACK && m_webView && m_state == CHANNEL_VIEW) m_webView->onBackKeyUp();
}

} // namespace glimmotv
