/*
 * Carries messages between native code and the channel page in a web view. Calls from the page
 * arrive as script text, are dropped unless the current page has the front page's origin, and
 * otherwise go to the listener, which uses findPageCall and the argument getters to take them
 * apart. In the other direction each notification is built as a script that calls a function under
 * the API prefix, and run() starts it without waiting for a result. Start-up data and access
 * tokens are sent only while the front page is current. PAGE_CALLS and the PageCall enumeration
 * must stay in step, since the enumerator is the index into the table.
 */
#include "glimmo/channel/ChannelWebView.h"

#include "glimmo/channel/ChannelConfig.h"
#include "glimmo/channel/ChannelModel.h"
#include "glimmo/channel/ChannelUtils.h"
#include "io/URI.h"
#include "lang/Log.h"
#include "util/JSON.h"

#include <cctype>
#include <exception>

namespace glimmotv {

using util::JSON;

namespace {

const char* const API = "Veltra.Front.Channel.API.";

// The text as it may stand between double quotes in a script.
std::string quoted(const std::string& text) {
    // Serialising the text as a JSON string escapes it and puts quotes around it; cutting the
    // first and last character leaves only the escaped inside. For example a"b is serialised as
    // "a\"b" and returned as a\"b.
    const std::string json = JSON(text).toString();
    return json.substr(1, json.size() - 2);
}

// The arguments are pasted in as they are, so the caller must pass valid script text, with strings
// already quoted and escaped. call("onActivated", "true") gives the API prefix followed by
// onActivated(true).
std::string call(const char* function, const std::string& arguments = std::string()) {
    return std::string(API).append(function).append("(").append(arguments).append(")");
}

// In the order of ChannelWebView::PageCall.
const char* const PAGE_CALLS[] = {
    "Veltra.Platform.Channel.ready",
    "Veltra.Platform.Channel.playSound",
    "Veltra.Platform.Channel.setViewData",
    "Veltra.Platform.Channel.openVideo",
    "Veltra.Platform.Channel.logEvent",
    "Veltra.Platform.Channel.v2.logDebug",
    "Veltra.Platform.Channel.close",
    "Veltra.Platform.Channel.allVideosWatched",
    "Veltra.Platform.Channel.allEpisodesWatched",
    "Veltra.Platform.Channel.v2.setCurrentChannel",
    "Veltra.Platform.Channel.v2.openVideo",
    "Veltra.Platform.Channel.v2.share",
    "Veltra.Platform.Channel.v2.launchURL",
    "Veltra.Platform.Channel.showCredits",
};
// This checks only the number of entries, not their order. A new call needs its name and its
// enumerator at the same position, with CALL_NONE kept last.
static_assert(sizeof(PAGE_CALLS) / sizeof(PAGE_CALLS[0]) == ChannelWebView::CALL_NONE);

// The opening quote is part of the marker searched for, so only an argument in double quotes
// directly after the parenthesis is found.
std::string quotedArgument(const std::string& call, ChannelWebView::PageCall name) {
    return getStringBetween(call, std::string(PAGE_CALLS[name]).append("(\""), '"');
}

// Here the marker ends at the parenthesis, so what is returned is the raw JSON text, for the
// caller to parse.
std::string jsonArgument(const std::string& call, ChannelWebView::PageCall name) {
    return getStringBetween(call, std::string(PAGE_CALLS[name]).append("("), ')');
}

} // namespace

ChannelWebView::PageCall ChannelWebView::findPageCall(const std::string& text) {
    for (int32_t i = 0; i < CALL_NONE; ++i) {
        const size_t length = std::char_traits<char>::length(PAGE_CALLS[i]);
        // A matching start isn't enough: the text must end there or go on with a parenthesis.
        // Otherwise a longer name such as playSounds would be taken for playSound. Reading
        // text[length] is in range, because the sizes are known to differ by then and the start
        // has matched.
        if (text.compare(0, length, PAGE_CALLS[i]) == 0 && (text.size() == length || text[length] == '('))
            return PageCall(i);
    }
    return CALL_NONE;
}

const char* ChannelWebView::getPageCallName(PageCall call) {
    // CALL_NONE and values outside the table give an empty name instead of an index past its end.
    return call >= 0 && call < CALL_NONE ? PAGE_CALLS[call] : "";
}

std::string ChannelWebView::getPlaySoundArgument(const std::string& call) {
    return quotedArgument(call, CALL_PLAY_SOUND);
}

std::string ChannelWebView::getViewDataArgument(const std::string& call) {
    return jsonArgument(call, CALL_SET_VIEW_DATA);
}

std::string ChannelWebView::getOpenVideoArgument(const std::string& call) {
    return quotedArgument(call, CALL_OPEN_VIDEO);
}

std::string ChannelWebView::getLogDebugArgument(const std::string& call) {
    return quotedArgument(call, CALL_LOG_DEBUG);
}

std::string ChannelWebView::getCurrentChannelArgument(const std::string& call) {
    return quotedArgument(call, CALL_SET_CURRENT_CHANNEL);
}

std::string ChannelWebView::getOpenVideoV2Argument(const std::string& call) {
    return jsonArgument(call, CALL_OPEN_VIDEO_V2);
}

std::string ChannelWebView::getLaunchUrlArgument(const std::string& call) {
    return quotedArgument(call, CALL_LAUNCH_URL);
}

bool ChannelWebView::getLogEventArguments(const std::string& call, std::string& name,
                                          std::map<std::string, std::string>& parameters) {
    // Returns true when the JSON could be read, even if it has no name; the name then keeps what
    // the caller passed in. A name that isn't a string, or params that aren't an object, end in
    // the catch and give false, by which time the name may already be set.
    try {
        const JSON event = JSON::parse(jsonArgument(call, CALL_LOG_EVENT));
        if (const auto found = event.find("name")) {
            found->expectType(JSON::String);
            name = found->getString();
        }
        if (const auto found = event.find("params")) {
            found->expectType(JSON::Object);
            // Values that aren't strings are skipped without failing the event: from {"a": "1",
            // "b": 2} only a is taken over.
            for (const JSON::Member& member : found->getObject())
                if (member.value.getType() == JSON::String) parameters[member.key] = member.value.getString();
        }
        return true;
    } catch (const lang::Exception&) {
        return false;
    }
}

ChannelWebView::ChannelWebView(int x, int y, int width, int height, ChannelWebViewListener* listener,
                               const std::string& frontPageUrl)
    : m_webView(new pf::WebView(x, y, width, height, false)), m_listener(listener),
      m_frontOrigin(originOf(frontPageUrl)) {
    m_webView->setListener(this);
}

ChannelWebView::~ChannelWebView() = default;

// Reduces a URL to scheme, host and port in one normal form, so that two URLs can be compared as
// plain strings. Path and query don't count.
std::string ChannelWebView::originOf(const std::string& url) {
    const io::URI uri(url);
    std::string scheme = uri.getScheme();
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a plain char may hold.
    for (char& c : scheme)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // Anything but http or https with a host has no origin here and gives an empty string.
    if ((scheme != "http" && scheme != "https") || uri.getHost().empty()) return std::string();
    std::string host = uri.getHost();
    for (char& c : host)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // A URL without a port gets its scheme's default, so https with no port and https with port
    // 443 have the same origin.
    const int port = uri.getPort() >= 0 ? uri.getPort() : scheme == "https" ? 443 : 80;
    return scheme.append("://").append(host).append(":").append(std::to_string(port));
}

bool ChannelWebView::isOnFrontPage() const {
    // The empty check matters: if the front page's URL had no origin, a current page without one
    // would otherwise compare equal and pass as the front page.
    return !m_frontOrigin.empty() && originOf(m_webView->getCurrentUrl()) == m_frontOrigin;
}

void ChannelWebView::run(const std::string& script) {
    m_webView->asyncExecuteJavaScript(script);
}

void ChannelWebView::loadUrl(const std::string& url) {
    m_webView->loadPage(url);
}

void ChannelWebView::show() {
    m_webView->show();
}

void ChannelWebView::hide() {
    m_webView->hide();
}

void ChannelWebView::onWebViewPageLoaded(bool success, const std::string&, pf::WebView*) {
    if (m_listener) m_listener->onPageLoaded(success);
}

int ChannelWebView::onWebViewLinkClicked(const std::string& url, pf::WebView*) {
    // With no listener to decide, the link isn't followed.
    return m_listener ? m_listener->onLinkClicked(url) : pf::WebView::DONT_LOAD_PAGE;
}

void ChannelWebView::onWebViewCallFromJavaScript(const std::string& message, pf::WebView*) {
    if (!m_listener) return;
    // The origin is checked at the moment the call arrives, because the web view may have moved to
    // another page since the front page was loaded. The listener's handlers don't check it again.
    if (!isOnFrontPage()) {
        KESTRA_LOG("GlimmoTV", lang::log::WARNING,
                   "ChannelWebView: a call from a page other than the front page is dropped");
        return;
    }
    m_listener->onJavaScriptCall(message);
}

std::string ChannelWebView::makeInitializedScript(ChannelConfig& config, const ChannelModel& model,
                                                  const std::string& lastOpenedTimestamp,
                                                  const std::string& accessToken, const std::string& appEnv,
                                                  const std::string& clientId, const std::string& groupId) {
    try {
        JSON data(JSON::Object);
        data["url"] = std::string(config.getEnvUrl())
                          .append(config.getServiceName())
                          .append("/")
                          .append(config.getServiceVersion())
                          .append("/");
        data["platformVersion"] = "3.1";
        JSON watched(JSON::Object);
        // The object serves as a set: the video ids are the keys, and the value 1 only marks them
        // as present.
        for (const auto& video : model.getWatchedVideos(groupId))
            watched[video.first] = 1;
        data["watchedVideos"] = std::move(watched);
        data["lastOpenedTimestamp"] = lastOpenedTimestamp;
        data["accessToken"] = accessToken;
        data["clientId"] = clientId;
        data["groupId"] = groupId;
        // The environment and the opening information are left out when empty, so the page finds
        // no such key instead of an empty string.
        if (!appEnv.empty()) data["appEnv"] = appEnv;
        const std::string opening = config.getParams().notificationInfo;
        if (!opening.empty()) data["opening"] = opening;
        return std::string(API).append("v2.onInitialized(").append(data.toString()).append(")");
    } catch (const std::exception& e) {
        KESTRA_LOG("GlimmoTV", lang::log::ERROR,
                   "ChannelWebView::onInitialized: JSON data can't be converted to string! %s", e.what());
        // If building the data fails, the page's function is still called, but without an
        // argument.
        return std::string(API).append("v2.onInitialized()");
    }
}

void ChannelWebView::onInitialized(ChannelConfig& config, const ChannelModel& model,
                                   const std::string& lastOpenedTimestamp, const std::string& accessToken,
                                   const std::string& appEnv, const std::string& clientId,
                                   const std::string& groupId) {
    // The token goes to the front page only.
    if (!isOnFrontPage()) {
        KESTRA_LOG("GlimmoTV", lang::log::WARNING,
                   "ChannelWebView: no start-up data for a page other than the front page");
        return;
    }
    run(makeInitializedScript(config, model, lastOpenedTimestamp, accessToken, appEnv, clientId, groupId));
}

void ChannelWebView::onVideoWatched(const std::string& videoId, bool watchedToTheEnd) {
    // The flag goes out as 1 or 0, not as true or false as in onActivated. For the id v1 watched
    // to the end the arguments are "v1", 1.
    run(call("onVideoWatched",
             std::string("\"").append(quoted(videoId)).append("\", ").append(watchedToTheEnd ? "1" : "0")));
}

void ChannelWebView::onVideoPlayerError(int reason) {
    run(call("onVideoPlayerError", std::to_string(reason)));
}

void ChannelWebView::onAccessTokenUpdated(const std::string& token) {
    // Like the start-up data, a new token must not reach a page of another origin, since the
    // script runs in whatever page is current. The update is dropped here and isn't kept for
    // later.
    if (!isOnFrontPage()) return;
    run(call("onAccessTokenUpdated", std::string("\"").append(quoted(token)).append("\"")));
}

void ChannelWebView::onActivated(bool active) {
    run(call("onActivated", active ? "true" : "false"));
}

void ChannelWebView::openChannel(const std::string& channelId, const std::string& groupId) {
    // The serialised object is passed as the argument itself, since JSON text can stand as an
    // object literal in a script. Serialising also escapes the ids, so quoted() isn't needed.
    JSON data(JSON::Object);
    data["channelId"] = channelId;
    data["groupId"] = groupId;
    run(call("openChannel", data.toString()));
}

void ChannelWebView::openDefaultView(const std::string& groupId) {
    JSON data(JSON::Object);
    data["groupId"] = groupId;
    run(call("v2.openDefaultView", data.toString()));
}

void ChannelWebView::onBackKeyUp() {
    run(call("onBackKeyUp"));
}

// This asks the page's own script to show its content, while show() makes the web view itself
// visible.
void ChannelWebView::showPage() {
    run(call("show"));
}

void ChannelWebView::dim() {
    run(call("dim"));
}

void ChannelWebView::reloadData() {
    run(call("reloadData"));
}

void ChannelWebView::showBackButton() {
    run(call("showBackButton"));
}

} // namespace glimmotv
