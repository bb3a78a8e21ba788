/*
 * Draws the controls over a video ad: skip button or countdown, link button, advertisement label
 * and a progress bar that slides in from the bottom. setProperties decides from JSON which
 * controls the ad allows, and the player's events then drive them: onStart shortens the countdown,
 * onUpdate runs it down, onTap toggles the bar and onEnd hides everything. Taps on the buttons go
 * to the delegate, and a tap on the link is remembered so that onHidden can cut the countdown
 * short.
 */
#include "veltra/ads/linux/AdsVideoOverlay.h"

#include "util/JSON.h"
#include "veltra/ads/linux/AdsUtils.h"
#include "veltra/core/Language.h"
#include "veltra/ui/Animation.h"

#include <cmath>
#include <limits>

namespace nbx::ads {

namespace {

const double SLIDE_SECONDS = 0.5;

// Rounds halves up, so 2.5 gives 3 and -2.5 gives -2. Converting a double outside the int range is
// undefined, so the limits are checked first; NaN and negative infinity give 0.
int wholeSeconds(double seconds) {
    const double rounded = std::floor(seconds + 0.5);
    if (!std::isfinite(rounded)) return rounded > 0 ? std::numeric_limits<int>::max() : 0;
    if (rounded >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (rounded <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(rounded);
}

// Takes 64-bit values from JSON and from the countdown arithmetic, which may not fit an int.
int clampToInt(int64_t value) {
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

} // namespace

AdsVideoOverlay::AdsVideoOverlay()
    : m_skipLabel(std::make_shared<ImageBackedLabel>(bundleImage("ads_skip_empty_dim"))),
      m_adsLabel(std::make_shared<ui::Label>()), m_skipButton(std::make_shared<ui::Button>()),
      m_linkButton(std::make_shared<ui::Button>()), m_progressView(std::make_shared<VideoProgressView>()) {
    const bool pad = AdsUtils::interfaceIdiomIsIpad();
    m_skipLabel->setTextColor(ui::Color::white());
    m_skipLabel->setClipsToBounds(true);
    m_skipLabel->setAlignment(ui::TextAlignment::CENTER);
    m_skipLabel->setFont({ui::BODY_FACE, pad ? 24.0 : 16.0});
    m_adsLabel->setText(localizedString("veltra_ads_label", "ADVERTISEMENT"));
    m_adsLabel->setBackgroundColor(ui::Color::black(0.5f));
    m_adsLabel->setTextColor(ui::Color::white());
    m_adsLabel->setClipsToBounds(true);
    m_adsLabel->setAlignment(ui::TextAlignment::CENTER);
    m_adsLabel->setFont({ui::BODY_FACE, pad ? 22.0 : 14.0});
    m_skipButton->setImage(bundleImage("ads_skip"), ui::Button::NORMAL);
    m_skipButton->setImage(bundleImage("ads_skip_down"), ui::Button::HIGHLIGHTED);
    m_skipButton->addTouchUpInside([this](ui::Button&) { skipTapped(); });
    m_linkButton->setBackgroundImage(bundleImage("ads_gotobutton"), ui::Button::NORMAL);
    m_linkButton->setBackgroundImage(bundleImage("ads_gotobutton_down"), ui::Button::HIGHLIGHTED);
    m_linkButton->addTouchUpInside([this](ui::Button&) { linkTapped(); });
    // Everything starts hidden; setProperties shows what the ad allows.
    for (ui::View* view : std::initializer_list<ui::View*>{m_adsLabel.get(), m_skipLabel.get(), m_skipButton.get(),
                                                           m_linkButton.get(), m_progressView.get()})
        view->setHidden(true);
    addSubview(m_adsLabel);
    addSubview(m_skipLabel);
    addSubview(m_skipButton);
    addSubview(m_linkButton);
    addSubview(m_progressView);
}

// The slide's completion handler holds a plain this pointer, so the slide must not run on after
// the overlay is gone.
AdsVideoOverlay::~AdsVideoOverlay() {
    if (m_slide) m_slide->cancel();
}

// The base class must store the frame first, because updateProgressViewFrame reads it back through
// frame().
void AdsVideoOverlay::setFrame(ui::Rect frame) {
    View::setFrame(frame);
    const double w = frame.width, h = frame.height;
    if (AdsUtils::interfaceIdiomIsIpad()) {
        m_skipButton->setFrame({w - 53, 0, 53, 59});
        m_skipLabel->setFrame({w - 53, 23, 30, 30});
        m_linkButton->setFrame({w - 105, h - 75, 98, 75});
        m_adsLabel->setFrame({0, h - 26, w, 26});
        m_skipButton->imageEdgeInsets = {23, 0, 0, 17};
    } else {
        m_skipButton->setFrame({w - 35, 0, 35, 39});
        m_skipLabel->setFrame({w - 35, 15, 20, 20});
        m_linkButton->setFrame({w - 70, h - 50, 65, 50});
        m_adsLabel->setFrame({0, h - 18, w, 20});
        m_skipButton->imageEdgeInsets = {15, 0, 0, 11};
    }
    updateProgressViewFrame();
}

// A hidden bar is parked just below the bottom edge, where onTap starts its slide. The bar leaves
// room for the link button when there is one: on a phone 320 wide it takes 215, or 290 with the
// link disabled.
void AdsVideoOverlay::updateProgressViewFrame() {
    const bool pad = AdsUtils::interfaceIdiomIsIpad();
    const double w = frame().width, h = frame().height;
    const double height = pad ? 62 : 41;
    const double width = pad ? (m_linkDisabled ? w - 46 : w - 158) : (m_linkDisabled ? w - 30 : w - 105);
    const double y = m_progressView->isHidden() ? h : h - height;
    m_progressView->setFrame({pad ? 23.0 : 15.0, y, width, height});
}

// Resets every setting first, so a missing key gets its default and not the value from an earlier
// call. If the JSON cannot be parsed, those defaults apply. A value of the wrong type stops the
// reading there.
void AdsVideoOverlay::setProperties(const std::string& json) {
    m_skippable = true;
    m_skipCountdownSecs = 0;
    m_linkDisabled = false;
    m_showAdsLabel = false;
    bool rewardable = false;
    if (!json.empty()) {
        try {
            const util::JSON properties = util::JSON::parse(json);
            if (const auto value = properties.find("userClosable")) m_skippable = value->getBool();
            if (const auto value = properties.find("minViewTimeSeconds"))
                m_skipCountdownSecs = clampToInt(value->getInt());
            if (const auto value = properties.find("linkDisabled")) m_linkDisabled = value->getBool();
            if (const auto value = properties.find("rewardable")) rewardable = value->getBool();
            // Its presence alone asks for the label.
            if (properties.hasKey("showAdsLabel")) m_showAdsLabel = true;
        } catch (const lang::Exception&) {
            // What was read stands.
        }
    }
    // A rewardable ad shows the close images in place of the skip ones.
    updateSkipImages(rewardable);
    updateControls();
    updateProgressViewFrame();
}

// m_skipIsClose must match the images set on the button, since equal values return without loading
// any.
void AdsVideoOverlay::updateSkipImages(bool isClose) {
    if (isClose == m_skipIsClose) return;
    m_skipIsClose = isClose;
    m_skipButton->setImage(bundleImage(isClose ? "ads_close" : "ads_skip"), ui::Button::NORMAL);
    m_skipButton->setImage(bundleImage(isClose ? "ads_close_down" : "ads_skip_down"), ui::Button::HIGHLIGHTED);
}

// Countdown label and skip button share a corner, so exactly one of them is visible after this
// call. Zero or less shows the button.
void AdsVideoOverlay::showCountdown(int seconds) {
    const bool counting = seconds > 0;
    if (counting) m_skipLabel->setText(std::to_string(seconds));
    m_skipLabel->setHidden(!counting);
    m_skipButton->setHidden(counting);
}

void AdsVideoOverlay::updateControls() {
    m_linkButton->setHidden(m_linkDisabled);
    m_adsLabel->setHidden(!m_showAdsLabel);
    if (m_skippable) {
        showCountdown(m_skipCountdownSecs);
    } else {
        m_skipLabel->setHidden(true);
        m_skipButton->setHidden(true);
    }
}

// Lifts both the ban on skipping and any wait left, so the button appears at once.
void AdsVideoOverlay::enableSkipButton() {
    m_skippable = true;
    m_skipCountdownSecs = 0;
    updateControls();
}

// The wait cannot be longer than the video: a 10 second countdown on a 6.4 second video becomes 6.
// A duration that rounds to zero or less leaves the countdown alone.
void AdsVideoOverlay::onStart(double duration) {
    if (!m_skippable) return;
    const int seconds = wholeSeconds(duration);
    if (seconds > 0 && seconds < m_skipCountdownSecs) m_skipCountdownSecs = seconds;
    showCountdown(m_skipCountdownSecs);
}

void AdsVideoOverlay::onUpdate(double position, double duration) {
    m_progressView->setElapsedTime(wholeSeconds(duration - position));
    m_progressView->setProgress(duration > 0 ? static_cast<float>(position / duration) : 0.0f);
    // The label's visibility tells whether the countdown still runs. Once it reaches zero and the
    // label is hidden, later updates leave the button up even if the position moves back.
    if (m_skippable && !m_skipLabel->isHidden()) {
        // With a 5 second wait, position 2.4 shows 3, and position 4.5 rounds to 5 and brings up
        // the button. The subtraction is done in 64 bits so extreme values cannot overflow.
        const int64_t remaining = int64_t{m_skipCountdownSecs} - wholeSeconds(position);
        showCountdown(remaining > 0 ? clampToInt(remaining) : 0);
    }
}

// Flips the wanted state and slides the bar to match. The slide begins at the bar's present frame,
// so a tap during a slide turns it round from where it is. On a phone 320 high the bar, 41 high,
// comes to rest at 279.
void AdsVideoOverlay::onTap(bool tapped) {
    if (!tapped) return;
    m_shouldShowProgress = !m_shouldShowProgress;
    const double h = frame().height;
    const ui::Rect start = m_progressView->frame();
    const double target = m_shouldShowProgress ? h - start.height : h;
    // The bar must be visible before it slides in; when sliding out it is hidden only in the
    // completion handler.
    if (m_shouldShowProgress) m_progressView->setHidden(false);
    if (m_slide) m_slide->cancel();
    // The animation holds the bar weakly, so a running slide does not keep it alive.
    std::weak_ptr<VideoProgressView> view = m_progressView;
    m_slide = ui::Animation::start(
        SLIDE_SECONDS,
        [view, start, target](double t) {
            if (auto v = view.lock()) v->setFrame({start.x, start.y + (target - start.y) * t, start.width, start.height});
        },
        [this, view] {
            if (auto v = view.lock()) v->setHidden(!m_shouldShowProgress);
        });
}

// After the viewer has opened the link, the rest of the countdown is dropped, and the skip button
// appears if the ad may be skipped. With the label hidden, onUpdate does not start the countdown
// again.
void AdsVideoOverlay::onHidden() {
    if (!m_didOpenLink) return;
    m_skipLabel->setHidden(true);
    if (m_skippable) m_skipButton->setHidden(false);
}

// Clears the per-play state. The link button and advertisement label come back only through
// updateControls.
void AdsVideoOverlay::onEnd() {
    if (m_slide) m_slide->cancel();
    if (m_shouldShowProgress) {
        ui::Rect r = m_progressView->frame();
        // Moves the bar down by its own height, so that after a finished slide it is back below
        // the edge, ready for the next one.
        r.y += r.height;
        m_progressView->setFrame(r);
        m_shouldShowProgress = false;
    }
    for (ui::View* view : std::initializer_list<ui::View*>{m_progressView.get(), m_skipLabel.get(), m_skipButton.get(),
                                                           m_linkButton.get(), m_adsLabel.get()})
        view->setHidden(true);
    m_didOpenLink = false;
}

void AdsVideoOverlay::skipTapped() {
    if (m_delegate) m_delegate->onSkipped();
}

void AdsVideoOverlay::linkTapped() {
    // Set before the delegate is told, so the flag already holds if handling the tap leads to
    // onHidden.
    m_didOpenLink = true;
    if (m_delegate) m_delegate->onLinkTapped();
}

} // namespace nbx::ads
