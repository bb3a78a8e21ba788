// The channel page's calls to the native side.
#include "glimmo/channel/ChannelAudioEngine.h"
#include "glimmo/channel/ChannelConfig.h"
#include "glimmo/channel/ChannelModel.h"
#include "glimmo/channel/ChannelUtils.h"
#include "glimmo/channel/ChannelView.h"
#include "glimmo/channel/ChannelViewListener.h"
#include "lang/Analytics.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "pf/Launcher.h"
#include "util/JSON.h"

#include <exception>
#include <map>

namespace glimmotv {

using util::JSON;

namespace {

constexpr float CLOSE_DELAY_SECONDS = 0.1f;

} // namespace

// The call's text is matched against the known page calls, and the whole text goes on to the
// handler, which cuts out its own argument. Text that matches no known call comes back as
// CALL_NONE and has no effect.
void ChannelView::onJavaScriptCall(const std::string& call) {
    switch (ChannelWebView::findPageCall(call)) {
    case ChannelWebView::CALL_READY:
        // Ready counts only while the view is still loading, so a second ready from the page can't
        // pull a later state back to VIEW_READY.
        if (m_state == LOADING_VIEW) setState(VIEW_READY);
        break;
    case ChannelWebView::CALL_PLAY_SOUND:
        handlePlaySound(call);
        break;
    case ChannelWebView::CALL_SET_VIEW_DATA:
        handleSetViewData(call);
        break;
    case ChannelWebView::CALL_OPEN_VIDEO:
        // Both open-video calls are honoured only in CHANNEL_VIEW; in another state, such as the
        // credits, the call is dropped.
        if (m_state == CHANNEL_VIEW) handleOpenVideo(call);
        break;
    case ChannelWebView::CALL_LOG_EVENT:
        handleLogEvent(call);
        break;
    case ChannelWebView::CALL_LOG_DEBUG:
        ChannelWebView::getLogDebugArgument(call);
        break;
    case ChannelWebView::CALL_CLOSE:
        // The close is queued for 0.1 seconds later instead of being done here, so this call from
        // the web view can return first.
        lang::event::EventProcessor::getDefault()->enqueue(0, CLOSE_DELAY_SECONDS, EVENT_CLOSE, this, m_serial);
        break;
    case ChannelWebView::CALL_ALL_VIDEOS_WATCHED:
        if (m_listener) m_listener->onAllVideosWatched();
        break;
    case ChannelWebView::CALL_ALL_EPISODES_WATCHED:
        if (m_listener) m_listener->onAllEpisodesWatched();
        break;
    case ChannelWebView::CALL_SET_CURRENT_CHANNEL:
        handleSetCurrentChannel(call);
        break;
    case ChannelWebView::CALL_OPEN_VIDEO_V2:
        if (m_state == CHANNEL_VIEW) handleOpenVideoV2(call);
        break;
    case ChannelWebView::CALL_SHARE:
        break;
    case ChannelWebView::CALL_LAUNCH_URL:
        handleLaunchUrl(call);
        break;
    case ChannelWebView::CALL_SHOW_CREDITS:
        setState(CREDITS_VIEW);
        if (m_listener) m_listener->onShowCredits();
        break;
    case ChannelWebView::CALL_NONE:
        break;
    }
}

void ChannelView::handlePlaySound(const std::string& call) {
    const std::string name = ChannelWebView::getPlaySoundArgument(call);
    if (!name.empty()) playSound(name);
}

void ChannelView::handleSetViewData(const std::string& call) {
    try {
        const JSON data = JSON::parse(ChannelWebView::getViewDataArgument(call));
        // The listener runs inside the try as well, so a lang::Exception it throws is dropped just
        // like one from text that isn't valid JSON.
        if (m_listener) m_listener->onViewData(data);
    } catch (const lang::Exception&) {
    }
}

void ChannelView::handleOpenVideo(const std::string& call) {
    const std::string url = ChannelWebView::getOpenVideoArgument(call);
    std::map<std::string, std::string> parameters;
    getUrlParameters(url, parameters);
    VideoInfo video;
    // The argument is a URL that doubles as the video's description: its query gives the id and
    // title, and the URL itself is the content address. operator[] yields an empty string for a
    // parameter that is absent.
    video.id = parameters["id"];
    video.title = parameters["name"];
    video.contentUrl = url;
    // Presence alone decides here; the value given to noAds isn't looked at.
    video.noAds = parameters.count("noAds") != 0;
    // openVideo adds the device parameters.
    openVideo(video);
}

void ChannelView::handleLogEvent(const std::string& call) {
    std::string name;
    std::map<std::string, std::string> parameters;
    // A true result only means that the JSON could be read, so an event without a name has to be
    // caught by the separate empty check.
    if (!ChannelWebView::getLogEventArguments(call, name, parameters) || name.empty()) return;
    if (!lang::analytics::isPlainEventName(name)) {
        KESTRA_LOG("GlimmoTV", lang::log::WARNING, "ChannelView: the page's event name is not one to log");
        return;
    }
    if (m_listener) m_listener->onLogEvent(name, parameters);
}

void ChannelView::handleSetCurrentChannel(const std::string& call) {
    const std::string channel = getLastPathComponent(ChannelWebView::getCurrentChannelArgument(call));
    // The listener hears of each change, including an empty name or "channels", which the next
    // line keeps from becoming the current channel.
    if (m_listener) m_listener->onChannelChanged(channel);
    if (channel.empty() || channel == "channels") return;
    // The first channel only sets the placement parameters. Later calls also refresh both
    // placements, after the parameters are set.
    if (m_currentChannel.empty()) {
        setCurrentChannel(channel);
        return;
    }
    setCurrentChannel(channel);
    if (m_adsManager) {
        m_adsManager->refresh(m_prerollPlacement);
        m_adsManager->refresh(m_midrollPlacement);
    }
}

bool ChannelView::setCurrentChannel(const std::string& channel) {
    // Without an ads manager the channel isn't remembered either, so an empty m_currentChannel
    // stays empty and handleSetCurrentChannel keeps taking its first-channel branch.
    if (!m_adsManager || channel == m_currentChannel) return false;
    m_currentChannel = channel;
    const std::map<std::string, std::string> params = {
        {"group", m_groupId}, {"channel", m_currentChannel}, {"videoId", m_video.id}};
    m_adsManager->setPlacementCustomParameters(m_prerollPlacement, params);
    m_adsManager->setPlacementCustomParameters(m_midrollPlacement, params);
    return true;
}

void ChannelView::handleOpenVideoV2(const std::string& call) {
    VideoInfo video;
    const std::string argument = ChannelWebView::getOpenVideoV2Argument(call);
    // An empty or unreadable argument doesn't stop the call: openVideo then gets a default
    // VideoInfo.
    if (!argument.empty()) {
        try {
            video = parseVideoInfo(m_groupId, JSON::parse(argument), m_config->isPromoIosEnabled(),
                                   m_config->getPromoRefWidth(), m_config->getPromoRefHeight());
        } catch (const lang::Exception&) {
            video = VideoInfo();
        }
    }
    openVideo(video);
}

void ChannelView::handleLaunchUrl(const std::string& call) {
    pf::Launcher().openURL(ChannelWebView::getLaunchUrlArgument(call));
}

} // namespace glimmotv
