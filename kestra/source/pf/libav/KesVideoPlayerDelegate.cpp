/*
 * Plays a movie as an overlay with a close button, extra buttons and image layers. playMovie
 * creates the source, whose load-state changes come back through the event queue; checkLoadState
 * starts playback once enough has arrived, and a time-out handles loads that take too long. From
 * then on update moves the movie time forward, fetches picture and sound for it and detects the
 * end, while draw paints the result. The observer may be null, and since it may stop or replace
 * the movie from a callback, the code calls it last or checks its state again afterwards.
 */
#include "pf/libav/KesVideoPlayerDelegate.h"

#include "pf/libav/MovieAudio.h"
#include "pf/libav/MovieScreen.h"
#include "img/Image.h"
#include "io/BundleInputStream.h"
#include "io/Roots.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "pf/VideoPlayer.h"
#include "pf/libav/MovieSource.h"

#include <algorithm>
#include <filesystem>

namespace pf {

namespace {

constexpr float LOAD_TIMEOUT_FIRST = 20;
constexpr float LOAD_TIMEOUT_RETRY = 40;
constexpr float CUE_POINT_INTERVAL = 0.1f;
constexpr float FADE_SECONDS = 0.5f;
constexpr float TOGGLE_SECONDS = 0.3f;
constexpr float HIDE_SECONDS = 0.3f;
// A button stays 8 seconds after its first timer start and 5 after later ones; nextTimeout chooses
// by _timerInitiated.
constexpr float BUTTON_FIRST_TIMEOUT = 8;
constexpr float BUTTON_LATER_TIMEOUT = 5;

// The bundle file of a "file:" path, or empty when the bundle has no such resource.
std::string bundleResource(const std::string& path) {
    // Cuts off "file:", which the caller must have checked: "file:intro.mp4" becomes "intro.mp4".
    const std::string name = path.substr(5);
    if (name.empty()) return {};
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::path(io::getBundleRoot()) / name;
    // With the error code, a file system failure counts as a missing file instead of throwing.
    if (!std::filesystem::is_regular_file(file, ec)) return {};
    return file.string();
}

bool isLocal(const std::string& url) {
    return url.find("://") == std::string::npos || url.rfind("file://", 0) == 0;
}

} // namespace

// Does not return null: for an empty name or a picture that cannot be read the caller gets an
// image without pixels.
std::shared_ptr<OverlayImage> OverlayImage::load(const std::string& name) {
    auto image = std::make_shared<OverlayImage>();
    image->name = name;
    if (name.empty()) return image;
    // For "close" it tries "close" and then "close.png"; an exception from the first moves on to
    // the second.
    for (const std::string& candidate : {name, name + ".png"}) {
        try {
            img::Image picture(lang::Ptr<io::InputStream>(new io::BundleInputStream(candidate)));
            image->width = static_cast<int>(picture.getWidth());
            image->height = static_cast<int>(picture.getHeight());
            image->pixels = picture.getPixels();
            return image;
        } catch (const std::exception&) {
        }
    }
    KESTRA_LOG("VideoPlayer", lang::log::WARNING, "Image '%s' not found", name.c_str());
    return image;
}

// --- overlays ---

void OverlayView::setVisibility(float visibility, bool withTimer) {
    // Ends a running fade as well: with m_fadeSeconds at 0 getShownAlpha returns m_alpha itself.
    m_alpha = visibility;
    m_fadeSeconds = 0;
    m_fadeTimer.stop();
    // Full visibility without withTimer leaves a timer that is already running alone.
    if (visibility != 1)
        cancelTimer();
    else if (withTimer)
        startTimer();
}

void OverlayView::switchVisibilityWithTimer(bool withTimer, float animationSeconds) {
    // setVisibility jumps to the target and handles the timer; then the alpha seen so far is put
    // back so that the fade starts from it. An overlay fading out and now at 0.6 has the target 0,
    // so it turns round and rises from 0.6 to 1.
    const float from = getShownAlpha();
    setVisibility(m_alpha != 1 ? 1.0f : 0.0f, withTimer);
    const float to = m_alpha;
    m_alpha = from;
    fadeTo(to, animationSeconds);
}

void OverlayView::startTimer() {
    cancelTimer();
    // Must be read before the flag below is set, or a button would get the shorter time at its
    // first showing.
    const float seconds = nextTimeout();
    _timerInitiated = true;
    m_disappearTimer.start(seconds, [this] { onTimeout(); });
}

void OverlayView::cancelTimer() {
    m_disappearTimer.stop();
}

void OverlayView::onTimeout() {
    fadeTo(0, FADE_SECONDS);
    cancelTimer();
}

// m_alpha becomes the target at once, so the shown value has to be saved before it is overwritten.
void OverlayView::fadeTo(float alpha, float seconds) {
    m_fadeFrom = getShownAlpha();
    m_alpha = alpha;
    m_fadeElapsed = 0;
    m_fadeSeconds = seconds;
    // The timer ends the fade while advance counts the frame time for it. The two need not agree,
    // so getShownAlpha clamps the progress.
    m_fadeTimer.start(seconds, [this] { m_fadeSeconds = 0; });
}

// From 1 to 0 over 0.5 seconds with 0.2 elapsed, t is 0.4 and the shown alpha 0.6.
float OverlayView::getShownAlpha() const {
    if (m_fadeSeconds <= 0) return m_alpha;
    const float t = std::clamp(m_fadeElapsed / m_fadeSeconds, 0.0f, 1.0f);
    return m_fadeFrom + (m_alpha - m_fadeFrom) * t;
}

void OverlayView::advance(float dt) {
    if (m_fadeSeconds > 0) m_fadeElapsed += dt;
}

ExtraButton::ExtraButton(std::string id, std::shared_ptr<OverlayImage> image, int32_t position)
    : buttonId(std::move(id)), position(position) {
    m_image = std::move(image);
}

float ExtraButton::nextTimeout() {
    return _timerInitiated ? BUTTON_LATER_TIMEOUT : BUTTON_FIRST_TIMEOUT;
}

ExtraLayer::ExtraLayer(std::shared_ptr<OverlayImage> image, int32_t position, float seconds)
    : position(position), durationInSeconds(seconds) {
    m_image = std::move(image);
}

float ExtraLayer::nextTimeout() {
    return durationInSeconds;
}

// --- the movie player ---

struct KesVideoPlayerDelegate::Player {
    std::string url;
    bool local = false;
    float startPosition = 0;
    std::unique_ptr<libav::MovieSource> source;
    // Null until update finds that the source has sound.
    std::unique_ptr<libav::MovieAudio> audio;
    libav::VideoFrame frame;
    // Set by update when a new picture was taken, cleared by draw once it is uploaded.
    bool frameChanged = false;
    // The change count that waitForDecoder saw last.
    uint64_t seenChanges = 0;
};

KesVideoPlayerDelegate::KesVideoPlayerDelegate(VideoPlayerImplBase* observer) : m_observer(observer) {
    m_closeImage = OverlayImage::load(observer ? observer->getCloseButtonImage() : std::string());
    m_closePressedImage =
        OverlayImage::load(observer ? observer->getCloseButtonPressedImage() : std::string());
    m_screen = std::make_unique<libav::MovieScreen>();
    framework::Overlay::add(this);
    m_attached = true;
}

// May be called more than once: m_attached makes sure the overlay is removed a single time.
// Clearing the observer ends the callbacks to it.
void KesVideoPlayerDelegate::detach() {
    if (m_attached) framework::Overlay::remove(this);
    m_attached = false;
    m_observer = nullptr;
}

// The timers stopped here hold this in their callbacks, and a queued load-state report checks the
// token before using it, so both are switched off before the members go.
KesVideoPlayerDelegate::~KesVideoPlayerDelegate() {
    detach();
    stopPlayerTimers();
    stopObserving();
    for (auto& b : m_extraButtons)
        b->cancelTimer();
    for (auto& l : m_extraLayers)
        l->cancelTimer();
    deallocPlayer();
}

// Width and height are in view units, pixels divided by scale. The scale must stay positive
// because touch divides by it.
void KesVideoPlayerDelegate::setBounds(float width, float height, float scale) {
    m_width = width;
    m_height = height;
    m_scale = scale > 0 ? scale : 1;
}

// A square of 64 with a margin of 10 to the top and right: at width 480 it runs from 406 to 470.
ViewRect KesVideoPlayerDelegate::closeButtonFrame() const {
    return {m_width - 74, 10, 64, 64};
}

// Position 0 is left, 1 centred and any other right; buttons are centred vertically.
ViewRect KesVideoPlayerDelegate::buttonFrame(const ExtraButton& button) const {
    const auto w = static_cast<float>(button.getImage()->width);
    const auto h = static_cast<float>(button.getImage()->height);
    float x = m_width - w - 10;
    if (button.position == 0)
        x = 10;
    else if (button.position == 1)
        x = (m_width - w) / 2;
    return {x, (m_height - h) / 2, w, h};
}

// The position is row times 3 plus column, with the rows in the order middle, top, bottom.
// Position 5 has column 2 and row 1, which is right at height 68. Values outside 0 to 8 go to the
// right of the middle row.
ViewRect KesVideoPlayerDelegate::layerFrame(const ExtraLayer& layer) const {
    const auto w = static_cast<float>(layer.getImage()->width);
    const auto h = static_cast<float>(layer.getImage()->height);
    const float left = 10, centre = (m_width - w) / 2, right = m_width - 10 - w;
    const float xs[3] = {left, centre, right};
    const int p = layer.position;
    if (p < 0 || p > 8) return {right, (m_height - h) / 2, w, h};
    const float ys[3] = {(m_height - h) / 2, 68, m_height - h};
    return {xs[p % 3], ys[p / 3], w, h};
}

bool KesVideoPlayerDelegate::hasMoviePlayer() const {
    return m_player != nullptr;
}

void KesVideoPlayerDelegate::playMovie(const std::string& path, VideoPlayerImplBase* observer,
                                       bool userControl, float startPos) {
    // The arguments are kept so that the time-out and applicationDidBecomeActive can start the
    // same movie again.
    m_path = path;
    m_startPositionSeconds = startPos;
    m_enableUserControl = userControl;
    m_activityIndicator = true;
    m_observer = observer;
    // Drops the previous movie with its token, so reports it has queued no longer count.
    deallocPlayer();

    std::string url = path;
    if (path.rfind("file:", 0) == 0) {
        url = bundleResource(path);
        if (url.empty()) {
            KESTRA_LOG("VideoPlayer", lang::log::WARNING, "Movie '%s' is not in the bundle", path.c_str());
            m_activityIndicator = false;
            if (m_observer) m_observer->videoFinished(VideoPlayerImplBase::FINISH_ERROR, 0, 0);
            return;
        }
    }
    m_player = std::make_unique<Player>();
    m_player->url = url;
    m_player->local = isLocal(url);
    m_player->startPosition = startPos;
    m_time = startPos;
    m_playingStartedCallbackCalled = false;
    m_loadTimedOut = false;
    m_state = STOPPED;
    startSource();
    m_observing = true;
    // The first attempt gets 20 seconds, the reload after a time-out 40.
    m_checkLoadingStatusTimeout.start(m_playbackRetries == 0 ? LOAD_TIMEOUT_FIRST : LOAD_TIMEOUT_RETRY,
                                      [this] { checkLoadStateTimeout(); });
}

void KesVideoPlayerDelegate::startSource() {
    // A queued report can run after the movie or the delegate is gone. It shares this flag and
    // looks at it before it touches this; deallocPlayer and stopObserving set it to false.
    m_movieToken = std::make_shared<bool>(true);
    std::shared_ptr<bool> token = m_movieToken;
    // Load-state reports come from the worker and reach the controller on the main thread.
    auto onChange = [this, token] {
        lang::event::EventProcessor::getDefault()->enqueue(
            0,
            [this, token] {
                if (*token) moviePlayerLoadStateChanged();
            },
            0);
    };
    // Destroys the old source before the new one is built; the assignment alone would do it the
    // other way round and have both alive for a moment.
    m_player->source.reset();
    m_player->source = std::make_unique<libav::MovieSource>(m_player->url, m_player->local,
                                                            m_player->startPosition, onChange);
}

// The token goes first, so that whatever the source reports while it is destroyed has no effect.
void KesVideoPlayerDelegate::deallocPlayer() {
    if (m_movieToken) *m_movieToken = false;
    m_movieToken.reset();
    m_player.reset();
    m_movieViewShown = false;
    if (m_state != STOPPED) {
        m_state = STOPPED;
        m_cuePointTimer.stop();
    }
}

void KesVideoPlayerDelegate::stopPlayerTimers() {
    m_checkLoadingStatusTimeout.stop();
    m_cuePointTimer.stop();
}

// Keeps the player but ignores its reports from here on. m_observing also tells
// applicationDidBecomeActive whether there is a movie to bring back.
void KesVideoPlayerDelegate::stopObserving() {
    m_observing = false;
    if (m_movieToken) *m_movieToken = false;
}

// A failed load ends the movie with a reason derived from the error code; other changes may allow
// it to start.
void KesVideoPlayerDelegate::moviePlayerLoadStateChanged() {
    if (!m_player || !m_observing) return;
    const libav::MovieSource::Status status = m_player->source->getStatus();
    if (status.loadState == libav::MovieSource::FAILED) {
        moviePlayBackDidFinish(libav::finishReasonOf(status.error));
        return;
    }
    checkLoadState();
}

void KesVideoPlayerDelegate::checkLoadState() {
    if (!m_player) return;
    const libav::MovieSource::Status status = m_player->source->getStatus();
    // At the time-out a playable movie plays as it is rather than waiting for ever.
    const bool canPlay = status.loadState == libav::MovieSource::PLAY_THROUGH ||
                         (m_loadTimedOut && status.loadState == libav::MovieSource::PLAYABLE);
    if (!canPlay) return;
    m_checkLoadingStatusTimeout.stop();
    // A movie that finishes loading while paused does not start here; resume starts it when it
    // finds PLAY_THROUGH.
    if (m_state == PAUSED) return;
    m_activityIndicator = false;
    m_movieViewShown = true;
    m_underViewHidden = false;
    // Load-state reports can arrive during playback too. Without this test each of them would
    // notify the observer of a resume.
    const bool wasPlaying = m_state == PLAYING;
    m_state = PLAYING;
    if (m_time < m_startPositionSeconds) m_time = m_startPositionSeconds;
    showExtraLayers();
    if (supportExtraButton()) showExtraButtons();
    if (!m_playingStartedCallbackCalled) {
        // Set before the callback, so that the observer is told just once even if it causes
        // another check.
        m_playingStartedCallbackCalled = true;
        if (m_observer) m_observer->notifyStarted();
    }
    // The observer may have closed the movie in notifyStarted, hence the second look at m_player.
    if (!wasPlaying && m_player) moviePlaybackStateDidChange(PLAYING);
}

// Goes through its options in order: play what is playable, end the probing of the stream and wait
// another 40 seconds, load the movie once more, and at last finish as not connected.
void KesVideoPlayerDelegate::checkLoadStateTimeout() {
    if (!m_player) return;
    m_checkLoadingStatusTimeout.stop();
    m_loadTimedOut = true;
    const auto state = m_player->source->getStatus().loadState;
    if (state == libav::MovieSource::PLAY_THROUGH || state == libav::MovieSource::PLAYABLE) {
        checkLoadState();
        return;
    }
    // A stream that stalled while its start was being probed plays what arrived, and is not loaded again.
    if (m_player->source->endProbe()) {
        m_checkLoadingStatusTimeout.start(LOAD_TIMEOUT_RETRY, [this] { checkLoadStateTimeout(); });
        return;
    }
    // The raised counter gives the reload the longer time-out and makes the next one final.
    if (m_playbackRetries < 1) {
        ++m_playbackRetries;
        stopObserving();
        playMovie(m_path, m_observer, m_enableUserControl, m_startPositionSeconds);
        return;
    }
    moviePlayBackDidFinish(VideoPlayerImplBase::FINISH_NOT_CONNECTED);
}

// Carries out what follows from a new state; the callers set m_state before.
void KesVideoPlayerDelegate::moviePlaybackStateDidChange(PlaybackState state) {
    if (state == PLAYING)
        m_cuePointTimer.start(CUE_POINT_INTERVAL, [this] { checkCuePoints(); });
    else
        m_cuePointTimer.stop();
    // Buttons that are up stay up during a pause, as their timers stop here and start again with
    // PLAYING.
    if (state == PAUSED) {
        for (auto& b : m_extraButtons)
            b->cancelTimer();
        if (m_observer) m_observer->notifyPaused(getPlaybackTime());
    } else if (state == PLAYING) {
        // Buttons shown just now keep their first, longer timer.
        for (auto& b : m_extraButtons)
            if (b->getAlpha() == 1 && !b->isTimerRunning()) b->startTimer();
        if (m_observer) m_observer->notifyResumed(getPlaybackTime());
    }
}

// A DelayedCall fires once, so each check arranges the next one 0.1 seconds later until the timer
// is stopped.
void KesVideoPlayerDelegate::checkCuePoints() {
    const float time = m_player ? getPlaybackTime() : 0;
    // Restart first: a listener may stop or replace the movie.
    m_cuePointTimer.start(CUE_POINT_INTERVAL, [this] { checkCuePoints(); });
    if (m_observer) m_observer->checkCuePoints(time);
}

// Position and duration are read before deallocPlayer destroys the source. The observer comes
// last: it may start another movie, whose player and timers the steps above would otherwise tear
// down.
void KesVideoPlayerDelegate::moviePlayBackDidFinish(int reason) {
    m_activityIndicator = false;
    stopObserving();
    float position = 0, duration = 0;
    if (m_player) {
        position = static_cast<float>(m_time);
        duration = static_cast<float>(m_player->source->getStatus().duration);
        deallocPlayer();
    }
    stopPlayerTimers();
    if (m_observer) m_observer->videoFinished(reason, position, duration);
}

void KesVideoPlayerDelegate::pause() {
    if (!m_player || m_state == PAUSED) return;
    m_state = PAUSED;
    if (m_player->audio) m_player->audio->pause();
    moviePlaybackStateDidChange(PAUSED);
}

// Sound needs no call here, since update tells the audio to play on every frame of a playing
// movie.
void KesVideoPlayerDelegate::resume() {
    if (!m_player || m_state == PLAYING) return;
    // Leaves PAUSED even if the movie cannot start yet, because checkLoadState refuses to start a
    // paused one.
    if (m_state == PAUSED) m_state = STOPPED;
    const auto state = m_player->source->getStatus().loadState;
    // Still loading and not shown yet: it stays STOPPED and the next load-state report starts it.
    if (!m_movieViewShown && state != libav::MovieSource::PLAY_THROUGH) return;
    m_movieViewShown = true;
    m_state = PLAYING;
    moviePlaybackStateDidChange(PLAYING);
}

bool KesVideoPlayerDelegate::isPaused() const {
    return m_player && m_state == PAUSED;
}

// Stops a pending hide, which would otherwise take the view away shortly after it was shown.
void KesVideoPlayerDelegate::showThePlayer() {
    m_hideAnimation.stop();
    m_underViewInSuperview = true;
    m_underViewHidden = false;
}

// Drawing and touches stop at once; the view counts as removed 0.3 seconds later. A repeated call
// does not restart that delay.
void KesVideoPlayerDelegate::hideThePlayer() {
    if (m_underViewHidden) return;
    m_underViewHidden = true;
    m_hideAnimation.start(HIDE_SECONDS, [this] { m_underViewInSuperview = false; });
}

void KesVideoPlayerDelegate::closePlayer() {
    stopPlayerTimers();
    stopObserving();
    deallocPlayer();
    m_activityIndicator = false;
    hideThePlayer();
}

// The same steps as closePlayer, and then the observer is told, when nothing of the movie is left.
void KesVideoPlayerDelegate::closeButtonClicked() {
    stopPlayerTimers();
    stopObserving();
    deallocPlayer();
    m_activityIndicator = false;
    hideThePlayer();
    if (m_observer) m_observer->closeButtonClicked();
}

void KesVideoPlayerDelegate::addExtraButton(const std::string& id, const std::string& image,
                                            int32_t position) {
    m_extraButtons.push_back(std::make_unique<ExtraButton>(id, OverlayImage::load(image), position));
}

void KesVideoPlayerDelegate::addExtraLayer(const std::string& image, const std::string&, int32_t position,
                                           float seconds) {
    m_extraLayers.push_back(std::make_unique<ExtraLayer>(OverlayImage::load(image), position, seconds));
}

void KesVideoPlayerDelegate::showExtraLayers() {
    for (auto& layer : m_extraLayers)
        layer->setVisibility(1, true);
}

void KesVideoPlayerDelegate::showExtraButtons() {
    for (auto& button : m_extraButtons)
        button->setVisibility(1, true);
}

void KesVideoPlayerDelegate::onButtonPressed(const ExtraButton& button) {
    for (auto& b : m_extraButtons)
        if (b.get() == &button) {
            // Copied because the observer may remove the button during the call; after it the list
            // is not touched again.
            const std::string id = b->buttonId;
            if (m_observer) m_observer->buttonPressed(id);
            return;
        }
}

// While the movie is not playing, buttons brought up by a tap get no timer and stay.
void KesVideoPlayerDelegate::onTap() {
    for (auto& b : m_extraButtons)
        b->switchVisibilityWithTimer(m_state == PLAYING, TOGGLE_SECONDS);
}

// Playing, with more of the stream to come, but no picture later than the current time.
bool KesVideoPlayerDelegate::isStarving() const {
    if (!m_player || m_state != PLAYING) return false;
    const auto status = m_player->source->getStatus();
    return !status.endOfStream && status.loadState != libav::MovieSource::FAILED &&
           !m_player->source->hasFrameAfter(m_time);
}

// True when the source changed within the time-out or playback has pictures enough; false when it
// still starves or there is no player.
bool KesVideoPlayerDelegate::waitForDecoder(int timeoutMillis) {
    if (!m_player) return false;
    const uint64_t before = m_player->seenChanges;
    const uint64_t now = m_player->source->waitForChange(before, timeoutMillis);
    m_player->seenChanges = now;
    return now != before || !isStarving();
}

const libav::MovieSource* KesVideoPlayerDelegate::getSource() const {
    return m_player ? m_player->source.get() : nullptr;
}

int64_t KesVideoPlayerDelegate::getAudioSamplesQueued() const {
    return m_player && m_player->audio ? m_player->audio->getSamplesQueued() : 0;
}

void KesVideoPlayerDelegate::update(float dt) {
    for (auto& b : m_extraButtons)
        b->advance(dt);
    for (auto& l : m_extraLayers)
        l->advance(dt);
    if (!m_player) return;
    // Finishing the movie destroys the object behind p, so each such call below is followed by a
    // return.
    Player& p = *m_player;
    if (m_state == PLAYING && m_movieViewShown) {
        const auto status = p.source->getStatus();
        if (status.loadState != libav::MovieSource::FAILED && status.error != 0 && !status.endOfStream) {
            // Broke off after it had started: the platform's playback error.
            moviePlayBackDidFinish(libav::finishReasonOf(status.error));
            return;
        }
        // Playback waits while the decoder is behind, as a stalled stream does.
        if (status.endOfStream || p.source->hasFrameAfter(m_time)) m_time += dt;
        if (p.source->takeFrame(m_time, p.frame)) p.frameChanged = true;
        if (p.source->hasAudio()) {
            if (!p.audio) p.audio = std::make_unique<libav::MovieAudio>();
            p.audio->queue(p.source->takeAudio());
            // Repeated every frame, which also brings the sound back after a pause.
            p.audio->play();
        }
        // The small step back lets a picture due exactly at m_time count as still to come.
        if (status.endOfStream && !p.source->hasFrameAfter(m_time - 1e-6)) {
            // A cut movie ends with its last picture, not at the length its header claims.
            const bool damaged = status.error != 0;
            // With 60 seconds in the header and data up to 12.4, a damaged movie ends at 12.4; an
            // intact one with data up to 60.2 ends at 60.2.
            const double end =
                damaged ? status.bufferedUntil : std::max(status.duration, status.bufferedUntil);
            if (m_time >= end) {
                moviePlayBackDidFinish(damaged ? libav::finishReasonOf(status.error)
                                               : VideoPlayerImplBase::FINISH_ENDED);
                return;
            }
        }
    }
}

void KesVideoPlayerDelegate::draw(int width, int height, float scale) {
    if (scale <= 0) scale = 1;
    // Done before the visibility test, so the size and scale are current even while nothing is
    // drawn.
    setBounds(static_cast<float>(width) / scale, static_cast<float>(height) / scale, scale);
    if (!m_underViewInSuperview || m_underViewHidden) return;
    libav::MovieScreen& s = *m_screen;
    s.begin(width, height, scale);
    s.fill({0, 0, m_width, m_height}, {BACKDROP_RED, BACKDROP_GREEN, BACKDROP_BLUE, 1});
    const ViewRect close = closeButtonFrame();
    // Without a pressed image the normal one serves for both states, and without that a cross is
    // drawn.
    const auto& closeImage =
        m_closePressed && m_closePressedImage->width ? m_closePressedImage : m_closeImage;
    if (closeImage->width > 0)
        s.image(*closeImage, close, 1);
    else
        s.cross(close, 32);
    if (m_activityIndicator) s.spinner(m_width / 2, m_height / 2);
    if (m_movieViewShown && m_player) {
        // Uploads only a picture that is new; otherwise the one uploaded earlier is drawn again.
        if (m_player->frameChanged) {
            s.upload(m_player->frame);
            m_player->frameChanged = false;
        }
        // Black goes over the close button and the spinner as well. This matches touch, which
        // tests the close button only while no movie is shown.
        s.fill({0, 0, m_width, m_height}, {0, 0, 0, 1});
        s.movie({0, 0, m_width, m_height});
        for (auto& l : m_extraLayers)
            s.image(*l->getImage(), layerFrame(*l), l->getShownAlpha());
        if (supportExtraButton())
            for (auto& b : m_extraButtons)
                s.image(*b->getImage(), buttonFrame(*b), b->getShownAlpha());
    }
    s.end();
}

bool KesVideoPlayerDelegate::touch(int phase, int x, int y) {
    if (m_underViewHidden) return false;
    // Touches come in pixels: at scale 2, x = 100 is 50 in view units.
    const float px = static_cast<float>(x) / m_scale, py = static_cast<float>(y) / m_scale;
    if (m_movieViewShown) {
        // Over a movie phase 2 alone acts, pressing a button or toggling them; the other phases
        // just return true.
        if (phase != 2) return true;
        for (auto& b : m_extraButtons)
            if (b->getAlpha() > 0 && buttonFrame(*b).contains(px, py)) {
                onButtonPressed(*b);
                return true;
            }
        onTap();
        return true;
    }
    const bool inside = closeButtonFrame().contains(px, py);
    // The pressed look follows the touch in and out of the button; the click needs phase 2 inside
    // it.
    m_closePressed = phase != 2 && inside;
    if (phase == 2 && inside) closeButtonClicked();
    return true;
}

// False when hidden or without a movie. Without user control keys return true but do nothing.
bool KesVideoPlayerDelegate::key(framework::KeyType key, bool down) {
    if (m_underViewHidden || !m_player) return false;
    if (!m_enableUserControl) return true;
    if (!down) return true;
    if (key == framework::KEY_SPACE) {
        if (m_state == PAUSED)
            resume();
        else if (m_state == PLAYING)
            pause();
    } else if (key == framework::KEY_ESCAPE) {
        moviePlayBackDidFinish(VideoPlayerImplBase::FINISH_USER_EXITED);
    }
    return true;
}

// A finished or closed movie has m_observing false and is not started again.
void KesVideoPlayerDelegate::applicationDidBecomeActive() {
    if (!m_observing) return;
    if (m_player) {
        // Preparing again: a load that has not produced a picture starts over.
        const auto state = m_player->source->getStatus().loadState;
        // Only a source still loading is replaced; one with something to play keeps what it has
        // buffered.
        if (state == libav::MovieSource::LOADING) startSource();
        return;
    }
    playMovie(m_path, m_observer, m_enableUserControl, m_startPositionSeconds);
}

} // namespace pf
