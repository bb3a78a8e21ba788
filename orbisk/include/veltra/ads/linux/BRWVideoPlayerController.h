#pragma once

#include "lang/Ptr.h"
#include "lang/event/Link.h"
#include "pf/libav/DelayedCall.h"
#include "pf/libav/MovieSource.h"
#include "veltra/ads/linux/AdsVideoOverlay.h"
#include "veltra/ads/linux/BRWVideoPlayerControllerDelegate.h"
#include "veltra/ads/linux/BRWWebViewController.h"
#include "veltra/ads/linux/VideoAdTracking.h"
#include "veltra/ui/ScreenStack.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace pf::libav {
class MovieAudio;
class MovieScreen;
} // namespace pf::libav

namespace nbx::ads {

namespace libav {
class MediaItem;
}

// A white activity indicator: twelve dots turning in frame time while it animates, hidden when stopped.
class ActivityIndicator : public ui::View {
public:
    ActivityIndicator();
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    void draw(ui::Renderer& renderer) override;

private:
    bool m_animating = false;
};

// The player's view: black, with the current picture fitted in with its aspect kept, the spinner at
// its centre and the overlay over it all.
class BRWVideoPlayerView : public ui::View {
public:
    BRWVideoPlayerView();
    ~BRWVideoPlayerView() override;

    // The movie drawn; null for none.
    void setItem(libav::MediaItem* item);
    void setOverlay(std::shared_ptr<AdsVideoOverlay> overlay);
    ActivityIndicator& spinner() const { return *m_spinner; }
    AdsVideoOverlay* overlay() const { return m_overlay.get(); }

    void layoutSubviews() override;
    void draw(ui::Renderer& renderer) override;

private:
    libav::MediaItem* m_item = nullptr;
    bool m_hasPicture = false;
    std::unique_ptr<pf::libav::MovieScreen> m_screen;
    std::shared_ptr<ActivityIndicator> m_spinner;
    std::shared_ptr<AdsVideoOverlay> m_overlay;
};

// Plays one video ad full screen on the screen stack: loads the source, waits for it with a spinner
// and a time-out, sends the tracking events as playback passes them, hands the overlay's taps back,
// and shows an end card page after the video when one is loaded. Playback time moves by the frame
// loop's updates. Main thread only.
class BRWVideoPlayerController : public ui::ViewController,
                                 public BRWWebViewControllerDelegate,
                                 public AdsVideoOverlayDelegate {
public:
    enum LoadState { IDLE = 0, LOADING = 1, READY = 2, FAILED = 3 };
    static constexpr float LOAD_TIMEOUT_SECONDS = 10;
    static constexpr float UPDATE_SECONDS = 1;

    static std::shared_ptr<BRWVideoPlayerController> create(BRWVideoPlayerControllerDelegate* delegate);
    ~BRWVideoPlayerController() override;

    // http(s) addresses, and files inside the cache root; false for anything else or while a video
    // is loading or ready.
    bool load(const std::string& source);
    void present();
    void dismiss();
    // Mode 2 puts the overlay over the video, with the ad's "uiProperties" JSON.
    void setMode(int mode, const std::string& uiProperties);
    // "mraid" loads content as HTML, any other standard as an address.
    void loadEndCard(const std::string& content, const std::string& standard);
    void resetDelegate() { m_delegate = nullptr; }

    // Seconds of the movie once it is ready, else 0.
    double duration() const;
    float videoCompletionThreshold() const { return m_tracking.completionThreshold(); }
    float percentCompleted() const;

    // What tests look at and wait on.
    int loadState() const { return m_loadState; }
    bool isPresented() const { return m_presented; }
    bool isPlaying() const { return m_playing; }
    bool isSpinning() const { return playerView().spinner().isAnimating(); }
    AdsVideoOverlay* overlay() const { return playerView().overlay(); }
    BRWWebViewController* endCard() const { return m_webView.get(); }
    bool isEndCardVisible() const { return m_endCardIsVisible; }
    double currentTime() const;
    // Sound sample frames handed to the audio device so far (0 without one).
    int64_t audioSamplesQueued() const;
    // While the movie loads or playback waits for pictures: waits, without moving time, at most
    // timeoutMillis for the decoder's news, and answers true. False at once otherwise.
    bool waitForDecoder(int timeoutMillis);
    // Whether playback waits for pictures the decoder has not made yet.
    bool isStarving() const;

    // The four appearance phases, from the screen stack.
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    void viewDidDisappear() override;

    // AdsVideoOverlayDelegate
    void onSkipped() override;
    void onLinkTapped() override;

    // BRWWebViewControllerDelegate: the end card.
    void onWebViewPageLoaded(bool success) override;
    void onWebViewLinkClicked(const std::string& url) override;
    void onVeltraTrackEvent(const std::string& type, const std::string& id) override;
    void onVideoEnded(const std::string&, double) override {}
    void onVideoStarted() override {}
    void onWebViewExpanded() override {}
    void onWebViewCollapsed() override {}
    void onWebViewHidden() override;

    // What libavformat may open for this player.
    static const pf::libav::MovieSource::Whitelists& whitelists();

private:
    explicit BRWVideoPlayerController(BRWVideoPlayerControllerDelegate* delegate);

    BRWVideoPlayerView& playerView() const { return static_cast<BRWVideoPlayerView&>(view()); }
    void assetLoaded();
    void scheduleTick();
    void tick();
    void observed();
    void loadingFailed();
    void startPlaying();
    void startTimer();
    void play();
    void pause();
    void update();
    void playedToEnd(bool failed);
    void endVideo(bool error, bool skip, int percent);
    void presentEndCard();
    void destroyEndCard();
    void fullyStop();
    void activated(bool active);
    void sendTrackEvent(const std::string& event);

    BRWVideoPlayerControllerDelegate* m_delegate;
    std::unique_ptr<libav::MediaItem> m_item;
    std::unique_ptr<pf::libav::MovieAudio> m_audio;
    pf::libav::DelayedCall m_timer;
    bool m_timerInstalled = false;
    pf::libav::DelayedCall m_loadTimeout;
    std::shared_ptr<BRWWebViewController> m_webView;
    lang::Ptr<lang::event::Link> m_activation;
    VideoAdTracking m_tracking;
    bool m_presented = false;
    bool m_isBeingPresentedOrDismissed = false;
    bool m_shouldDismissWhenVisible = false;
    bool m_playing = false;
    bool m_showEndCard = false;
    bool m_endCardIsVisible = false;
    int m_percentCompletedAtPlayEnd = 0;
    std::optional<std::pair<bool, float>> m_onVideoEnded;
    int m_loadState = IDLE;
    // What the last update saw of the item, so that changes are noticed.
    int m_seenStatus = 0;
    float m_seenRate = 0;
    bool m_audioPlaying = false;
    // The frame loop's time at the last update; ends queued updates of a dropped item.
    double m_lastTick = 0;
    std::shared_ptr<bool> m_ticking;
};

} // namespace nbx::ads
