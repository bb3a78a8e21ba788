#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace audio {
class AudioOutput;
}

namespace nbx {

class Ads;
class IdentitySessionBase;

// The video channel, as the game sees it: opens the channel screen, takes the links the application was
// opened with and tells whether the channel is on screen. Its state is kept encrypted in the local storage
// "channel.data". Main thread only.
class Channel {
public:
    // 32 bits, in this order.
    enum LoadResult : int32_t { Shown = 0, Cancelled = 1, Redirected = 2, Failed = 3, Closed = 4 };

    struct ViewParams {
        std::string locale = "en_EN";
        // Pixels; when either is 0 the screen's size is used.
        int32_t width = 0;
        int32_t height = 0;
        // From a remote notification, handed to the channel page once.
        std::string notificationInfo;
        std::string entryPoint;
        // Accepted and not acted on.
        bool viewFlag = false;
        // Empty for the configured default group.
        std::string groupId;
        std::string channelId;
        // A single video played without the channel page.
        std::string videoId;
    };

    using Completion = std::function<void(const LoadResult&)>;

    // Throws nbx::Exception "ChannelCore: Identity is null." for a null session; the audio output may be
    // null.
    Channel(std::shared_ptr<IdentitySessionBase> session, const std::string& clientId,
            audio::AudioOutput* audioOutput);
    virtual ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // The completion replaces the previous one and stays: later results, of openings started by links too,
    // go to it.
    void openChannelView(const ViewParams& params, const Completion& completion);
    // True only while the view was loading.
    bool cancelChannelViewLoading();
    // Loading, shown or closing.
    bool isChannelViewOpened();
    // Ad links beginning with "OpenGlimmo" open the channel.
    void registerAdLinkHandler(Ads* ads);
    // The eighth text is not read; a non-empty backButton asks the page for its back button.
    void openDeepLink(const std::string& url, int width, int height, const std::string& locale,
                      const std::string& notificationInfo, const std::string& entryPoint, bool viewFlag,
                      const std::string& unused, const std::string& backButton);

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace nbx
