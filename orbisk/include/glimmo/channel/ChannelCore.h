#pragma once

#include "glimmo/channel/ChannelView.h"
#include "glimmo/channel/ChannelViewListener.h"
#include "glimmo/channel/VideoInfo.h"
#include "lang/Object.h"
#include "lang/Ptr.h"
#include "lang/event/Event.h"
#include "lang/event/Link.h"
#include "veltra/core/Timer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace audio {
class AudioOutput;
}

namespace nbx {
class Ads;
class Configuration;
class IdentitySessionBase;
} // namespace nbx

namespace glimmotv {

class ChannelAnalyticsLogger;
class ChannelConfig;
class ChannelDeepLinkHandler;
class ChannelKestraAudioEngine;
class ChannelListener;
class ChannelModel;
class ChannelPromoView;
class ChannelRequests;
class MainThreadGate;

// The video channel's controller: its remote configuration, its persisted state, every way into the
// channel (the game's opening, deep links, ad links) and the channel screen. Main thread only.
class ChannelCore : public lang::Object, public ChannelViewListener {
public:
    // The view is released one frame after it is done with.
    static const lang::event::Event<void()> EVENT_RELEASE_VIEW;

    // The core initialises once the configuration has answered for the default group. Throws
    // nbx::Exception without a session. The listener is not owned; the audio output may be null.
    ChannelCore(ChannelListener* listener, std::shared_ptr<nbx::IdentitySessionBase> session,
                const std::string& clientId, audio::AudioOutput* audioOutput);
    ~ChannelCore() override;
    ChannelCore(const ChannelCore&) = delete;
    ChannelCore& operator=(const ChannelCore&) = delete;

    // A width or height of 0 takes the screen's size.
    void openChannelView(const std::string& locale, const std::string& notificationInfo,
                         const std::string& entryPoint, bool viewFlag, const std::string& groupId,
                         const std::string& channelId, const std::string& videoId, int32_t width, int32_t height);
    void openDeepLink(const std::string& url, int32_t width, int32_t height, const std::string& locale,
                      const std::string& notificationInfo, const std::string& entryPoint, bool viewFlag,
                      const std::string& backButton);
    // The game's ad links that begin with "OpenGlimmo" open the channel.
    void registerAdLinkHandler(nbx::Ads* ads);
    bool handleAdLink(const std::string& placement, const std::string& link);
    // Only while the page loads.
    bool cancelChannelViewLoading();
    bool isChannelViewOpened() const { return m_view != nullptr; }
    void activate(bool active);

    // The view's reports.
    void onViewLoaded(bool success) override;
    void onShowCredits() override;
    void onViewClosed() override;
    void onViewData(const util::JSON& data) override;
    void onChannelChanged(const std::string& channel) override;
    void onVideoPlayRequested(const VideoInfo& video) override;
    void onVideoStarted(const VideoInfo& video) override;
    void onVideoFinished(const VideoInfo& video, bool error, bool firstVideoOfTheDay, float position,
                         float duration) override;
    void onQuartileReached(const VideoInfo& video, const CuePoint& cuePoint) override;
    void onAllVideosWatched() override;
    void onAllEpisodesWatched() override;
    void onLogEvent(const std::string& name, const std::map<std::string, std::string>& parameters) override;
    void onPromotion(const CuePoint& cuePoint, const std::map<std::string, PromoViewParams>& promos,
                     const VideoInfo& video, const std::string& groupId, const std::string& marketingName) override;

    // 0 idle, 1 loading, 2 loaded while inactive, 3 shown, 4 closing, 5 released or cancelled.
    int32_t getState() const { return m_state; }
    ChannelView* getView() const { return m_view.get(); }
    ChannelModel* getModel() const { return m_model.get(); }
    ChannelConfig* getConfig() const { return m_config.get(); }
    ChannelPromoView* getPromoView() const { return m_promoView.get(); }
    ChannelDeepLinkHandler* getDeepLinkHandler() const { return m_deepLinkHandler.get(); }

protected:
    virtual ChannelView* createView(const std::string& clientId, const std::string& channelId,
                                    const std::string& groupId);
    virtual ChannelPromoView* createPromoView(const PromoViewParams& mainView,
                                              std::function<void(const std::string&)> onShown,
                                              std::function<void(const std::string&)> onClicked,
                                              std::function<void()> onClosed, const std::string& videoId,
                                              const std::string& videoName, const std::string& groupId);
    ChannelRequests* getRequests() const { return m_requests.get(); }
    ChannelAnalyticsLogger* getAnalytics() const { return m_analytics.get(); }
    ChannelKestraAudioEngine* getAudioEngine() const { return m_audioEngine.get(); }
    const std::shared_ptr<nbx::IdentitySessionBase>& getSession() const { return m_session; }

private:
    // What an opening needs once the configuration is there.
    struct Opening {
        std::string locale;
        int32_t width = 0;
        int32_t height = 0;
        std::string notificationInfo;
        std::string entryPoint;
    };
    void initialize(ChannelListener* listener);
    void fetchServicesConfiguration(const Opening& opening);
    void onConfigurationLoaded(bool success);
    void continueOpening(const Opening& opening);
    void applyConfiguration();
    void showChannelView(const Opening& opening);
    void redirect(const std::string& suffix);
    void loadSingleVideo(int32_t width, int32_t height);
    void handledWithVideoId(const std::string& link, int32_t width, int32_t height);
    void onPendingVideoContent(const std::string& groupId, const std::string& body);
    void showSingleVideo(const VideoInfo& video, int32_t width, int32_t height);
    void setViewState(int32_t state);
    void releaseViewLater();
    void onReleaseView();
    void onGroupContentLoaded(const std::string& groupId, const std::string& body);
    void saveChannelData();
    void applyChannelLink(const std::string& url);
    void logQuartile(const VideoInfo& video, const std::string& quartile);
    void makePromoView(const PromoViewParams& mainView, const std::string& videoId, const std::string& videoName,
                       const std::string& groupId);
    void onPromoViewClosed();
    void onPromoTimer();

    int32_t m_state = 0;
    std::unique_ptr<ChannelConfig> m_config;
    // Shared with a load that is still running when the core goes.
    std::shared_ptr<nbx::Configuration> m_configuration;
    std::shared_ptr<nbx::IdentitySessionBase> m_session;
    bool m_active = false;
    std::atomic<bool> m_servicesConfigured{false};
    bool m_showBackButton = false;
    bool m_videoPlaying = false;
    lang::Ptr<ChannelDeepLinkHandler> m_deepLinkHandler;
    lang::Ptr<ChannelModel> m_model;
    lang::Ptr<ChannelView> m_view;
    lang::Ptr<ChannelRequests> m_requests;
    lang::Ptr<ChannelAnalyticsLogger> m_analytics;
    lang::Ptr<ChannelKestraAudioEngine> m_audioEngine;
    std::vector<lang::Ptr<lang::event::Link>> m_links;
    std::unique_ptr<ChannelPromoView> m_promoView;
    std::map<std::string, PromoViewParams> m_activePromos;
    std::map<std::string, int32_t> m_promoStates;
    nbx::Timer m_promoTimer;
    ChannelListener* m_listener = nullptr;
    ChannelView::SoundCallback m_soundCallback;
    std::string m_clientId;
    std::string m_channelId;
    std::string m_videoId;
    std::string m_groupId;
    std::string m_promoVideoName;
    std::string m_pendingLink;
    int64_t m_startTime = 0;
    // What the configuration load posts its end under; closed when the core goes.
    std::shared_ptr<MainThreadGate> m_gate;
    // Held weakly by the handler on the game's ad service.
    std::shared_ptr<char> m_alive;
    // One configuration load at a time; the latest opening waits for it.
    bool m_configurationLoading = false;
    std::optional<Opening> m_waitingOpening;
    // Whether the playing video had been watched before it started.
    bool m_startedUnwatched = false;
};

} // namespace glimmotv
