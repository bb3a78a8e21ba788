/*
 * Plays a video ad on a full screen, with an optional overlay and a web page as end card. load()
 * opens the movie and starts a tick that runs once per frame, moves the movie on, feeds the sound
 * and notices changes of status; playback starts when the movie is both ready and presented. The
 * end, a skip or a failure goes to endVideo(), which shows the end card if one is loaded and
 * otherwise dismisses the player. What happens during a screen transition is noted and settled in
 * viewDidAppear(), and the delegate hears the result after the screen has gone.
 */
#include "veltra/ads/linux/BRWVideoPlayerController.h"

#include "framework/App.h"
#include "gr/Context.h"
#include "gr/DrawState.h"
#include "io/Roots.h"
#include "lang/Log.h"
#include "lang/UTFConverter.h"
#include "lang/event/EventProcessor.h"
#include "pf/libav/MovieAudio.h"
#include "pf/libav/MovieScreen.h"
#include "veltra/ads/libav/MediaItem.h"
#include "veltra/ads/linux/AdsUtils.h"
#include "veltra/ui/Animation.h"
#include "veltra/ui/Renderer.h"

#include <cmath>
#include <cstring>
#include <filesystem>

namespace nbx::ads {

namespace {

const char* const TAG = "Ads/VideoPlayer";
constexpr double SPINNER_SIZE = 37;
constexpr int SPINNER_DOTS = 12;

struct MediaSource {
    // A web address, or a plain decoded path when local is set.
    std::string url;
    bool local = false;
};

// The address a source names, as a URL parser of the platform would take it: printable ASCII
// without the characters URLs never hold, with a scheme.
std::optional<io::URI> sourceURL(const std::string& source) {
    if (source.empty()) return std::nullopt;
    for (const unsigned char c : source)
        if (c <= 0x20 || c >= 0x7f || std::strchr("<>\"{}|\\^`", c)) return std::nullopt;
    auto uri = AdsUtils::stringToURL(source);
    if (!uri || uri->getScheme().empty()) return std::nullopt;
    return uri;
}

// Tells whether a path lies below the cache root. Both sides are made canonical first, so links
// and ".." are resolved before they are compared; any error or an empty root means no.
bool insideCacheRoot(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(fs::absolute(io::getCacheRoot(), ec), ec);
    if (ec || io::getCacheRoot().empty()) return false;
    const fs::path file = fs::weakly_canonical(fs::path(path), ec);
    if (ec) return false;
    const fs::path relative = file.lexically_relative(root);
    // With the root /c, the file /c/a/b.mp4 gives "a/b.mp4" and passes, /d/x gives "../d/x" and is
    // refused, and /c itself gives "." and is refused too.
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Only web addresses and the files this library downloaded are played.
std::optional<MediaSource> mediaSourceOf(const io::URI& uri) {
    const std::string scheme = lower(uri.getScheme());
    if ((scheme == "http" || scheme == "https") && !uri.getHost().empty()) return MediaSource{uri.toString(), false};
    if (scheme != "file" || !uri.getHost().empty()) return std::nullopt;
    // Decoded before the check, so the path tested against the cache root is the very one that
    // will be opened: "/a%20b.mp4" is tested and played as "/a b.mp4".
    const auto path = lang::percentDecodeUTF8(uri.getPath());
    if (!path || path->empty() || path->front() != '/' || !insideCacheRoot(*path)) return std::nullopt;
    return MediaSource{*path, true};
}

} // namespace

// --- the spinner ---

ActivityIndicator::ActivityIndicator() : ui::View(ui::Rect{0, 0, SPINNER_SIZE, SPINNER_SIZE}) {
    setHidden(true);
    // Touches on the spinner go to what lies behind it.
    setUserInteractionEnabled(false);
}

void ActivityIndicator::startAnimating() {
    m_animating = true;
    setHidden(false);
}

void ActivityIndicator::stopAnimating() {
    m_animating = false;
    setHidden(true);
}

void ActivityIndicator::draw(ui::Renderer& renderer) {
    const double centre = SPINNER_SIZE / 2, radius = SPINNER_SIZE * 0.36;
    // One turn a second; the dots behind the lead one fade out.
    const int lead = static_cast<int>(std::fmod(ui::frameTime(), 1.0) * SPINNER_DOTS);
    for (int i = 0; i < SPINNER_DOTS; ++i) {
        const double angle = 2 * M_PI * i / SPINNER_DOTS;
        // Counts how many places a dot trails the lead, wrapping round the circle. With the lead
        // at 2, dot 11 gives (2 - 11 + 12) % 12 = 3 and an alpha of 1 - 0.7 * 3 / 12 = 0.825.
        const int behind = (lead - i + SPINNER_DOTS) % SPINNER_DOTS;
        const float alpha = 1.0f - 0.7f * static_cast<float>(behind) / SPINNER_DOTS;
        // Sine for x and minus cosine for y put dot 0 at the top and let the dots run clockwise,
        // as y grows downwards.
        renderer.fillCircle({centre + radius * std::sin(angle), centre - radius * std::cos(angle)}, 2.5,
                            ui::Color::white(alpha));
    }
}

// --- the view ---

BRWVideoPlayerView::BRWVideoPlayerView() : m_spinner(std::make_shared<ActivityIndicator>()) {
    setBackgroundColor(ui::Color::black());
    addSubview(m_spinner);
}

BRWVideoPlayerView::~BRWVideoPlayerView() = default;

void BRWVideoPlayerView::setItem(libav::MediaItem* item) {
    // The view only borrows the item. The controller must pass null here before it frees the item,
    // as load() and fullyStop() do.
    m_item = item;
    // Keeps the last picture of the former movie from being drawn for the new one.
    m_hasPicture = false;
}

void BRWVideoPlayerView::setOverlay(std::shared_ptr<AdsVideoOverlay> overlay) {
    if (m_overlay) m_overlay->removeFromSuperview();
    m_overlay = std::move(overlay);
    // Added after the spinner, so the overlay lies above it.
    if (m_overlay) addSubview(m_overlay);
    setNeedsLayout();
}

void BRWVideoPlayerView::layoutSubviews() {
    const ui::Rect b = bounds();
    if (m_overlay) m_overlay->setFrame(b);
    // Rounded down to whole units: in a width of 320 the spinner starts at 141, not 141.5.
    m_spinner->setFrame({std::floor((b.width - SPINNER_SIZE) / 2), std::floor((b.height - SPINNER_SIZE) / 2),
                         SPINNER_SIZE, SPINNER_SIZE});
}

// Draws the movie's current picture over the black background. Without a renderer context, an item
// or a first picture it draws nothing, so the background stays visible while the movie loads.
void BRWVideoPlayerView::draw(ui::Renderer& renderer) {
    gr::Context* context = renderer.context();
    if (!m_item || !context) return;
    const bool changed = m_item->takeFrameChanged() && !m_item->frame().rgba.empty();
    if (!changed && !m_hasPicture) return;
    // The picture is drawn straight on GL between the batches of the views around it.
    context->flush();
    if (!m_screen) m_screen = std::make_unique<pf::libav::MovieScreen>();
    m_screen->begin(context->getWidth(), context->getHeight(), static_cast<float>(renderer.scale()));
    // A picture is uploaded once; frames in which the movie has no new one draw the uploaded
    // picture again.
    if (changed) m_screen->upload(m_item->frame());
    m_hasPicture = true;
    // The movie is drawn outside the view batches, so it needs its place on the screen, and the
    // alpha factor in force for this view is handed on.
    const ui::Rect r = frameOnScreen();
    m_screen->movie({static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                     static_cast<float>(r.height)},
                    context->getDrawState().alphaFactor);
    m_screen->end();
}

// --- the controller ---

std::shared_ptr<BRWVideoPlayerController> BRWVideoPlayerController::create(BRWVideoPlayerControllerDelegate* delegate) {
    // Shared ownership is required: the tick and the activation listener hold the controller
    // through weak_from_this().
    return std::shared_ptr<BRWVideoPlayerController>(new BRWVideoPlayerController(delegate));
}

BRWVideoPlayerController::BRWVideoPlayerController(BRWVideoPlayerControllerDelegate* delegate)
    : ui::ViewController(std::make_shared<BRWVideoPlayerView>()), m_delegate(delegate),
      m_tracking([this](const std::string& event) { sendTrackEvent(event); }) {
    auto tap = std::make_shared<ui::TapRecognizer>([this](ui::TapRecognizer&) {
        if (AdsVideoOverlay* o = overlay()) o->onTap(m_playing);
    });
    // The tap is only observed: it is recognised beside other gestures and does not cancel
    // touches, so the overlay's own controls still get theirs.
    tap->recognizesSimultaneously = true;
    tap->cancelsTouchesInView = false;
    view().addGestureRecognizer(tap);
}

BRWVideoPlayerController::~BRWVideoPlayerController() {
    m_loadTimeout.stop();
    // Runs while the overlay is still attached, because it reports the end to it. The overlay's
    // plain pointer to this controller is cleared after that.
    fullyStop();
    if (AdsVideoOverlay* o = overlay()) o->setDelegate(nullptr);
    playerView().setOverlay(nullptr);
    destroyEndCard();
}

const pf::libav::MovieSource::Whitelists& BRWVideoPlayerController::whitelists() {
    // The protocols first, then the container formats that may be opened. tcp and tls are listed
    // because http and https run on top of them.
    static const pf::libav::MovieSource::Whitelists lists{"http,https,tcp,tls,file", "mov,mp4,m4a,3gp,3g2,mj2"};
    return lists;
}

void BRWVideoPlayerController::sendTrackEvent(const std::string& event) {
    if (m_delegate) m_delegate->onVideoTrackEvent(event);
}

// Only mode 2 has an overlay; another mode removes it. A repeated call with mode 2 keeps the
// overlay and just gives it and the tracking the new properties.
void BRWVideoPlayerController::setMode(int mode, const std::string& uiProperties) {
    if (mode != 2) {
        if (AdsVideoOverlay* o = overlay()) o->setDelegate(nullptr);
        playerView().setOverlay(nullptr);
        return;
    }
    if (!overlay()) {
        auto created = std::make_shared<AdsVideoOverlay>();
        created->setDelegate(this);
        playerView().setOverlay(created);
    }
    overlay()->setProperties(uiProperties);
    m_tracking.setProperties(uiProperties);
}

void BRWVideoPlayerController::loadEndCard(const std::string& content, const std::string& standard) {
    // Also clears m_showEndCard, so the former card's success does not count for the new one;
    // onWebViewPageLoaded() sets it again.
    destroyEndCard();
    try {
        m_webView = BRWWebViewController::createEndCard(this);
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "The end card cannot be shown: %s", e.what());
        if (m_delegate) m_delegate->onEndCardReady(false);
        return;
    }
    m_webView->setRichMediaStandard(standard);
    if (standard == "mraid")
        m_webView->loadHTML(content, {});
    else
        m_webView->load(content);
    // Read once at this point, so properties that setMode() gets later do not reach this card. A
    // value of 5 is sent as {"autoHideSeconds":5}; 0 or less sends nothing.
    if (const int seconds = m_tracking.autoHideEndCardSeconds(); seconds > 0)
        m_webView->setUIProperties(std::string("{\"autoHideSeconds\":").append(std::to_string(seconds)).append("}"));
}

void BRWVideoPlayerController::destroyEndCard() {
    m_showEndCard = false;
    m_endCardIsVisible = false;
    if (!m_webView) return;
    // Moved to a local first: m_webView is null before anything else happens, and the card lives
    // until this method returns.
    std::shared_ptr<BRWWebViewController> card = std::move(m_webView);
    // Cleared before the dismissal, so that closing the card is not reported back to the player as
    // the viewer closing it.
    card->setDelegate(nullptr);
    if (card->presentingViewController()) AdsUtils::dismissViewController(*card, false);
}

// Starts loading and returns true once the source is accepted; whether it can be played shows
// later in tick() or by the timeout. A load that is running or ready is not replaced, while after
// a failure a new source may be given.
bool BRWVideoPlayerController::load(const std::string& source) {
    if (m_loadState == LOADING || m_loadState == READY) return false;
    std::optional<MediaSource> media;
    if (!source.empty() && source.front() == '/') {
        // A path of this machine, as the content cache hands them out: a file URL of it, whatever
        // characters its folders' names hold.
        if (insideCacheRoot(source)) media = MediaSource{source, true};
    } else {
        const auto uri = sourceURL(source);
        if (!uri) {
            KESTRA_LOG(TAG, lang::log::ERROR, "Failed to create an NSURL for the given resource");
            return false;
        }
        media = mediaSourceOf(*uri);
    }
    if (!media) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Video source refused: %s", source.c_str());
        return false;
    }
    m_loadState = LOADING;
    // Ends the tick loop of the former item, whose next turn may already be queued.
    if (m_ticking) *m_ticking = false;
    // The view has to let go of the old item before the assignment below frees it.
    playerView().setItem(nullptr);
    m_audio.reset();
    m_item = std::make_unique<libav::MediaItem>(media->url, media->local, whitelists());
    assetLoaded();
    return true;
}

void BRWVideoPlayerController::assetLoaded() {
    playerView().setItem(m_item.get());
    m_seenStatus = libav::MediaItem::UNKNOWN;
    m_seenRate = 0;
    m_audioPlaying = false;
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Listening lasts as long as m_activation is held; fullyStop() lets it go.
    m_activation = lang::event::EventProcessor::getDefault()->doListen(
        framework::App::EVENT_ACTIVATE,
        [weak](bool active) {
            if (auto self = weak.lock()) static_cast<BRWVideoPlayerController&>(*self).activated(active);
        },
        true);
    // Runs out only if neither status nor rate changes in that time, as observed() stops it at the
    // first change.
    m_loadTimeout.start(LOAD_TIMEOUT_SECONDS, [this] { loadingFailed(); });
    // A fresh flag for each load. Queued ticks of an earlier load keep their own flag, which stays
    // false, so two loops never run side by side.
    m_ticking = std::make_shared<bool>(true);
    // Otherwise the first tick would count the time since the last movie, or since zero, as
    // elapsed.
    m_lastTick = ui::frameTime();
    scheduleTick();
}

// Queues one tick, which queues the next, so the loop goes on until its flag turns false or the
// controller is gone. The flag is copied because m_ticking may belong to another load by then.
void BRWVideoPlayerController::scheduleTick() {
    std::weak_ptr<ViewController> weak = weak_from_this();
    std::shared_ptr<bool> ticking = m_ticking;
    lang::event::EventProcessor::getDefault()->enqueue(
        0,
        [weak, ticking] {
            if (!*ticking) return;
            if (auto self = weak.lock()) static_cast<BRWVideoPlayerController&>(*self).tick();
        },
        -1);
}

void BRWVideoPlayerController::tick() {
    const double now = ui::frameTime();
    const double dt = now - m_lastTick;
    m_lastTick = now;
    // Next frame's first: what this one reports may stop the movie or start another.
    scheduleTick();
    const auto notice = m_item->tick(dt);
    if (m_item->hasAudio()) {
        if (!m_audio) m_audio = std::make_unique<pf::libav::MovieAudio>();
        // Decoded sound is queued even while the movie is paused; playing or pausing it follows
        // the movie's rate below.
        m_audio->queue(m_item->takeAudio());
        const bool audible = m_item->rate() > 0;
        // Compared with the last state, so play() and pause() are called on a change and not at
        // every frame.
        if (audible != m_audioPlaying) {
            m_audioPlaying = audible;
            if (audible)
                m_audio->play();
            else
                m_audio->pause();
        }
    }
    const int status = m_item->status();
    if (status != m_seenStatus) {
        m_seenStatus = status;
        observed();
        if (status == libav::MediaItem::FAILED) {
            KESTRA_LOG(TAG, lang::log::WARNING, "AVPlayerItem failed: libav error %d", m_item->error());
            loadingFailed();
            // loadingFailed() may have ended the video, so nothing below may run for this item.
            return;
        }
        if (status == libav::MediaItem::READY_TO_PLAY) {
            // A movie that gets ready before it is presented waits here, and present() starts it.
            m_loadState = READY;
            if (m_presented) startPlaying();
        }
    }
    // Starting playback sends events to the delegate, and what that does in return can stop the
    // player and free the item.
    if (!m_item) return;
    const float rate = m_item->rate();
    if (rate != m_seenRate) {
        m_seenRate = rate;
        observed();
        // Stalled or paused by the system: the viewer may leave.
        if (m_playing && rate == 0)
            if (AdsVideoOverlay* o = overlay()) o->enableSkipButton();
    }
    if (notice == libav::MediaItem::PLAYED_TO_END) {
        playedToEnd(false);
    } else if (notice == libav::MediaItem::FAILED_TO_PLAY_TO_END) {
        KESTRA_LOG(TAG, lang::log::WARNING, "video failed to play to end: libav error %d", m_item->error());
        playedToEnd(true);
    }
}

void BRWVideoPlayerController::observed() {
    // A change of status or rate shows that the movie is responding, so the timeout is no longer
    // needed.
    m_loadTimeout.stop();
}

// Reached from a failed status or the timeout. Unpresented, the player just stays FAILED:
// present() then refuses it and load() accepts a new source. During a transition the end waits for
// viewDidAppear(), which reads the failure from m_loadState.
void BRWVideoPlayerController::loadingFailed() {
    m_loadTimeout.stop();
    m_loadState = FAILED;
    if (!m_presented) return;
    if (m_isBeingPresentedOrDismissed)
        m_shouldDismissWhenVisible = true;
    else
        endVideo(true, false, 0);
}

void BRWVideoPlayerController::play() {
    if (m_item) m_item->play();
}

void BRWVideoPlayerController::pause() {
    if (m_item) m_item->pause();
}

void BRWVideoPlayerController::startPlaying() {
    // present() and tick() can both get here; the flag lets the start be reported once per load,
    // until fullyStop() clears it.
    if (m_timerInstalled) return;
    playerView().spinner().stopAnimating();
    m_playing = true;
    play();
    if (AdsVideoOverlay* o = overlay()) o->onStart(duration());
    update();
    m_timerInstalled = true;
    startTimer();
    m_tracking.started();
}

void BRWVideoPlayerController::startTimer() {
    m_timer.start(UPDATE_SECONDS, [this] {
        // Again first: what the update reports may end the presentation, which stops the timer.
        startTimer();
        update();
    });
}

double BRWVideoPlayerController::duration() const {
    // 0 until the movie is ready, unlike update() and percentCompleted(), which ask the item in
    // any state.
    return m_loadState == READY && m_item ? m_item->duration() : 0;
}

double BRWVideoPlayerController::currentTime() const {
    return m_item ? m_item->currentTime() : 0;
}

int64_t BRWVideoPlayerController::audioSamplesQueued() const {
    return m_audio ? m_audio->getSamplesQueued() : 0;
}

float BRWVideoPlayerController::percentCompleted() const {
    return VideoAdTracking::percentOf(currentTime(), m_item ? m_item->duration() : 0);
}

void BRWVideoPlayerController::update() {
    const double current = currentTime(), total = m_item ? m_item->duration() : 0;
    m_tracking.progressed(current, total);
    if (AdsVideoOverlay* o = overlay()) o->onUpdate(current, total);
}

void BRWVideoPlayerController::playedToEnd(bool failed) {
    // The fraction is cut off, so 99.7 percent is kept as 99. Saved because a deferred end or the
    // closing of the end card needs it later.
    m_percentCompletedAtPlayEnd = static_cast<int>(percentCompleted());
    if (m_isBeingPresentedOrDismissed) {
        m_shouldDismissWhenVisible = true;
        return;
    }
    // A last report of the progress, so the tracking sees the final position before the end is
    // settled.
    update();
    endVideo(failed, false, m_percentCompletedAtPlayEnd);
}

// Can run twice for one video. The first call shows the end card if there is one; when that
// closes, viewDidAppear() calls again, m_showEndCard is false by then, and the player is
// dismissed.
void BRWVideoPlayerController::endVideo(bool error, bool, int percent) {
    // After a skip the end event was settled already.
    m_tracking.ended(error, static_cast<float>(percent));
    if (m_showEndCard) {
        presentEndCard();
        return;
    }
    // Kept until viewDidDisappear(), which hands it to the delegate.
    m_onVideoEnded = std::make_pair(error, static_cast<float>(percent));
    dismiss();
}

void BRWVideoPlayerController::presentEndCard() {
    if (!m_showEndCard || !m_webView) return;
    // Marks that the video is over, so that onWebViewHidden() goes on to end it instead of
    // resuming playback.
    m_shouldDismissWhenVisible = true;
    m_showEndCard = false;
    m_endCardIsVisible = true;
    // Covered, the player rests as when it leaves the screen. Its view goes at once: the page is drawn
    // under the screens, so the player's picture would hide it.
    if (m_loadState == READY && m_playing) {
        m_playing = false;
        pause();
    }
    if (AdsVideoOverlay* o = overlay()) o->onHidden();
    view().setHidden(true);
    m_webView->present();
}

void BRWVideoPlayerController::present() {
    // A second call during a showing or a transition is ignored.
    if (m_presented || m_isBeingPresentedOrDismissed) return;
    if (m_loadState == IDLE || m_loadState == FAILED) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Show without load");
        return;
    }
    view().setHidden(false);
    m_endCardIsVisible = false;
    // Set before startPlaying(), whose events may make the delegate call back, and before the
    // screen is shown; tick() also relies on it to start a movie that gets ready later.
    m_presented = true;
    m_shouldDismissWhenVisible = false;
    m_percentCompletedAtPlayEnd = 0;
    m_tracking.presented();
    if (m_loadState == READY) startPlaying();
    AdsUtils::presentViewController(std::static_pointer_cast<BRWVideoPlayerController>(shared_from_this()), true);
}

void BRWVideoPlayerController::dismiss() {
    if (!m_presented) return;
    if (m_isBeingPresentedOrDismissed) {
        m_shouldDismissWhenVisible = true;
        return;
    }
    // Cleared before the screen leaves: by this viewDidDisappear() tells a real end, which frees
    // the movie, from being covered for a while.
    m_presented = false;
    AdsUtils::dismissViewController(*this, true);
}

void BRWVideoPlayerController::viewWillAppear() {
    m_isBeingPresentedOrDismissed = true;
    // The spinner shows only while the movie is still loading and no end is waiting.
    if (m_loadState != READY && !m_shouldDismissWhenVisible) playerView().spinner().startAnimating();
    view().setNeedsLayout();
}

void BRWVideoPlayerController::viewDidAppear() {
    m_isBeingPresentedOrDismissed = false;
    if (m_shouldDismissWhenVisible) {
        // An end put off during the transition is settled now. It counts as an error only if
        // loading failed and no end card was up; the percentage is the one saved earlier.
        endVideo(!m_endCardIsVisible && m_loadState == FAILED, false, m_percentCompletedAtPlayEnd);
    } else if (m_loadState == READY) {
        // Also resumes the movie when a screen that covered the player has gone.
        m_playing = true;
        play();
    }
}

void BRWVideoPlayerController::viewWillDisappear() {
    m_isBeingPresentedOrDismissed = true;
    if (m_loadState == READY && m_playing) {
        // Lowered before the pause, so that tick() does not take the rate of 0 for a stall and
        // offer the skip button.
        m_playing = false;
        pause();
    }
}

void BRWVideoPlayerController::viewDidDisappear() {
    m_isBeingPresentedOrDismissed = false;
    if (AdsVideoOverlay* o = overlay()) o->onHidden();
    // Comes before the delegate is told, so the state is IDLE again and the delegate may call
    // load() from its callback.
    if (!m_presented) fullyStop();
    playerView().spinner().stopAnimating();
    // Taken out and emptied in one step, so the result is reported once even if the delegate calls
    // back into the player.
    if (auto ended = std::exchange(m_onVideoEnded, std::nullopt); ended && m_delegate)
        m_delegate->onVideoEnded(ended->first, ended->second);
}

// Brings the player back to IDLE, ready for another load(). It also runs from the destructor and
// when nothing is loaded, so each step has to bear being repeated.
void BRWVideoPlayerController::fullyStop() {
    m_playing = false;
    m_activation = nullptr;
    if (AdsVideoOverlay* o = overlay()) o->onEnd();
    m_timerInstalled = false;
    m_timer.stop();
    if (m_ticking) *m_ticking = false;
    // The view borrows the item, so it is told before the item is freed.
    playerView().setItem(nullptr);
    m_audio.reset();
    m_item.reset();
    m_loadTimeout.stop();
    m_loadState = IDLE;
    m_tracking.stopped();
    destroyEndCard();
}

void BRWVideoPlayerController::activated(bool active) {
    if (active) {
        // Playback resumes only if the player's view is in the tree and visible; under an end card
        // the view is hidden and the movie stays paused.
        if (m_loadState == READY && view().superview() && !view().isHidden()) {
            m_playing = true;
            play();
        }
        return;
    }
    // Before the pause, as in viewWillDisappear(), so the pause is not taken for a stall.
    m_playing = false;
    pause();
    if (AdsVideoOverlay* o = overlay()) o->onHidden();
}

// Returns false at once when there is nothing to wait for: no item, or one whose status is known
// and which is not short of data.
bool BRWVideoPlayerController::waitForDecoder(int timeoutMillis) {
    if (!m_item || !(m_item->status() == libav::MediaItem::UNKNOWN || m_item->isStarving())) return false;
    m_item->waitForDecoder(timeoutMillis);
    return true;
}

bool BRWVideoPlayerController::isStarving() const {
    return m_item && m_item->isStarving();
}

void BRWVideoPlayerController::onSkipped() {
    // Ignores a skip after the player was dismissed or once the end card is up, so one video is
    // not ended by a second skip.
    if (!m_presented || m_endCardIsVisible) return;
    const float percent = percentCompleted();
    m_percentCompletedAtPlayEnd = static_cast<int>(percent);
    const AdsVideoOverlay* o = overlay();
    // The skip is settled with the tracking before endVideo() reports the end. Without an overlay
    // it counts as a plain skip, not as a close.
    m_tracking.skipped(percent, o && o->skipIsClose());
    endVideo(false, true, m_percentCompletedAtPlayEnd);
}

void BRWVideoPlayerController::onLinkTapped() {
    if (m_delegate) m_delegate->onCustomControlClicked("link", percentCompleted());
}

void BRWVideoPlayerController::onWebViewPageLoaded(bool success) {
    // If the card failed to load, endVideo() finds the flag false and dismisses the player
    // directly.
    m_showEndCard = success;
    if (m_delegate) m_delegate->onEndCardReady(success);
}

void BRWVideoPlayerController::onWebViewLinkClicked(const std::string& url) {
    // The page sends the address percent-encoded; one that cannot be decoded or is empty is
    // dropped without a click.
    const auto decoded = lang::percentDecodeUTF8(url);
    if (decoded && !decoded->empty() && m_delegate) m_delegate->onEndCardClick(*decoded);
}

void BRWVideoPlayerController::onVeltraTrackEvent(const std::string& type, const std::string& id) {
    if (m_delegate) m_delegate->onEndCardTrackEvent(type, id);
}

void BRWVideoPlayerController::onWebViewHidden() {
    // The end card closed: the player is on screen again and ends, now without an end card.
    if (!m_endCardIsVisible || !m_presented || !m_shouldDismissWhenVisible) return;
    // Called by hand: the stack need not report an appearance here. As m_shouldDismissWhenVisible
    // is set, it leads to endVideo() with the saved percentage and no error.
    viewDidAppear();
}

} // namespace nbx::ads
