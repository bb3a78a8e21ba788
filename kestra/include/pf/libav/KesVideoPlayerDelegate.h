#pragma once

#include "framework/Overlay.h"
#include "pf/libav/DelayedCall.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pf {

class VideoPlayerImplBase;

namespace libav {
class MovieSource;
class MovieAudio;
class MovieScreen;
struct VideoFrame;
} // namespace libav

struct ViewRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool contains(float px, float py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
    bool operator==(const ViewRect&) const = default;
};

// A named bundle image, decoded once; drawn as a textured quad. Missing images have size 0 x 0.
struct OverlayImage {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    static std::shared_ptr<OverlayImage> load(const std::string& name);
};

// What overlays and the backdrop share: an alpha with a timed fade and a one-shot disappear timer.
class OverlayView {
public:
    virtual ~OverlayView() = default;
    void setVisibility(float visibility, bool withTimer);
    void switchVisibilityWithTimer(bool withTimer, float animationSeconds);
    void startTimer();
    void cancelTimer();
    void onTimeout();

    float getAlpha() const { return m_alpha; }
    // The alpha on screen: the fade's progress while one runs.
    float getShownAlpha() const;
    bool isTimerRunning() const { return m_disappearTimer.isRunning(); }
    void advance(float dt);
    const std::shared_ptr<OverlayImage>& getImage() const { return m_image; }

protected:
    virtual float nextTimeout() = 0;
    void fadeTo(float alpha, float seconds);

    std::shared_ptr<OverlayImage> m_image;
    float m_alpha = 0;
    float m_fadeFrom = 0;
    float m_fadeElapsed = 0;
    float m_fadeSeconds = 0;
    bool _timerInitiated = false;
    libav::DelayedCall m_disappearTimer;
    libav::DelayedCall m_fadeTimer;
};

class ExtraButton : public OverlayView {
public:
    ExtraButton(std::string id, std::shared_ptr<OverlayImage> image, int32_t position);
    const std::string buttonId;
    const int32_t position;

protected:
    float nextTimeout() override;
};

class ExtraLayer : public OverlayView {
public:
    ExtraLayer(std::shared_ptr<OverlayImage> image, int32_t position, float seconds);
    const int32_t position;
    const float durationInSeconds;

protected:
    float nextTimeout() override;
};

// The platform controller of the video player: plays one movie at a time on a full-screen backdrop
// with a close button and a spinner, adds the overlay buttons and images, watches loading with a
// time-out and one retry, runs the cue-point clock and reports to the player. Main thread only.
class KesVideoPlayerDelegate : public framework::Overlay {
public:
    enum PlaybackState { STOPPED = 0, PLAYING = 1, PAUSED = 2 };
    static constexpr float BACKDROP_RED = 0, BACKDROP_GREEN = 0.1f, BACKDROP_BLUE = 0;

    // initWithObserver:
    explicit KesVideoPlayerDelegate(VideoPlayerImplBase* observer);
    ~KesVideoPlayerDelegate() override;
    KesVideoPlayerDelegate(const KesVideoPlayerDelegate&) = delete;
    KesVideoPlayerDelegate& operator=(const KesVideoPlayerDelegate&) = delete;

    void firstAttempt() { m_playbackRetries = 0; }
    void playMovie(const std::string& path, VideoPlayerImplBase* observer, bool userControl, float startPos);
    void pause();
    void resume();
    bool isPaused() const;
    void showThePlayer();
    void hideThePlayer();
    void closePlayer();
    void closeButtonClicked();
    void addExtraButton(const std::string& id, const std::string& image, int32_t position);
    void addExtraLayer(const std::string& image, const std::string& text, int32_t position, float seconds);
    static bool supportExtraButton() { return true; }
    // Leaves the shell's overlays for good (the controller is about to be released).
    void detach();

    // The root view's bounds in points and the screen's scale; the shell's frame size sets them too.
    void setBounds(float width, float height, float scale);
    ViewRect getBounds() const { return {0, 0, m_width, m_height}; }
    ViewRect closeButtonFrame() const;
    ViewRect buttonFrame(const ExtraButton& button) const;
    ViewRect layerFrame(const ExtraLayer& layer) const;

    // framework::Overlay: the shell's tick, drawing, touches, keys and activation.
    void update(float dt) override;
    void draw(int width, int height, float scale) override;
    bool touch(int phase, int x, int y) override;
    bool key(framework::KeyType key, bool down) override;
    void applicationDidBecomeActive() override;

    // State for the shell's drawing and for tests.
    bool hasMoviePlayer() const;
    bool isMovieViewShown() const { return m_movieViewShown; }
    bool isBackdropShown() const { return !m_underViewHidden; }
    bool isSpinning() const { return m_activityIndicator; }
    bool isObserving() const { return m_observing; }
    PlaybackState getPlaybackState() const { return m_state; }
    float getPlaybackTime() const { return static_cast<float>(m_time); }
    int getPlaybackRetries() const { return m_playbackRetries; }
    bool isLoadTimeoutRunning() const { return m_checkLoadingStatusTimeout.isRunning(); }
    const std::vector<std::unique_ptr<ExtraButton>>& getExtraButtons() const { return m_extraButtons; }
    const std::vector<std::unique_ptr<ExtraLayer>>& getExtraLayers() const { return m_extraLayers; }
    // The movie's sound output: samples handed to OpenAL so far (0 without a device).
    int64_t getAudioSamplesQueued() const;
    // Waits (without advancing time) until the decoder has news; false after timeoutMillis.
    bool waitForDecoder(int timeoutMillis);
    // Whether playback waits for the decoder (nothing due yet and the movie not at its end).
    bool isStarving() const;
    // The movie's source, null without a movie.
    const libav::MovieSource* getSource() const;

private:
    void deallocPlayer();
    void stopPlayerTimers();
    void stopObserving();
    void checkLoadState();
    void checkLoadStateTimeout();
    void checkCuePoints();
    void showExtraLayers();
    void showExtraButtons();
    void onButtonPressed(const ExtraButton& button);
    void onTap();
    void moviePlaybackStateDidChange(PlaybackState state);
    void moviePlayBackDidFinish(int reason);
    void moviePlayerLoadStateChanged();
    void startSource();

    VideoPlayerImplBase* m_observer;
    struct Player;
    std::unique_ptr<Player> m_player;
    std::unique_ptr<libav::MovieScreen> m_screen;
    bool m_activityIndicator = false;
    std::shared_ptr<OverlayImage> m_closeImage;
    std::shared_ptr<OverlayImage> m_closePressedImage;
    libav::DelayedCall m_checkLoadingStatusTimeout;
    libav::DelayedCall m_cuePointTimer;
    libav::DelayedCall m_hideAnimation;
    std::string m_path;
    float m_startPositionSeconds = 0;
    bool m_playingStartedCallbackCalled = false;
    // The load time-out passed: a playable movie plays as it is.
    bool m_loadTimedOut = false;
    bool m_underViewHidden = true;
    bool m_underViewInSuperview = false;
    bool m_enableUserControl = false;
    int32_t m_playbackRetries = 0;
    std::vector<std::unique_ptr<ExtraLayer>> m_extraLayers;
    std::vector<std::unique_ptr<ExtraButton>> m_extraButtons;
    bool m_observing = false;
    bool m_attached = false;
    bool m_movieViewShown = false;
    PlaybackState m_state = STOPPED;
    double m_time = 0;
    float m_width = 0, m_height = 0, m_scale = 1;
    bool m_closePressed = false;
    // Ends queued reports of a movie once it was dropped.
    std::shared_ptr<bool> m_movieToken;
};

} // namespace pf
