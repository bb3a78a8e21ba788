/*
 * Carries a channel request from the first call to a view on screen, a single video or a redirect.
 * The entry points put the wanted group, channel, video or link into members and then all go
 * through fetchServicesConfiguration, which loads the configuration on a worker thread and
 * continues in continueOpening. The helpers are made in initialize, once the default group id has
 * been settled, and an opening that comes earlier waits in m_waitingOpening. m_state follows the
 * view, and the listener hears the outcome and keeps the saved state.
 */
#include "glimmo/channel/ChannelCore.h"

#include "MainThreadGate.h"

#include "glimmo/channel/ChannelAnalyticsLogger.h"
#include "glimmo/channel/ChannelConfig.h"
#include "glimmo/channel/ChannelDeepLinkHandler.h"
#include "glimmo/channel/ChannelKestraAudioEngine.h"
#include "glimmo/channel/ChannelListener.h"
#include "glimmo/channel/ChannelModel.h"
#include "glimmo/channel/ChannelPlatform.h"
#include "glimmo/channel/ChannelPromoView.h"
#include "glimmo/channel/ChannelRequests.h"
#include "glimmo/channel/ChannelUtils.h"
#include "lang/Log.h"
#include "lang/Thread.h"
#include "lang/event/EventProcessor.h"
#include "pf/Launcher.h"
#include "veltra/core/Configuration.h"
#include "veltra/core/Exception.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/core/Tokens.h"
#include "veltra/social/Social.h"

#include <exception>
#include <vector>

namespace glimmotv {

using lang::event::EventProcessor;

// Shared by all cores, so a release asked for by one can reach another; onReleaseView therefore
// checks its own m_state.
const lang::event::Event<void()> ChannelCore::EVENT_RELEASE_VIEW(lang::event::newEventId(),
                                                                 "ChannelCore::EVENT_RELEASE_VIEW");

namespace {

const char* const TAG = "GlimmoTV";
const char* const IMAGE_FOLDER = "glimmodata/images";
// A link containing this text names a channel; other links are kept whole and later read as video
// links.
const char* const CHANNEL_LINK_MARK = "//glimmotv/group/";
constexpr int64_t LOAD_TIMEOUT_SECONDS = 60;
// One frame at sixty frames a second.
constexpr float ONE_FRAME_SECONDS = 0.016666668f;
// One day, 24 times 3600 seconds.
constexpr int64_t CONTENT_MAX_AGE_SECONDS = 86400;
// The promotion reference size of video links, whatever the configuration says.
constexpr int32_t LINK_PROMO_WIDTH = 2048;
constexpr int32_t LINK_PROMO_HEIGHT = 1536;

} // namespace

ChannelCore::ChannelCore(ChannelListener* listener, std::shared_ptr<nbx::IdentitySessionBase> session,
                         const std::string& clientId, audio::AudioOutput* audioOutput)
    : m_session(std::move(session)), m_clientId(clientId), m_gate(std::make_shared<MainThreadGate>()),
      m_alive(std::make_shared<char>()) {
    if (!m_session) throw nbx::Exception("ChannelCore: Identity is null.");
    if (audioOutput) m_audioEngine = new ChannelKestraAudioEngine(audioOutput);
    // Shared: the configuration's worker may still use the session after the core has gone.
    m_configuration = std::make_shared<nbx::Configuration>(m_session);
    // Both answers lead to initialize, since ChannelConfig has put a default group id in place
    // before it reports an error. initialize uses m_config, so the answer must not come before
    // this assignment is done.
    m_config = std::make_unique<ChannelConfig>(
        m_configuration.get(), [this, listener] { initialize(listener); },
        [this, listener](const std::string&) { initialize(listener); });
}

ChannelCore::~ChannelCore() {
    // Closed first, so that a configuration result still on its way cannot reach a core that is
    // being destroyed.
    m_gate->close();
    // Needs the model and the listener, so it comes before the members are released.
    saveChannelData();
    m_promoView.reset();
    m_links.clear();
    // The view was given plain pointers to the requests, the configuration and the model, so it
    // goes before them. In the same way m_config goes before m_configuration, and the link handler
    // before the model.
    m_view = nullptr;
    m_requests = nullptr;
    m_config.reset();
    m_deepLinkHandler = nullptr;
    m_model = nullptr;
    // A load still running keeps the configuration and the session alive until it ends.
    m_configuration.reset();
}

// The view gets the core's helpers as plain pointers, and they must stay in place for as long as
// it lives.
ChannelView* ChannelCore::createView(const std::string& clientId, const std::string& channelId,
                                     const std::string& groupId) {
    return new ChannelView(this, m_soundCallback, m_audioEngine.get(), m_config.get(), m_model.get(),
                           m_requests.get(), m_analytics.get(), m_session, clientId, channelId, groupId);
}

void ChannelCore::initialize(ChannelListener* listener) {
    m_servicesConfigured = false;
    m_state = 0;
    m_active = true;
    m_view = nullptr;
    m_listener = listener;
    // An opening that came before keeps what it asked for.
    if (!m_waitingOpening) {
        m_channelId.clear();
        m_videoId.clear();
        m_pendingLink.clear();
        m_showBackButton = false;
    }
    m_videoPlaying = false;
    if (isSystemVersionBelow6()) registerUrlCache(true);
    m_analytics = new ChannelAnalyticsLogger;
    // Restores the saved state; without a listener the model starts from an empty text.
    m_model = new ChannelModel(m_listener ? m_listener->loadChannelData() : std::string());
    // Order matters here: the handler takes the model's pointer, so the model has to exist
    // already.
    m_deepLinkHandler = new ChannelDeepLinkHandler(m_model.get());
    m_requests = new ChannelRequests(m_config.get(), m_session);
    m_links.push_back(EventProcessor::getDefault()->doListen(EVENT_RELEASE_VIEW, [this] { onReleaseView(); }, true));
    const std::string group = m_config->getDefaultGroupId();
    // Fetches the default group's content ahead of any opening. With no failure callback, a failed
    // request simply leaves the model as it was.
    m_requests->requestVideosContent(
        group, [this, group](const std::string& body) { onGroupContentLoaded(group, body); }, nullptr);
    // Picks up an opening that fetchServicesConfiguration had to leave because there was no model
    // yet. It is copied out before the reset, since the call may store it in m_waitingOpening
    // again.
    if (m_waitingOpening && !m_configurationLoading) {
        const Opening opening = *m_waitingOpening;
        m_waitingOpening.reset();
        fetchServicesConfiguration(opening);
    }
}

void ChannelCore::openChannelView(const std::string& locale, const std::string& notificationInfo,
                                  const std::string& entryPoint, bool, const std::string& groupId,
                                  const std::string& channelId, const std::string& videoId, int32_t width,
                                  int32_t height) {
    // The start from which setViewState measures the loading time.
    m_startTime = nbx::wallClockSeconds();
    m_groupId = groupId;
    m_channelId = channelId;
    m_videoId = videoId;
    // One missing side replaces both: 800 by 0 on a 1920 by 1080 screen becomes 1920 by 1080.
    if (width == 0 || height == 0) {
        width = getScreenWidthInPixels();
        height = getScreenHeightInPixels();
    }
    fetchServicesConfiguration({locale, width, height, notificationInfo, entryPoint});
}

void ChannelCore::openDeepLink(const std::string& url, int32_t width, int32_t height, const std::string& locale,
                               const std::string& notificationInfo, const std::string& entryPoint, bool,
                               const std::string& backButton) {
    m_channelId.clear();
    m_groupId.clear();
    // Any text that is not empty asks for the back button; its content is not looked at.
    m_showBackButton = !backButton.empty();
    if (url.find(CHANNEL_LINK_MARK) != std::string::npos)
        applyChannelLink(url);
    else
        m_pendingLink = url;
    fetchServicesConfiguration({locale, width, height, notificationInfo, entryPoint});
}

void ChannelCore::applyChannelLink(const std::string& url) {
    if (!m_deepLinkHandler) return;
    const ChannelInfo channel = m_deepLinkHandler->parseChannelLink(url);
    m_channelId = channel.id;
    m_groupId = channel.groupId;
}

// False means the link is not an ad link and nothing was changed. A recognised link opens at full
// screen size, with a fixed locale and entry point. The parser needs no handler object, so this
// also works before initialize.
bool ChannelCore::handleAdLink(const std::string&, const std::string& link) {
    const std::optional<AdLink> target = ChannelDeepLinkHandler::parseAdLink(link);
    if (!target) return false;
    m_startTime = nbx::wallClockSeconds();
    m_groupId = target->groupId;
    m_channelId = target->channelId;
    m_videoId = target->videoId;
    fetchServicesConfiguration({"en_EN", getScreenWidthInPixels(), getScreenHeightInPixels(), "", "Ads deeplink"});
    return true;
}

// Continues at once when the configuration is loaded. Otherwise it stores the opening and makes
// sure that one load is running: if A and then B arrive during a load, B overwrites A and only B
// continues.
void ChannelCore::fetchServicesConfiguration(const Opening& opening) {
    if (m_servicesConfigured) {
        continueOpening(opening);
        return;
    }
    // The latest opening continues once the one load there is has ended.
    m_waitingOpening = opening;
    // Without a model initialize has not run yet; it comes back here with the waiting opening.
    if (m_configurationLoading || !m_model) return;
    m_configurationLoading = true;
    // The worker holds its own references to these three, so they outlast the core if it is
    // destroyed during the refresh. It uses this only inside the call posted through the gate,
    // which the destructor closes.
    std::shared_ptr<nbx::Configuration> configuration = m_configuration;
    std::shared_ptr<nbx::IdentitySessionBase> session = m_session;
    std::shared_ptr<MainThreadGate> gate = m_gate;
    auto load = [this, configuration, session, gate] {
        bool loaded = false;
        try {
            configuration->refresh();
            loaded = true;
        } catch (const std::exception& e) {
            KESTRA_LOG(TAG, lang::log::WARNING, "ChannelCore::openChannelView failed to load configuration! %s",
                       e.what());
        }
        gate->post([this, loaded] { onConfigurationLoaded(loaded); });
    };
    try {
        lang::Ptr<lang::Thread> thread(new lang::Thread(load, false));
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::WARNING, "ChannelCore::openChannelView failed to load configuration! %s",
                   e.what());
        // Takes the same way back as the worker's answer, so a thread that cannot start ends as an
        // ordinary failed load.
        gate->post([this] { onConfigurationLoaded(false); });
    }
}

void ChannelCore::onConfigurationLoaded(bool success) {
    m_configurationLoading = false;
    // A failure leaves this false, so the next opening loads again; after a success later openings
    // skip the load.
    m_servicesConfigured = success;
    if (!m_waitingOpening) return;
    const Opening opening = *m_waitingOpening;
    // Cleared before going on, because the listener may open the channel again from within its
    // call, and a later reset would wipe out that new opening.
    m_waitingOpening.reset();
    if (success)
        continueOpening(opening);
    else if (m_listener)
        m_listener->onChannelLoadFailed();
}

// A wanted video comes before a pending link, and the plain channel view is shown when there is
// neither. applyConfiguration runs first because it fills in an empty m_groupId, which the three
// paths rely on.
void ChannelCore::continueOpening(const Opening& opening) {
    applyConfiguration();
    if (!m_videoId.empty())
        loadSingleVideo(opening.width, opening.height);
    else if (!m_pendingLink.empty())
        handledWithVideoId(m_pendingLink, opening.width, opening.height);
    else
        showChannelView(opening);
}

// Runs for every opening, so the social services, the ad ratio and the sharing address follow the
// current settings and group.
void ChannelCore::applyConfiguration() {
    std::vector<nbx::Social::Service> services;
    if (m_config->showFacebook()) services.push_back(nbx::Social::Facebook);
    if (m_config->showOther()) services.push_back(nbx::Social::Others);
    nbx::Social::getInstance().configure(services);
    m_model->setVideoAdsRatio(m_config->getVideoAdsRatio());
    sharingBaseUrl = m_config->getSharingUrl(m_groupId);
    if (m_groupId.empty()) m_groupId = m_config->getDefaultGroupId();
}

// An enabled group is shown, a disabled one is redirected if its settings allow that, and
// otherwise the listener is told of a failure.
void ChannelCore::showChannelView(const Opening& opening) {
    if (m_config->isEnabled(m_groupId)) {
        m_config->setParams({0, 0, opening.width, opening.height, LOAD_TIMEOUT_SECONDS, opening.locale, IMAGE_FOLDER,
                             opening.entryPoint, opening.notificationInfo});
        // A view that is already there is used again, which is why the channel and group are
        // passed once more to loadChannelView.
        if (!m_view) m_view = createView(m_clientId, m_channelId, m_groupId);
        m_view->loadChannelView(m_model->getLastOpenedTimestamp(m_groupId), m_channelId, m_groupId,
                                m_showBackButton);
        // The only state in which cancelChannelViewLoading agrees to cancel.
        m_state = 1;
    } else if (m_config->isRedirectEnabled(m_groupId)) {
        redirect("");
    } else if (m_listener) {
        m_listener->onChannelLoadFailed();
    }
}

// The suffix is joined on without a separator, so it must be empty or start with a slash. The
// new-videos count is set to zero, and the listener is told before the page opens.
void ChannelCore::redirect(const std::string& suffix) {
    m_model->setNewVideosCount(m_groupId, 0, true);
    if (m_listener) m_listener->onChannelRedirected();
    pf::Launcher().openURL(m_config->getRedirectUrl(m_groupId) + suffix);
}

void ChannelCore::loadSingleVideo(int32_t width, int32_t height) {
    if (m_config->isEnabled(m_groupId)) {
        // Copied for the callback, because another opening may change m_groupId before the answer
        // comes.
        const std::string group = m_groupId;
        m_requests->requestVideosContent(
            m_videoId, group,
            [this, group, width, height](const std::string& body) {
                const VideoInfo video =
                    m_deepLinkHandler->parseVideoContent(group, body, m_config->isPromoIosEnabled(),
                                                         m_config->isPromoAndroidEnabled(), LINK_PROMO_WIDTH,
                                                         LINK_PROMO_HEIGHT);
                showSingleVideo(video, width, height);
            },
            [this] {
                if (m_listener) m_listener->onChannelLoadFailed();
            });
    } else if (m_config->isRedirectEnabled(m_groupId)) {
        std::string suffix;
        // Only the default group's page is given a path to the video: channel "c7" and video "v3"
        // add "/channels/c7/v3". Other groups go to their plain redirect address.
        if (!m_channelId.empty() && m_groupId == m_config->getDefaultGroupId())
            suffix.append("/channels/").append(m_channelId).append("/").append(m_videoId);
        redirect(suffix);
    } else if (m_listener) {
        m_listener->onChannelLoadFailed();
    }
    // Used once. openDeepLink does not touch m_videoId, so a value left here would win over the
    // next link in continueOpening.
    m_videoId.clear();
}

// A link that already yields a content address is played at once. One with only a group and a
// video id is parked in the handler while its content is requested. A link lacking either id is
// dropped.
void ChannelCore::handledWithVideoId(const std::string& link, int32_t width, int32_t height) {
    const VideoInfo video = m_deepLinkHandler->parseVideoLink(link, m_config->isPromoIosEnabled(),
                                                              m_config->isPromoAndroidEnabled(), LINK_PROMO_WIDTH,
                                                              LINK_PROMO_HEIGHT);
    if (!video.groupId.empty() && !video.id.empty()) {
        if (!video.contentUrl.empty()) {
            // Only one link is held at a time; another that needs a request while one is pending
            // is ignored.
            showSingleVideo(video, width, height);
        } else if (!m_deepLinkHandler->hasPendingLink()) {
            m_deepLinkHandler->setPendingLink({link, width, height});
            const std::string group = video.groupId;
            m_requests->requestVideosContent(
                video.id, group, [this, group](const std::string& body) { onPendingVideoContent(group, body); },
                // A link whose content cannot be had is held no longer, so later links can be.
                [this] { m_deepLinkHandler->clearPendingLink(); });
        }
    }
    m_pendingLink.clear();
}

void ChannelCore::onPendingVideoContent(const std::string& groupId, const std::string& body) {
    // The link may have been cleared while the request was running, and then its answer is no
    // longer wanted.
    if (!m_deepLinkHandler->hasPendingLink()) return;
    const VideoInfo video =
        m_deepLinkHandler->parseVideoContent(groupId, body, m_config->isPromoIosEnabled(),
                                             m_config->isPromoAndroidEnabled(), m_config->getPromoRefWidth(),
                                             m_config->getPromoRefHeight());
    // Supplies the size asked for when the link was opened, as the content answer carries none.
    // The link is cleared below even if the content was incomplete, which frees the place for the
    // next one.
    const PendingLink pending = m_deepLinkHandler->getPendingLink();
    if (!video.contentUrl.empty() && !video.id.empty() && !video.groupId.empty())
        showSingleVideo(video, pending.width, pending.height);
    m_deepLinkHandler->clearPendingLink();
}

// Plays in the current view if there is one. Otherwise it makes a view with empty ids and fresh
// size and entry point, keeping the other parameters, such as the locale, from the last setParams.
void ChannelCore::showSingleVideo(const VideoInfo& video, int32_t width, int32_t height) {
    bool opened = true;
    if (!m_view) {
        ChannelConfig::Params params = m_config->getParams();
        params.x = 0;
        params.y = 0;
        params.width = width;
        params.height = height;
        params.entryPoint = "deeplink";
        params.imageFolder = IMAGE_FOLDER;
        m_config->setParams(params);
        m_view = createView("", "", "");
        opened = false;
    }
    m_view->loadVideo(video);
    m_analytics->logPlayingVideoFromDeepLink(video.id, video.title, opened, m_groupId);
}

// Works only while the channel view is loading. The view is dropped at once, without the delayed
// release, and state 5 makes a second call answer false.
bool ChannelCore::cancelChannelViewLoading() {
    if (m_state != 1) return false;
    m_view = nullptr;
    m_state = 5;
    m_analytics->logPageCancel(m_groupId);
    if (m_listener) m_listener->onChannelLoadCancelled();
    return true;
}

void ChannelCore::activate(bool active) {
    // Application events can arrive before initialize has made the model and the requests used
    // below.
    if (!m_model) return;
    m_active = active;
    if (active) {
        // Goes through setViewState so that the loading time is logged and the listener hears that
        // the channel is shown.
        if (m_state == 2) setViewState(3);
        // The current group's content, or the default group's before any opening.
        const std::string group = m_groupId.empty() ? m_config->getDefaultGroupId() : m_groupId;
        // Compares with the time that onGroupContentLoaded stored. Content fetched 3600 seconds
        // ago is kept, while content 90000 seconds old is requested again.
        const int64_t age =
            nbx::wallClockSeconds() - stringToLong(m_model->getLastGroupContentUpdatedTimestamp(group));
        if (age >= CONTENT_MAX_AGE_SECONDS)
            m_requests->requestVideosContent(
                group, [this, group](const std::string& body) { onGroupContentLoaded(group, body); }, nullptr);
        if (m_showBackButton && m_view) m_view->showBackButton();
    } else {
        // Saved on suspending because the system may end a suspended application without running
        // destructors.
        saveChannelData();
        m_channelId.clear();
    }
    if (m_view) m_view->activate(active);
}

// Stores the time along with the content; activate reads it back to judge the age.
void ChannelCore::onGroupContentLoaded(const std::string& groupId, const std::string& body) {
    m_model->setGroupContent(groupId, body, timestampToString(static_cast<long>(nbx::wallClockSeconds())));
}

// Also called from the destructor, where an escaping exception would end the program, so standard
// exceptions stop here.
void ChannelCore::saveChannelData() {
    if (!m_listener || !m_model) return;
    try {
        m_listener->saveChannelData(m_model->serialize());
    } catch (const std::exception&) {
        // The facade reports its own storage failures.
    }
}

// Records the state and acts on two of its values: 4 schedules the release of the view, 3 logs the
// loading time and reports the channel as shown.
void ChannelCore::setViewState(int32_t state) {
    m_state = state;
    if (state == 4) releaseViewLater();
    if (state == 3) {
        m_analytics->logChannelLoadingTime(static_cast<double>(nbx::wallClockSeconds() - m_startTime), m_channelId,
                                           m_groupId);
        if (m_listener) m_listener->onChannelShown();
    }
}

// Goes through the event queue, so a view that is itself the caller is not destroyed in the middle
// of its own call.
void ChannelCore::releaseViewLater() {
    EventProcessor::getDefault()->enqueue(0, ONE_FRAME_SECONDS, EVENT_RELEASE_VIEW);
}

void ChannelCore::onReleaseView() {
    // A new opening may have moved the state on since the event was queued, and its view must then
    // stay.
    if (m_state != 4) return;
    m_showBackButton = false;
    m_view = nullptr;
    m_state = 5;
}

} // namespace glimmotv
