#pragma once

#include "framework/App.h"
#include "glimmo/channel/ChannelAdsManager.h"
#include "glimmo/channel/ChannelVideoPlayer.h"
#include "glimmo/channel/ChannelWebView.h"
#include "glimmo/channel/VideoInfo.h"
#include "lang/Object.h"
#include "lang/Ptr.h"
#include "lang/event/Event.h"
#include "lang/event/Link.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nbx {
class IdentitySessionBase;
}

namespace glimmotv {

class ChannelAnalyticsLogger;
class ChannelAudioEngine;
class ChannelConfig;
class ChannelModel;
class ChannelRequests;
class ChannelViewListener;

// The controller of the channel screen: the channel page, the player with its prerolls, midrolls and
// cue points, and the page's calls. Main thread only.
class ChannelView : public lang::Object,
                    public ChannelAdsManagerListener,
                    public ChannelVideoPlayerListener,
                    public ChannelWebViewListener {
public:
    enum State : int32_t {
        INIT = 0,
        LOADING_VIEW = 1,
        VIEW_READY = 2,
        CHANNEL_VIEW = 3,
        ADS_VIEW = 4,
        VIDEO_VIEW = 5,
        FAILED = 6,
        CREDITS_VIEW = 7,
        CLOSED = 8,
    };
    enum SoundAction : int32_t { SOUND_LOAD = 0, SOUND_PLAY = 1, SOUND_UNLOAD = 2 };
    // Plays the UI sounds when there is no audio engine.
    using SoundCallback = std::function<void(SoundAction, const std::string& path, const std::string& name)>;

    // The page's close call, for one view.
    static const lang::event::Event<void(ChannelView*, uint64_t serial)> EVENT_CLOSE;
    // The front address of one load of one view.
    static const lang::event::Event<void(std::string url, ChannelView*, uint64_t load)> EVENT_FRONT_URL_READY;
    // One load of one view failed or timed out.
    static const lang::event::Event<void(ChannelView*, uint64_t load)> EVENT_LOAD_FAILED;

    // Nothing but the identity is owned; the others must outlive the view. The listener and the
    // audio engine may be null.
    ChannelView(ChannelViewListener* listener, SoundCallback soundCallback, ChannelAudioEngine* audioEngine,
                ChannelConfig* config, ChannelModel* model, ChannelRequests* requests,
                ChannelAnalyticsLogger* analytics, std::shared_ptr<nbx::IdentitySessionBase> identity,
                const std::string& clientId, const std::string& channelId, const std::string& groupId);
    ~ChannelView() override;
    ChannelView(const ChannelView&) = delete;
    ChannelView& operator=(const ChannelView&) = delete;

    void loadChannelView(const std::string& lastOpenedTimestamp, const std::string& channelId,
                         const std::string& groupId, bool showBackButton);
    // Plays one video; without a page loaded before, the view closes when the video ends.
    void loadVideo(const VideoInfo& video);
    void activate(bool active);
    void showBackButton();

    State getState() const { return m_state; }
    // Runs the state's entry action, also when the state does not change.
    void setState(State state);
    void openVideo(const VideoInfo& video);
    // False when there is no ads manager or the channel is the current one.
    bool setCurrentChannel(const std::string& channel);

    const std::string& getGroupId() const { return m_groupId; }
    const std::string& getCurrentChannel() const { return m_currentChannel; }
    const std::string& getPrerollPlacement() const { return m_prerollPlacement; }
    const std::string& getMidrollPlacement() const { return m_midrollPlacement; }
    const VideoInfo& getVideo() const { return m_video; }
    ChannelWebView* getWebView() const { return m_webView.get(); }
    ChannelVideoPlayer* getVideoPlayer() const { return m_videoPlayer.get(); }
    ChannelAdsManager* getAdsManager() const { return m_adsManager.get(); }

    void onAdHidden(const std::string& placement) override;

    void onPlayRequested() override;
    void onVideoStarted() override;
    void onPlayerClosed() override;
    void onVideoFinished(int reason, float position, float duration) override;
    void onPlaylistFinished() override;
    void onCuePointReached(const CuePoint& cuePoint) override;

    void onPageLoaded(bool success) override;
    int onLinkClicked(const std::string& url) override;
    void onJavaScriptCall(const std::string& call) override;

    // The age-rating layer's image for a rating.
    static std::string getAgeRatingImage(const std::string& ageRating);

protected:
    virtual ChannelWebView* createWebView(int x, int y, int width, int height);
    virtual ChannelAdsManager* createAdsManager(std::shared_ptr<nbx::IdentitySessionBase> identity);
    virtual ChannelVideoPlayer* createVideoPlayer(const std::string& imageFolder);

private:
    void enterViewReady();
    void startPlayback();
    void addQuartileCuePoints();
    void playSound(const std::string& name);
    void runSound(SoundAction action, const std::string& path, const std::string& name);
    void reportClosed();

    void onFrontUrlReady(const std::string& url, ChannelView* view, uint64_t load);
    void onLoadFailed(ChannelView* view, uint64_t load);
    void onCloseEvent(ChannelView* view, uint64_t serial);
    void onKeyUp(framework::KeyType key);

    void handlePlaySound(const std::string& call);
    void handleSetViewData(const std::string& call);
    void handleOpenVideo(const std::string& call);
    void handleLogEvent(const std::string& call);
    void handleSetCurrentChannel(const std::string& call);
    void handleOpenVideoV2(const std::string& call);
    void handleLaunchUrl(const std::string& call);

    State m_state = INIT;
    std::string m_lastOpenedTimestamp;
    ChannelConfig* m_config;
    ChannelModel* m_model;
    ChannelRequests* m_requests;
    ChannelAnalyticsLogger* m_analytics;
    std::shared_ptr<nbx::IdentitySessionBase> m_identity;
    SoundCallback m_soundCallback;
    ChannelAudioEngine* m_audioEngine;
    ChannelViewListener* m_listener;
    float m_resumePosition = 0;
    lang::Ptr<ChannelVideoPlayer> m_videoPlayer;
    lang::Ptr<ChannelWebView> m_webView;
    lang::Ptr<ChannelAdsManager> m_adsManager;
    std::vector<lang::Ptr<lang::event::Link>> m_links;
    VideoInfo m_video;
    bool m_videoStarted = false;
    std::string m_currentChannel;
    std::string m_clientId;
    std::string m_channelId;
    std::string m_groupId;
    std::string m_prerollPlacement;
    std::string m_midrollPlacement;
    bool m_showBackButton = false;
    AdDecision m_adDecision;
    // Events name a view by its serial and a load by its number, both unique in the process, so that a
    // late event never reaches a later view at the same address or a later load of this one.
    uint64_t m_serial;
    uint64_t m_load = 0;
};

} // namespace glimmotv
