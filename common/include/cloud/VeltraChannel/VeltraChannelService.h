#pragma once

#include "gamelua/VeltraCloudManager.h"
#include "glimmo/channel/Channel.h"
#include "lang/Ptr.h"
#include "lang/event/Link.h"
#include "lua/LuaObject.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace game {
class Resources;
}
namespace gr {
class Context;
}

namespace cloud {

// The "Channel" service, also the scripts' global VeltraChannel: the video channel made at the first
// update after the service, openings and their outcomes as script callbacks, the links the game was
// opened with, the channel's ad links in the ad manager, push notifications for the channel and an
// encrypted channel data file. Main thread only.
class VeltraChannelService : public lua::LuaObject, public gamelua::ChannelService {
public:
    static constexpr const char* NAME = "Channel";
    static constexpr const char* TAG = "VeltraChannelService";

    // The resources and the audio folder are not used. The save key (32 bytes) encrypts the data file.
    // The screen, when given, is the channel's main screen (it must outlive the service).
    VeltraChannelService(std::shared_ptr<gamelua::CloudConfiguration> configuration, lua::LuaState* state,
                         game::Resources* resources, const std::string& audioFolder,
                         std::vector<uint8_t> saveKey, const gr::Context* screen = nullptr);
    // The service as the game makes it: over the game's scripts and screen. Null without a game.
    static std::shared_ptr<VeltraChannelService> make(const gamelua::CloudServiceContext& context);
    ~VeltraChannelService() override;
    VeltraChannelService(const VeltraChannelService&) = delete;
    VeltraChannelService& operator=(const VeltraChannelService&) = delete;

    // Asks for the channel once: it is made at the next update.
    void initialize() override;
    void activate(bool) override {}
    bool isShowingView() override;
    std::string getName() override { return NAME; }
    // The identity is logged in and the channel exists.
    bool isAvailable() override;
    // Makes the channel when asked for, then links the ad manager handed over before it existed.
    void update(float dt) override;

    // The ad manager's link handlers get the channel's, now or at the first update after the channel
    // exists; the ad manager must outlive the channel.
    void linkAds(nbx::Ads* ads) override;
    // Without the channel, nothing. A link none of the channel's patterns reads is a video id.
    void openChannelViewWithLink(const std::string& link, int width, int height) override;

    // Tells the scripts once that the channel exists, when they have onServiceAvailabilityChanged.
    void checkCompletedThreads();
    void onRemoteNotificationReceived(const std::string& serviceId, const std::string& payload,
                                      bool gameActive);
    void onChannelLoadingFailed();
    void onChannelShown();
    void onChannelClosed();
    void onChannelLoadingCancelled();
    void onNewChannelContentUpdated(int count);

    // The decrypted "Channel.json" of the app-data folder; "" when there is none or it does not decrypt.
    std::string getChannelData();
    // Replaces the file; a failure is logged and leaves the previous one.
    void setChannelData(const std::string& text);

    nbx::Channel* getChannel() const { return channel.get(); }

    // What an opening's completion hears.
    void onLoadResult(nbx::Channel::LoadResult result);

private:
    void createChannel();
    // Calls the script function of that name with the arguments pushed by push; a missing one is skipped.
    template <class Push> void callback(const char* name, int count, Push push);

    // Script methods.
    void openChannelView(std::string locale, float, float, std::string payload, std::string source,
                         std::string channelService);
    void cancelChannelViewLoading();
    bool updateNewContent() { return channel != nullptr; }
    int numOfNewContent() { return 0; }
    void onMenuInitialised() {}
    bool scriptIsAvailable() { return isAvailable(); }
    bool hasChannel() { return channel != nullptr; }
    bool isChannelViewOpened() { return isShowingView(); }

    std::unique_ptr<nbx::Channel> channel;
    bool creationAsked = false;
    bool channelReady = false;
    std::shared_ptr<gamelua::CloudConfiguration> configuration;
    std::vector<uint8_t> dataKey;
    const gr::Context* screen;
    // Handed over before the channel existed.
    nbx::Ads* adsToLink = nullptr;
    std::set<lang::Ptr<lang::event::Link>> links;
};

} // namespace cloud
