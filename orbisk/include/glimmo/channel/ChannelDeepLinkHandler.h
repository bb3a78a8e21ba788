#pragma once

#include "glimmo/channel/VideoInfo.h"
#include "lang/Object.h"
#include "veltra/social/Social.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace util {
class JSON;
}

namespace glimmotv {

class ChannelModel;

// A video link held until its content arrives, with the view size of the opening that brought it.
struct PendingLink {
    std::string url;
    int32_t width = 0;
    int32_t height = 0;
};

// What a channel link names.
struct ChannelInfo {
    std::string id;
    std::string groupId;
    std::string title;
    std::string marketingName;
    std::vector<std::string> content;
};

// What an ad link names; missing pieces are empty.
struct AdLink {
    std::string groupId;
    std::string channelId;
    std::string videoId;
};

// Reads the links that lead into the channel, against the cached content of the state model.
class ChannelDeepLinkHandler : public lang::Object {
public:
    // Offers a link to the social services; true when one took it, filling the app-link record.
    using AppLinkReader = std::function<bool(const std::string& link, nbx::Social::AppLinkData& data)>;

    // The model is not owned and must outlive the handler.
    explicit ChannelDeepLinkHandler(ChannelModel* model);

    // The video a link names: parsed when its content is cached, else with its two ids only; an empty
    // record when the link names none.
    VideoInfo parseVideoLink(const std::string& link, bool promoIos, bool promoAndroid, int32_t refWidth,
                             int32_t refHeight);
    // One video object of a reply; an empty record when the text is no such object.
    VideoInfo parseVideoContent(const std::string& groupId, const std::string& text, bool promoIos,
                                bool promoAndroid, int32_t refWidth, int32_t refHeight);
    // The channel a link names, with the cached category's details when there are any.
    ChannelInfo parseChannelLink(const std::string& link);

    void setPendingLink(const PendingLink& link) { m_pendingLink = link; }
    PendingLink getPendingLink() const { return m_pendingLink; }
    bool hasPendingLink() const { return !m_pendingLink.url.empty(); }
    void clearPendingLink() { m_pendingLink = PendingLink(); }

    // Where app links are read: the social facade by default.
    void setAppLinkReader(AppLinkReader reader);

    // The video id and the group id of a link's path.
    static std::pair<std::string, std::string> parseVideoPath(const std::string& link);
    static std::string parseChannelId(const std::string& link);
    static std::string parseGroupId(const std::string& link);
    static ChannelInfo parseChannelInfo(const util::JSON& category);
    // "OpenGlimmo/<group>/<channel>/<video>", pieces after these ignored; nothing for other links.
    static std::optional<AdLink> parseAdLink(const std::string& link);

private:
    PendingLink m_pendingLink;
    ChannelModel* m_model;
    AppLinkReader m_appLinkReader;
};

} // namespace glimmotv
