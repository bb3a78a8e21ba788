/*
 * Turns links and JSON text into descriptions of videos, channels and ads. A video link goes to
 * the app link reader first and is searched for known path patterns if the reader refuses it; a
 * channel link is cut at its group and channel markers. The ids found are then looked up in the
 * channel model, and ids it does not know still come back without further details. Input that does
 * not fit gives an empty description, or no value for an ad link.
 */
#include "glimmo/channel/ChannelDeepLinkHandler.h"

#include "glimmo/channel/ChannelConfig.h"
#include "glimmo/channel/ChannelModel.h"
#include "glimmo/channel/ChannelUtils.h"
#include "lang/String.h"
#include "util/JSON.h"

#include <exception>
#include <tuple>

namespace glimmotv {

using util::JSON;

namespace {

const std::string CHANNEL_MARKER = "//glimmotv/group/";
const std::string CHANNEL_ID_MARKER = "/channel/";

// The host of an https address of the build's settings.
std::string hostOf(const std::string& address) {
    const std::string scheme = "https://";
    // The prefix test makes start 8 for an address with the scheme and 0 for one without.
    const size_t start = address.rfind(scheme, 0) == 0 ? scheme.size() : 0;
    // Without a slash, find returns npos; npos minus start is still larger than what is left, so
    // substr runs to the end.
    return address.substr(start, address.find('/', start) - start);
}

// The video link patterns, tried in this order; the first decides.
const std::vector<std::string>& videoPatterns() {
    // The position matters: parseVideoPath reads a group id only for index 0, so a new pattern
    // must not be put in front.
    static const std::vector<std::string> patterns = {
        "glimmotv/video/",
        "glimmotv/channels/",
        hostOf(ChannelConfig::defaultRedirectUrl()) + "/channels/",
        hostOf(ChannelConfig::defaultCloudBase()) + "/channel/",
    };
    return patterns;
}

// Covers both spellings of the escaped slash; other escapes stay as they are.
std::string decodeSlashes(std::string text) {
    replaceAll(text, "%2F", "/");
    replaceAll(text, "%2f", "/");
    return text;
}

// The text from start up to the next "/", or to the end when untilEnd allows it (else empty).
std::string segmentAt(const std::string& text, size_t start, bool untilEnd) {
    const size_t slash = text.find('/', start);
    if (slash == std::string::npos) return untilEnd ? text.substr(start) : "";
    return text.substr(start, slash - start);
}

bool defaultAppLinkReader(const std::string& link, nbx::Social::AppLinkData& data) {
    return nbx::Social::getInstance().onOpenUrl(link, &data, "");
}

} // namespace

ChannelDeepLinkHandler::ChannelDeepLinkHandler(ChannelModel* model)
    : m_model(model), m_appLinkReader(&defaultAppLinkReader) {}

void ChannelDeepLinkHandler::setAppLinkReader(AppLinkReader reader) {
    // An empty reader brings back the default one. Calling an empty std::function would throw, and
    // parseVideoLink calls the reader without a check.
    m_appLinkReader = reader ? std::move(reader) : AppLinkReader(&defaultAppLinkReader);
}

// Returns the video id and the group id. For "glimmotv/video/v7/group/g2" the id is the text up to
// the next slash, "v7", and the group follows "group/", giving "g2".
std::pair<std::string, std::string> ChannelDeepLinkHandler::parseVideoPath(const std::string& link) {
    const auto& patterns = videoPatterns();
    for (size_t index = 0; index < patterns.size(); ++index) {
        const size_t found = link.find(patterns[index]);
        if (found == std::string::npos) continue;
        const size_t start = found + patterns[index].size();
        const size_t slash = link.find('/', start);
        // Nothing follows the id, so there is no group, and parseVideoLink will reject the pair.
        if (slash == std::string::npos) return {link.substr(start), ""};
        // For the other patterns the id is the last piece of the link, however many pieces lie
        // between, and the group stays empty.
        if (index != 0) return {getLastPathComponent(link), ""};
        const size_t group = link.find("group/", slash);
        // The 6 is the length of "group/".
        return {link.substr(start, slash - start),
                group == std::string::npos ? "" : segmentAt(link, group + 6, true)};
    }
    return {};
}

// Both ids are required, whichever way they were found. A link that the reader accepts with a type
// other than 1 leaves them empty and is not tried against the path patterns.
VideoInfo ChannelDeepLinkHandler::parseVideoLink(const std::string& link, bool promoIos, bool promoAndroid,
                                                 int32_t refWidth, int32_t refHeight) {
    (void)promoAndroid; // not decisive on this platform
    std::string videoId;
    std::string groupId;
    nbx::Social::AppLinkData data;
    if (!m_appLinkReader(link, data)) {
        std::tie(videoId, groupId) = parseVideoPath(link);
    } else if (data.type == 1) {
        // The target ends in ".../<video id>/<piece>/<group id>".
        const std::vector<std::string> pieces = lang::split(decodeSlashes(data.value), "/");
        // Counted from the end, so leading pieces do not matter: "x/v7/p/g2" gives group "g2" and
        // video "v7". The size check keeps the subtraction from wrapping below zero.
        if (pieces.size() >= 3) {
            groupId = pieces.back();
            videoId = pieces[pieces.size() - 3];
        }
    }
    if (videoId.empty() || groupId.empty()) return VideoInfo();
    const JSON video = m_model ? m_model->findVideo(groupId, videoId) : JSON();
    if (video.getType() != JSON::Null) {
        VideoInfo info = parseVideoInfo(groupId, video, promoIos, refWidth, refHeight);
        info.groupId = groupId;
        return info;
    }
    // The video is not in the stored content, or there is no model: the ids alone still tell the
    // caller what the link asked for.
    VideoInfo info;
    info.id = videoId;
    info.groupId = groupId;
    return info;
}

VideoInfo ChannelDeepLinkHandler::parseVideoContent(const std::string& groupId, const std::string& text,
                                                    bool promoIos, bool promoAndroid, int32_t refWidth,
                                                    int32_t refHeight) {
    (void)promoAndroid;
    try {
        return parseVideoInfo(groupId, JSON::parse(text), promoIos, refWidth, refHeight);
    } catch (const std::exception&) {
        // Text that is no JSON ends as an empty description, not as an exception for the caller.
        return VideoInfo();
    }
}

std::string ChannelDeepLinkHandler::parseChannelId(const std::string& link) {
    const std::string decoded = decodeSlashes(link);
    const size_t marker = decoded.find(CHANNEL_MARKER);
    if (marker == std::string::npos) return "";
    // Searched from behind the group marker, so an earlier "/channel/" is not taken.
    // "//glimmotv/group/g2/channel/c5" gives "c5".
    const size_t channel = decoded.find(CHANNEL_ID_MARKER, marker + CHANNEL_MARKER.size());
    if (channel == std::string::npos) return "";
    return segmentAt(decoded, channel + CHANNEL_ID_MARKER.size(), true);
}

std::string ChannelDeepLinkHandler::parseGroupId(const std::string& link) {
    const std::string decoded = decodeSlashes(link);
    const size_t marker = decoded.find(CHANNEL_MARKER);
    if (marker == std::string::npos) return "";
    // The group must be followed by a slash: a link that ends right after the group id gives an
    // empty string.
    return segmentAt(decoded, marker + CHANNEL_MARKER.size(), false);
}

ChannelInfo ChannelDeepLinkHandler::parseChannelInfo(const JSON& category) {
    ChannelInfo info;
    const auto id = category.findString("id");
    // An entry without an id gives an empty description; the fields after it are optional.
    if (!id) return info;
    info.id = *id;
    if (const auto name = category.findString("marketingName")) info.marketingName = *name;
    if (const auto title = category.findString("title")) info.title = *title;
    if (const auto content = category.findArray("content"))
        for (const JSON& element : content->getArray())
            // A content entry of another type is no video id.
            if (element.getType() == JSON::String) info.content.push_back(element.getString());
    return info;
}

ChannelInfo ChannelDeepLinkHandler::parseChannelLink(const std::string& link) {
    ChannelInfo info;
    const std::string channelId = parseChannelId(link);
    const std::string groupId = parseGroupId(link);
    if (channelId.empty() || groupId.empty()) return info;
    const JSON category = m_model ? m_model->findCategory(groupId, channelId) : JSON();
    if (category.getType() != JSON::Null) info = parseChannelInfo(category);
    // Set after parseChannelInfo, whose result replaces the whole description and carries no group
    // id.
    info.id = channelId;
    info.groupId = groupId;
    return info;
}

// The pieces after the leading one fill the three fields in order, and missing ones are empty:
// "OpenGlimmo/a/b" gives "a", "b" and "".
std::optional<AdLink> ChannelDeepLinkHandler::parseAdLink(const std::string& link) {
    if (link.rfind("OpenGlimmo", 0) != 0) return std::nullopt;
    const std::vector<std::string> pieces = lang::split(link, "/");
    auto piece = [&pieces](size_t i) { return i < pieces.size() ? pieces[i] : std::string(); };
    return AdLink{piece(1), piece(2), piece(3)};
}

} // namespace glimmotv
