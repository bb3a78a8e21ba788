/*
 * Runs a web page ad inside the app, either as an inline view on the root screen or full screen
 * through the screen stack. The platform draws the page beneath the screens, so this controller
 * keeps a clear view over it, copies that view's frame to the page and hands touches down. The
 * page sends commands as js-call: addresses, which are caught before navigation and handled by the
 * rich media standard in force, while answers go back as scripts run in the page. Showing and
 * hiding pass through the same four appear and disappear methods, called by hand when inline, with
 * m_visibilityChangeExpected marking a change this controller began. Choose the standard before
 * loading, because the bindings are injected at that moment.
 */
#include "veltra/ads/linux/BRWWebViewController.h"

#include "lang/Exception.h"
#include "lang/Log.h"
#include "pf/WebView.h"
#include "util/JSON.h"
#include "veltra/ads/linux/AdPageScripts.h"
#include "veltra/ads/linux/AdsUtils.h"
#include "veltra/ads/linux/BRWVideoPlayerController.h"
#include "veltra/ads/linux/VideoProgressView.h"
#include "veltra/ui/Animation.h"
#include "veltra/ui/Button.h"
#include "veltra/ui/Screen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace nbx::ads {

namespace {

const char* const TAG = "Ads/WebView";
// Indexed by m_mraid.state in sendState, so the order here must follow the numeric values of the
// state constants.
const char* const STATE_NAMES[] = {"loading", "default", "expanded", "resized", "hidden"};
constexpr double FADE_SECONDS = 0.3;
constexpr double SLIDE_SECONDS = 0.7;
constexpr double CLOSE_FADE_SECONDS = 0.1;

// One value for the whole process, in seconds, so changing it affects every controller at once.
double& openAfterTapSeconds() {
    static double seconds = 1;
    return seconds;
}

// The -1 for a character that is not a hex digit is how decode recognises a broken escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-unescaping; a broken escape stays as it stands.
std::string decode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" is copied unchanged. For "%41"
        // the digits are 4 and 1, giving 4 * 16 + 1 = 65, the letter A. A plus sign is not turned
        // into a space.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// A missing key reads as an empty string, so callers cannot tell it from a key given without a
// value.
std::string argument(const std::map<std::string, std::string>& args, const char* key) {
    auto it = args.find(key);
    return it == args.end() ? std::string() : it->second;
}

// A base-10 integer; 0 for anything else.
int integerOf(const std::string& text) {
    // Leading digits are enough: "12px" gives 12, while "px" gives 0. Text longer than 32
    // characters counts as no number. The clamp keeps the later cast and the frame arithmetic in
    // range, so "5000000" becomes 1000000.
    if (text.empty() || text.size() > 32) return 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str()) return 0;
    return static_cast<int>(std::clamp<long>(value, -1000000, 1000000));
}

bool startsWith(const std::string& text, const char* prefix) {
    // Searching backwards from position 0 can match at the very start and nowhere else, so the
    // rest of the text is not scanned.
    return text.rfind(prefix, 0) == 0;
}

// The long side is the width here, whichever way the device is held. The sizes told to an MRAID
// page and the limits for its resizing both come from this.
ui::Size screenSizeLongFirst() {
    const ui::Screen& screen = ui::Screen::main();
    return {screen.longSide(), screen.shortSide()};
}

double screenScale() {
    const double scale = ui::Screen::main().info().scale;
    // Callers divide by the scale, so a zero or negative value is replaced by 1.
    return scale > 0 ? scale : 1;
}

std::string intText(double value) {
    // The cast drops the fraction towards zero: 20.5 becomes "20" and -0.5 becomes "0".
    return std::to_string(static_cast<int>(value));
}

// The controller's view over its page, which the platform draws under the screens: the touches that
// no native control on it (the close button) takes go on to the page.
class PageView : public ui::View {
public:
    // The pointer is not owned. The view may outlive the page, so the controller sets it to null
    // in its destructor, after which touches fall back to the normal view handling.
    void setPage(pf::WebViewPage* page) { m_page = page; }

    void touchesBegan(const ui::Touch& touch) override {
        if (!handOn(0, touch)) View::touchesBegan(touch);
    }
    void touchesMoved(const ui::Touch& touch) override {
        if (!handOn(1, touch)) View::touchesMoved(touch);
    }
    void touchesEnded(const ui::Touch& touch) override {
        if (!handOn(2, touch)) View::touchesEnded(touch);
    }
    // A cancelled touch ends on the page too, which would otherwise keep its button pressed.
    void touchesCancelled(const ui::Touch& touch) override {
        if (!handOn(2, touch)) View::touchesCancelled(touch);
    }

private:
    // Phases are 0 for began, 1 for moved and 2 for ended. Touch points are scaled to the page's
    // pixels and rounded: at scale 2, x = 10.3 becomes 20.6 and then 21. False means the page did
    // not take the touch, and the caller passes it to the base view.
    bool handOn(int phase, const ui::Touch& touch) {
        if (!m_page) return false;
        const double scale = screenScale();
        return m_page->touch(phase, static_cast<int>(std::lround(touch.point.x * scale)),
                             static_cast<int>(std::lround(touch.point.y * scale)));
    }

    pf::WebViewPage* m_page = nullptr;
};

} // namespace

void AdsWebViewDelegate::onWebViewPageLoaded(bool success) {
    // The methods of this adapter add m_iface as the sender, so one listener can serve several web
    // views, and they drop the event when no listener is set.
    if (m_listener) m_listener->onWebViewPageLoaded(m_iface, success);
}
void AdsWebViewDelegate::onWebViewLinkClicked(const std::string& url) {
    if (m_listener) m_listener->onWebViewLinkClicked(m_iface, url);
}
void AdsWebViewDelegate::onVeltraTrackEvent(const std::string& type, const std::string& id) {
    if (m_listener) m_listener->onVeltraTrackEvent(m_iface, type, id);
}
void AdsWebViewDelegate::onVideoEnded(const std::string& videoId, double percentCompleted) {
    if (m_listener) m_listener->onVideoEnded(m_iface, videoId, static_cast<float>(percentCompleted));
}
void AdsWebViewDelegate::onVideoStarted() {
    if (m_listener) m_listener->onVideoStarted(m_iface);
}
void AdsWebViewDelegate::onWebViewExpanded() {
    if (m_listener) m_listener->onWebViewExpanded(m_iface);
}
void AdsWebViewDelegate::onWebViewCollapsed() {
    if (m_listener) m_listener->onWebViewCollapsed(m_iface);
}
void AdsWebViewDelegate::onWebViewHidden() {
    if (m_listener) m_listener->onWebViewHidden(m_iface);
}

std::shared_ptr<BRWWebViewController> BRWWebViewController::create(BRWWebViewControllerDelegate* delegate,
                                                                   bool isNewsFeed) {
    // Shared ownership is required: present calls shared_from_this, and the timers and button
    // handlers hold weak pointers obtained from the controller itself.
    return std::shared_ptr<BRWWebViewController>(new BRWWebViewController(delegate, isNewsFeed));
}

std::shared_ptr<BRWWebViewController> BRWWebViewController::createEndCard(BRWWebViewControllerDelegate* delegate) {
    auto controller = create(delegate, false);
    // Makes a full-screen dismissal skip its animation, whatever the caller of dismiss asked for.
    controller->m_isEndCard = true;
    return controller;
}

// Both kinds of page are the platform's one web view here.
BRWWebViewController::BRWWebViewController(BRWWebViewControllerDelegate* delegate, bool)
    : ui::ViewController(std::make_shared<PageView>()), m_delegate(delegate) {
    const ui::Rect bounds = ui::Screen::main().root().bounds();
    view().setFrame(bounds);
    // The controller's view holds the close button over the page, which the platform draws under the
    // screens: the backdrop is painted by the page itself.
    view().setBackgroundColor(ui::Color::clear());
    m_page = pf::WebView::makePage(static_cast<float>(bounds.x), static_cast<float>(bounds.y),
                                   static_cast<float>(bounds.width), static_cast<float>(bounds.height), true);
    // The page keeps a plain pointer back to this controller, which the destructor clears.
    m_page->setDelegate(this);
    // The cast holds because the constructor has just handed a PageView to the base class; the
    // destructor relies on the same fact.
    static_cast<PageView&>(view()).setPage(m_page.get());
}

BRWWebViewController::~BRWWebViewController() {
    // Callbacks are cut off first: the player loses its delegate and the timers stop before the
    // members they would touch go away.
    dropVideoPlayer();
    cancelTimers();
    if (m_transition) m_transition->cancel();
    if (m_mraid.second) {
        // The second part points back here without owning, so the link is cleared before the
        // dismissal, which could otherwise lead it to call a controller that is being destroyed.
        m_mraid.second->m_mraid.first = nullptr;
        if (m_mraid.second->presentingViewController()) AdsUtils::dismissViewController(*m_mraid.second, false);
    }
    view().removeFromSuperview();
    // A dissolve may keep the view a little longer than the page.
    static_cast<PageView&>(view()).setPage(nullptr);
    if (m_page) m_page->setDelegate(nullptr);
}

void BRWWebViewController::setOpenAfterTapSeconds(double seconds) {
    openAfterTapSeconds() = seconds;
}

ui::Button* BRWWebViewController::closeButton() const {
    // A button that exists but is not on a view counts as absent, so viewWillAppear can tell
    // whether one still has to be shown.
    return m_closeButton && m_closeButton->superview() ? m_closeButton.get() : nullptr;
}

bool BRWWebViewController::visible() const {
    // The two ways of showing leave different traces: a full-screen controller has a presenter, an
    // inline one has a parent view.
    return m_fullScreen ? presentingViewController() != nullptr : view().superview() != nullptr;
}

void BRWWebViewController::setFrame(double x, double y, double width, double height) {
    // Giving a frame makes the controller an inline one, so a later present adds it to the root
    // view instead of the screen stack. The frame comes in pixels and is kept in points: at scale
    // 2, a width of 640 becomes 320.
    m_fullScreen = false;
    m_closable = false;
    const double scale = screenScale();
    applyFrame(ui::Rect{x / scale, y / scale, width / scale, height / scale}.integral());
}

void BRWWebViewController::setScale(double scale) {
    m_scale = scale / screenScale();
    m_page->setZoom(static_cast<float>(m_scale));
}

void BRWWebViewController::setUIProperties(const std::string& json) {
    // Defaults are restored first, so nothing from an earlier call survives when the new text is
    // empty, broken or leaves a property out.
    m_animation = SLIDE;
    m_closeButtonTimeoutSeconds = 0;
    m_closable = true;
    m_hideTimeoutSeconds = 0;
    if (json.empty()) return;
    util::JSON value;
    try {
        value = util::JSON::parse(json);
    } catch (const std::exception&) {
        // Properties that are not JSON leave the defaults, silently.
        return;
    }
    if (value.getType() != util::JSON::Object) return;
    // Reading stops at the first value of a wrong type; what was read before it stays.
    if (auto it = value.find("animation")) {
        if (it->getType() != util::JSON::String) return;
        const std::string& name = it->getString();
        // An unknown name means slide. Of these, "fade-in" animates the showing but not the
        // hiding, and "fade" animates both. The choice matters for inline pages, since the
        // full-screen path does not read it.
        m_animation = name == "fade" ? FADE : name == "fade-in" ? FADE_IN : name == "none" ? NO_ANIMATION : SLIDE;
    }
    if (auto it = value.find("minViewTimeSeconds")) {
        if (it->getType() != util::JSON::Number) return;
        // Whole seconds between 0 and one day: 5.9 becomes 5 and -3 becomes 0, which shows the
        // button at once.
        m_closeButtonTimeoutSeconds = std::trunc(std::clamp(it->getDouble(), 0.0, 86400.0));
    }
    if (auto it = value.find("userClosable")) {
        if (it->getType() != util::JSON::Bool) return;
        m_closable = it->getBool();
    }
    if (auto it = value.find("scrollable")) {
        if (it->getType() != util::JSON::Bool) return;
    }
    if (auto it = value.find("autoHideSeconds")) {
        if (it->getType() != util::JSON::Number) return;
        m_hideTimeoutSeconds = std::trunc(std::clamp(it->getDouble(), 0.0, 86400.0));
    }
}

void BRWWebViewController::setRichMediaStandard(const std::string& name) {
    // An unknown name falls back to PLAIN, where no bindings are injected and js-call: addresses
    // are not treated as commands.
    m_rms = name == "mraid" ? MRAID : name == "veltra" ? VELTRA : PLAIN;
}

void BRWWebViewController::injectBindings() {
    if (m_rms == VELTRA) m_page->addUserScript(AD_BINDINGS_SCRIPT);
    if (m_rms == MRAID) m_page->addUserScript(MRAID_SCRIPT);
}

void BRWWebViewController::load(const std::string& url) {
    // Clearing the flag lets didFinishLoad report this load to the delegate; the flag is what
    // limits that report to one per load call.
    m_loaded = false;
    injectBindings();
    m_page->loadURL(url);
}

void BRWWebViewController::loadHTML(const std::string& html, const std::string& baseURL) {
    m_loaded = false;
    injectBindings();
    m_page->loadHTML(html, baseURL);
}

void BRWWebViewController::reload() {
    // The loaded flag is left alone, so once a page has been reported, finishing a reload is not
    // reported again.
    m_page->reload();
}

void BRWWebViewController::applyFrame(ui::Rect frame) {
    // Changing the view's frame alone would leave the page where it was; layout moves the page and
    // the close button after it.
    view().setFrame(frame);
    layout();
}

void BRWWebViewController::syncPage() {
    // The page is not a child of the view, so it needs the view's rectangle in screen coordinates,
    // not in those of the parent.
    const ui::Rect frame = view().frameOnScreen();
    m_page->setFrame(static_cast<float>(frame.x), static_cast<float>(frame.y), static_cast<float>(frame.width),
                     static_cast<float>(frame.height));
}

void BRWWebViewController::layout() {
    syncPage();
    if (m_closeButton) {
        const ui::Rect bounds = view().bounds();
        const double size = AdsUtils::interfaceIdiomIsIpad() ? 60 : 50;
        const int g = m_mraid.closeGravity;
        // Centre is tested first, then the far edge, and with neither bit the button sits at 0,
        // the left or top. With a width of 320 and a size of 50, RIGHT gives x = 270 and CENTER_X
        // gives 135.
        const double x = g & CENTER_X ? (bounds.width - size) / 2 : g & RIGHT ? bounds.width - size : 0;
        const double y = g & CENTER_Y ? (bounds.height - size) / 2 : g & BOTTOM ? bounds.height - size : 0;
        m_closeButton->setFrame({x, y, size, size});
    }
    // An MRAID page hears its position at every layout, so a slide sends one event for each
    // animation step.
    if (m_rms == MRAID) sendPosition();
}

void BRWWebViewController::showCloseButton(bool animated) {
    if (!m_closeButton) {
        m_closeButton = std::make_shared<ui::Button>();
        m_closeButton->setName("close");
        // The button belongs to the controller, so a strong pointer in its handler would form a
        // cycle and neither would be freed.
        std::weak_ptr<ViewController> weak = weak_from_this();
        m_closeButton->addTouchUpInside([weak](ui::Button&) {
            if (auto self = weak.lock()) static_cast<BRWWebViewController&>(*self).onCloseClicked();
        });
        const bool pad = AdsUtils::interfaceIdiomIsIpad();
        m_closeButton->imageEdgeInsets = pad ? ui::EdgeInsets{23, 7, 1, 17} : ui::EdgeInsets{15, 15, 11, 11};
    }
    // With a custom close the page draws the symbol itself. The button loses its images but stays
    // in place and still takes the touch.
    if (m_rms == MRAID && m_mraid.customClose) {
        m_closeButton->setImage({}, ui::Button::NORMAL);
        m_closeButton->setImage({}, ui::Button::HIGHLIGHTED);
    } else {
        m_closeButton->setImage(bundleImage("ads_close"), ui::Button::NORMAL);
        m_closeButton->setImage(bundleImage("ads_close_down"), ui::Button::HIGHLIGHTED);
    }
    layout();
    if (m_closeButton->superview() != &view()) view().addSubview(m_closeButton);
    if (animated) {
        m_closeButton->setAlpha(0);
        // Held weakly, so a button removed during its fade is released and the remaining steps do
        // nothing.
        std::weak_ptr<ui::Button> button = m_closeButton;
        ui::Animation::start(CLOSE_FADE_SECONDS, [button](double t) {
            if (auto b = button.lock()) b->setAlpha(static_cast<float>(t));
        });
    } else {
        m_closeButton->setAlpha(1);
    }
}

void BRWWebViewController::removeCloseButton() {
    if (m_closeButton) m_closeButton->removeFromSuperview();
    // Dropping the object as well makes the next showCloseButton build a new one.
    m_closeButton.reset();
}

void BRWWebViewController::runChangeEvent(const std::string& json) {
    // The text is pasted into the script without escaping, so it must already be a valid object
    // literal. The callers here build it from numbers and fixed words.
    m_page->run(std::string("window.mraidbridge.fireChangeEvent(").append(json).append(");"));
}

void BRWWebViewController::sendState() {
    runChangeEvent(std::string("{\"state\":\"").append(STATE_NAMES[m_mraid.state]).append("\"}"));
}

void BRWWebViewController::sendPosition() {
    // This is the frame within the parent view, in points with fractions cut off, unlike the
    // screen rectangle given to the page in syncPage.
    const ui::Rect frame = view().frame();
    runChangeEvent(std::string("{\"currentPosition\":{\"x\":")
                       .append(intText(frame.x))
                       .append(",\"y\":")
                       .append(intText(frame.y))
                       .append(",\"width\":")
                       .append(intText(frame.width))
                       .append(",\"height\":")
                       .append(intText(frame.height))
                       .append("}}"));
}

void BRWWebViewController::sendReady() {
    const ui::Size screen = screenSizeLongFirst();
    const std::string size = std::string("{\"width\":")
                                 .append(intText(screen.width))
                                 .append(",\"height\":")
                                 .append(intText(screen.height))
                                 .append("}");
    runChangeEvent(std::string("{\"screenSize\":")
                       .append(size)
                       .append(",\"maxSize\":")
                       .append(size)
                       .append(",\"support\":{\"inlineVideo\":true},\"placementType\":\"")
                       .append(m_fullScreen ? "interstitial" : "inline")
                       .append("\"}"));
    // Sent after the sizes, support and placement, so that those values are on their way before
    // the page is told it may start.
    m_page->run("window.mraidbridge.fireReadyEvent();");
}

void BRWWebViewController::sendViewable(bool viewable) {
    // A PLAIN page is told nothing. For VELTRA the handler is optional, hence the check that it is
    // a function before the call.
    if (m_rms == MRAID) {
        runChangeEvent(std::string("{\"viewable\":\"").append(viewable ? "true" : "false").append("\"}"));
    } else if (m_rms == VELTRA) {
        m_page->run(std::string("if (typeof Veltra.Platform.WebView.onVisibilityChanged === 'function')"
                                "{Veltra.Platform.WebView.onVisibilityChanged(")
                        .append(viewable ? "true" : "false")
                        .append(");}"));
    }
}

void BRWWebViewController::present() {
    // A new request to show cancels a dismissal that was waiting for the controller to appear.
    m_dismissWhenVisible = false;
    if (visible()) return;
    // Set before anything is shown, because viewWillAppear and viewDidAppear use it to tell this
    // presentation from a mere return to view.
    m_visibilityChangeExpected = true;
    if (m_fullScreen) {
        view().setFrame(ui::Screen::main().root().bounds());
        m_page->setAlpha(1, 0);
        auto self = std::static_pointer_cast<BRWWebViewController>(shared_from_this());
        if (!ui::ScreenStack::main().present(AdsUtils::getCurrentViewController(), self, true)) {
            // Nothing will appear now, so the mark is taken back. Left set, it would make a later
            // dismiss keep silent instead of telling the delegate that the ad is hidden.
            m_visibilityChangeExpected = false;
            KESTRA_LOG(TAG, lang::log::WARNING, "The ad page cannot be presented over the current screen");
        }
        return;
    }
    ui::View& parent = AdsUtils::getRootViewController().view();
    const ui::Rect frame = view().frame();
    parent.addSubview(viewPtr());
    // Over the page, which was added to the shell's overlays after the stack: so that the close button
    // is seen and the touches on the view reach the page through it.
    ui::ScreenStack::main().bringToFront();
    m_presentedInline = true;
    // No screen stack drives an inline view, so the appear methods are called by hand, the second
    // one when the animation ends.
    viewWillAppear();
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto appeared = [weak] {
        if (auto self = weak.lock()) self->viewDidAppear();
    };
    if (m_transition) m_transition->cancel();
    if (m_animation == FADE || m_animation == FADE_IN) {
        m_page->setAlpha(0, 0);
        m_page->setAlpha(1, static_cast<float>(FADE_SECONDS));
        // The page fades by its own alpha. This animation has no step function and merely times
        // the end, so its length must match the fade.
        m_transition = ui::Animation::start(FADE_SECONDS, {}, appeared);
    } else if (m_animation == NO_ANIMATION) {
        m_page->setAlpha(1, 0);
        appeared();
    } else {
        m_page->setAlpha(1, 0);
        // The slide starts one full height above the target. For y = 0 and height 50 it begins at
        // -50, stands at -25 when t is 0.5 and ends at 0.
        applyFrame({frame.x, frame.y - frame.height, frame.width, frame.height});
        m_transition = ui::Animation::start(
            SLIDE_SECONDS,
            [weak, frame](double t) {
                if (auto self = weak.lock())
                    static_cast<BRWWebViewController&>(*self).applyFrame(
                        {frame.x, frame.y - frame.height * (1 - t), frame.width, frame.height});
            },
            appeared);
    }
}

void BRWWebViewController::dismiss(bool animated) {
    if (!visible()) {
        // If another controller is presented on this one, the dismissal waits for viewDidAppear.
        // Otherwise the ad is already hidden and the delegate hears so at once, unless a
        // visibility change is still under way.
        if (m_fullScreen && presentedViewController()) {
            m_dismissWhenVisible = true;
        } else if (!m_visibilityChangeExpected && m_delegate) {
            m_delegate->onWebViewHidden();
        }
        return;
    }
    m_visibilityChangeExpected = true;
    if (m_fullScreen) {
        AdsUtils::dismissViewController(*this, animated && !m_isEndCard);
        return;
    }
    if (m_transition) m_transition->cancel();
    viewWillDisappear();
    std::weak_ptr<ViewController> weak = weak_from_this();
    const ui::Rect frame = view().frame();
    // The frame from before the slide is put back, so the next present starts from the proper
    // place. The locked pointer keeps the controller alive while finishDismiss calls the delegate.
    auto finished = [weak, frame] {
        if (auto self = weak.lock()) {
            auto& controller = static_cast<BRWWebViewController&>(*self);
            controller.view().setFrame(frame);
            controller.finishDismiss();
        }
    };
    if (animated && m_animation == FADE) {
        m_page->setAlpha(0, static_cast<float>(FADE_SECONDS));
        m_transition = ui::Animation::start(FADE_SECONDS, {}, finished);
    } else if (animated && m_animation == SLIDE) {
        m_transition = ui::Animation::start(
            SLIDE_SECONDS,
            [weak, frame](double t) {
                // The reverse of the showing: for y = 0 and height 50 the view is at -25 when t is
                // 0.5 and at -50 at the end.
                if (auto self = weak.lock())
                    static_cast<BRWWebViewController&>(*self).applyFrame(
                        {frame.x, frame.y - frame.height * t, frame.width, frame.height});
            },
            finished);
    } else {
        // Reached without animation, and also for "none" and "fade-in", which hide at once.
        finished();
    }
}

void BRWWebViewController::finishDismiss() {
    m_page->setAlpha(0, 0);
    view().removeFromSuperview();
    m_presentedInline = false;
    // The inline path ends here for a video too: its player is let go before the delegate learns
    // that the ad is hidden.
    dropVideoPlayer();
    viewDidDisappear();
}

void BRWWebViewController::viewWillAppear() {
    layout();
    // The close button and automatic hiding are set up for a full-screen showing begun by present.
    // Inline ads, and a return to view after something else was on top, stop here.
    if (!m_visibilityChangeExpected || !m_fullScreen) return;
    // A second part already carries its button before it appears, and a pending timer will bring
    // one, so neither case adds another.
    if (m_closable && !closeButton() && !m_closeButtonTimer) {
        if (m_closeButtonTimeoutSeconds > 0) {
            std::weak_ptr<ViewController> weak = weak_from_this();
            m_closeButtonTimer = ui::Animation::start(m_closeButtonTimeoutSeconds, {}, [weak] {
                if (auto self = weak.lock()) {
                    auto& controller = static_cast<BRWWebViewController&>(*self);
                    // The finished timer is forgotten, because a non-null one is read as a button
                    // still to come.
                    controller.m_closeButtonTimer.reset();
                    controller.showCloseButton(true);
                }
            });
        } else {
            showCloseButton(false);
        }
    }
    if (m_hideTimeoutSeconds > 0) {
        std::weak_ptr<ViewController> weak = weak_from_this();
        m_hideTimer = ui::Animation::start(m_hideTimeoutSeconds, {}, [weak] {
            if (auto self = weak.lock()) {
                auto& controller = static_cast<BRWWebViewController&>(*self);
                controller.m_hideTimer.reset();
                controller.dismiss(true);
            }
        });
        m_hideTapWatch = true;
    }
}

void BRWWebViewController::viewWillDisappear() {
    // Without this the close button could turn up in the middle of the dismissal. The hide timer
    // runs on until cancelTimers.
    if (m_closeButtonTimer) m_closeButtonTimer->cancel();
    m_closeButtonTimer.reset();
}

void BRWWebViewController::viewDidAppear() {
    // Carries out a dismissal that was put off in dismiss. The page is not told that it became
    // viewable in this case.
    if (m_dismissWhenVisible) {
        m_dismissWhenVisible = false;
        dismiss(true);
        return;
    }
    if (!m_visibilityChangeExpected) return;
    m_visibilityChangeExpected = false;
    sendViewable(true);
}

void BRWWebViewController::viewDidDisappear() {
    m_visibilityChangeExpected = false;
    cancelTimers();
    m_page->setAlpha(0, 0);
    sendViewable(false);
    // The delegate comes last, when the flags, timers and page are settled, since it may present
    // again or let the controller go.
    if (m_delegate) m_delegate->onWebViewHidden();
}

void BRWWebViewController::cancelTimers() {
    // Taking the addresses of the members lets both be cancelled and cleared in place; a copy of
    // the pointers would leave the members set.
    for (auto* timer : {&m_closeButtonTimer, &m_hideTimer}) {
        if (*timer) (*timer)->cancel();
        timer->reset();
    }
    m_hideTapWatch = false;
}

void BRWWebViewController::onCloseClicked() {
    if (m_rms == MRAID && m_mraid.state == EXPANDED) {
        if (m_mraid.secondPart) {
            // Read before the dismissal, and null when the first part has already gone. The first
            // part then drops its hold on this controller and reports the collapse to its own
            // delegate.
            BRWWebViewController* first = m_mraid.first;
            // The first part holds this controller: keep it alive through the dismissal.
            auto self = shared_from_this();
            dismiss(false);
            if (first) first->mraidSecondPartClosed();
        } else {
            mraidCollapse();
        }
        return;
    }
    dismiss(true);
}

void BRWWebViewController::paintBackdrop(const char* color) {
    // The style element is found again by its id, so a second call replaces the colour instead of
    // adding another rule.
    m_backdrop = color;
    // A rule before the page's own, so that a background the page sets stays.
    m_page->run(std::string("(function(){var s=document.getElementById('veltra-ad-backdrop');"
                            "if(!s){s=document.createElement('style');s.id='veltra-ad-backdrop';"
                            "var h=document.head||document.documentElement;h.insertBefore(s,h.firstChild);}"
                            "s.textContent='html{background-color:")
                    .append(color)
                    .append("}';})();"));
}

void BRWWebViewController::mraidCollapse() {
    paintBackdrop("transparent");
    m_mraid.state = DEFAULT;
    // The frame saved is the one from the default state, so an ad that was resized and then
    // expanded goes back to its original place, not to the resized one.
    applyFrame(m_mraid.frame);
    sendState();
    removeCloseButton();
    if (m_delegate) m_delegate->onWebViewCollapsed();
}

bool BRWWebViewController::shouldStartLoad(const std::string& url, bool linkClicked) {
    if (m_rms != PLAIN && startsWith(url, "js-call:")) {
        // The prefix is 8 characters long, and what follows is the command with its arguments.
        // Returning false keeps the page from navigating to it.
        handleCommand(url.substr(8));
        return false;
    }
    if (linkClicked) {
        // A clicked link goes to the delegate and the ad page itself stays where it is.
        if (m_delegate) m_delegate->onWebViewLinkClicked(url);
        return false;
    }
    return true;
}

bool BRWWebViewController::shouldStartScriptedLinkLoad(const std::string& url) {
    // A page's script clicks for its player only right after the player tapped it, as for open.
    if ((m_rms != PLAIN && startsWith(url, "js-call:")) || tappedRecently()) return shouldStartLoad(url, true);
    KESTRA_LOG(TAG, lang::log::WARNING, "An ad page's link click without a tap is dropped: %s", url.c_str());
    return false;
}

bool BRWWebViewController::tappedRecently() const {
    // The limit is inclusive: with the default of 1 second, a tap at 10.0 covers actions up to
    // 11.0.
    return ui::frameTime() - m_lastTap <= openAfterTapSeconds();
}

void BRWWebViewController::didFinishLoad() {
    // The colour lives in the document, so it has to be painted again after every finished load.
    if (m_fullScreen) paintBackdrop("black");
    if (m_rms == MRAID && m_mraid.state == LOADING) {
        // A second part is born expanded, having no default state of its own. The page leaves
        // LOADING here once, so the ready event is not repeated on later loads.
        m_mraid.state = m_mraid.secondPart ? EXPANDED : DEFAULT;
        sendState();
        sendReady();
    }
    if (!m_loaded) {
        m_loaded = true;
        if (m_delegate) m_delegate->onWebViewPageLoaded(true);
    }
}

void BRWWebViewController::didFailLoad(bool cancelled) {
    if (cancelled) return;
    KESTRA_LOG(TAG, lang::log::WARNING, "webView didFailLoadOrNavigation: %s", m_page->getURL().c_str());
    // The loaded flag stays false after a failure, so a later successful finish is still reported.
    if (!m_loaded && m_delegate) m_delegate->onWebViewPageLoaded(false);
}

void BRWWebViewController::didTouch() {
    m_lastTap = ui::frameTime();
    // One touch calls off automatic hiding for this showing; the timer is not started again until
    // the next presentation.
    if (m_hideTapWatch && m_hideTimer) {
        m_hideTimer->cancel();
        m_hideTimer.reset();
    }
}

void BRWWebViewController::handleCommand(const std::string& command) {
    const auto parsed = AdsUtils::parseArgsFromURL(command);
    // Arguments that cannot be parsed become an empty map, and the command still runs with empty
    // values.
    const std::map<std::string, std::string> args = parsed ? *parsed : std::map<std::string, std::string>();
    if (m_rms == MRAID) {
        mraidCommand(command, args);
    } else if (m_rms == VELTRA) {
        veltraCommand(command, args);
    }
}

void BRWWebViewController::veltraCommand(const std::string& command, const std::map<std::string, std::string>& args) {
    if (startsWith(command, "track")) {
        if (m_delegate) m_delegate->onVeltraTrackEvent(argument(args, "type"), decode(argument(args, "id")));
    } else if (startsWith(command, "playVideo")) {
        playVideo(decode(argument(args, "url")), decode(argument(args, "id")), decode(argument(args, "link")),
                  decode(argument(args, "linkId")));
    }
}

void BRWWebViewController::mraidCommand(const std::string& command, const std::map<std::string, std::string>& args) {
    // The command still has its arguments attached, so names are compared as prefixes. None of
    // these names begins another, so the order of the tests does not matter.
    if (startsWith(command, "close")) {
        mraidClose();
    } else if (startsWith(command, "expand")) {
        mraidExpand(args);
    } else if (startsWith(command, "resize")) {
        mraidResize(args);
    } else if (startsWith(command, "open")) {
        mraidOpen(args);
    } else if (startsWith(command, "playVideo")) {
        playVideo(decode(argument(args, "url")), {}, {}, {});
    } else if (startsWith(command, "useCustomClose")) {
        m_mraid.customClose = decode(argument(args, "useCustomClose")) == "true";
        // An expanded ad already shows its button, so its images are refreshed at once.
        if (m_mraid.state == EXPANDED) showCloseButton(false);
    }
}

void BRWWebViewController::mraidClose() {
    switch (m_mraid.state) {
    case EXPANDED:
        onCloseClicked();
        break;
    case DEFAULT:
    case RESIZED:
        // While a showing or hiding is in progress the close is ignored, and the state stays as it
        // was.
        if (m_visibilityChangeExpected) break;
        m_mraid.state = HIDDEN;
        sendState();
        dismiss(true);
        break;
    default:
        break;
    }
}

void BRWWebViewController::mraidExpand(const std::map<std::string, std::string>& args) {
    if (m_fullScreen || (m_mraid.state != DEFAULT && m_mraid.state != RESIZED)) return;
    m_mraid.customClose = decode(argument(args, "useCustomClose")) == "true";
    m_mraid.closeGravity = TOP | RIGHT;
    // Saved from the default state alone. A 320 by 50 banner resized to 320 by 250 and then
    // expanded still collapses to 320 by 50.
    if (m_mraid.state == DEFAULT) m_mraid.frame = view().frame();
    m_mraid.state = EXPANDED;
    sendState();
    const std::string url = decode(argument(args, "url"));
    if (!url.empty()) {
        // With an address, the ad expands into a second controller. It has no delegate, so
        // expanding and collapsing are reported by this one, which owns the second while the
        // second keeps a plain pointer back.
        auto second = create(nullptr, false);
        m_mraid.second = second;
        second->mraidLoadSecondPart(url, *this, m_mraid.customClose);
        AdsUtils::presentViewController(second, true);
    } else {
        paintBackdrop("rgba(0,0,0,0.5)");
        const ui::View* parent = view().superview();
        applyFrame(parent ? parent->bounds() : ui::Screen::main().root().bounds());
        showCloseButton(false);
        // A page shown since the banner appeared must not cover the expanded view and its close button.
        ui::ScreenStack::main().bringToFront();
    }
    if (m_delegate) m_delegate->onWebViewExpanded();
}

void BRWWebViewController::mraidLoadSecondPart(const std::string& url, BRWWebViewController& first,
                                               bool customClose) {
    // The standard must be set before load picks the bindings, and the custom close before the
    // button picks its images. The secondPart mark makes didFinishLoad go straight to EXPANDED.
    m_rms = MRAID;
    m_mraid.secondPart = true;
    m_mraid.first = &first;
    m_mraid.customClose = customClose;
    showCloseButton(false);
    load(url);
}

void BRWWebViewController::mraidSecondPartClosed() {
    if (!m_mraid.second) return;
    m_mraid.state = DEFAULT;
    sendState();
    // The second part is still alive here, held by onCloseClicked during its own call, so its back
    // pointer is cleared before it is released.
    m_mraid.second->m_mraid.first = nullptr;
    m_mraid.second.reset();
    if (m_delegate) m_delegate->onWebViewCollapsed();
}

int BRWWebViewController::closeGravityOf(const std::string& name) {
    static const std::map<std::string, int> gravities = {
        {"top-right", TOP | RIGHT},         {"top-left", TOP | LEFT},         {"top-center", TOP | CENTER_X},
        {"center", CENTER_X | CENTER_Y},    {"bottom-right", BOTTOM | RIGHT}, {"bottom-left", BOTTOM | LEFT},
        {"bottom-center", BOTTOM | CENTER_X}};
    auto it = gravities.find(name);
    // An empty or unknown position gives the top right corner.
    return it == gravities.end() ? TOP | RIGHT : it->second;
}

ui::Rect BRWWebViewController::resizeFrame(ui::Rect bounds, int width, int height, int offsetX, int offsetY,
                                           bool allowOffscreen, ui::Size screen) {
    ui::Rect frame{bounds.x + offsetX, bounds.y + offsetY, static_cast<double>(width), static_cast<double>(height)};
    if (allowOffscreen) return frame;
    // Size is limited before position, since the upper bounds below depend on it. On a 568 by 320
    // screen, a 300 by 250 ad asked for at (100, 600) gets y limited to 320 - 250 = 70, while x
    // stays 100. A width of 0 becomes 1.
    frame.width = frame.width <= 0 ? 1 : std::min(frame.width, screen.width);
    frame.height = frame.height <= 0 ? 1 : std::min(frame.height, screen.height);
    frame.x = std::clamp(frame.x, 0.0, screen.width - frame.width);
    frame.y = std::clamp(frame.y, 0.0, screen.height - frame.height);
    return frame;
}

void BRWWebViewController::mraidResize(const std::map<std::string, std::string>& args) {
    if (m_fullScreen || m_mraid.state == LOADING || m_mraid.state == EXPANDED || m_mraid.state == HIDDEN) return;
    const int width = integerOf(decode(argument(args, "width")));
    const int height = integerOf(decode(argument(args, "height")));
    const int offsetX = integerOf(decode(argument(args, "offsetX")));
    const int offsetY = integerOf(decode(argument(args, "offsetY")));
    const std::string position = decode(argument(args, "customClosePosition"));
    const bool allowOffscreen = decode(argument(args, "allowOffscreen")) == "true";
    // Repeated resizes keep the first saved frame, because the state is no longer DEFAULT after
    // the first one.
    if (m_mraid.state == DEFAULT) m_mraid.frame = view().frame();
    const ui::Rect bounds = view().bounds();
    m_mraid.customClose = true;
    m_mraid.closeGravity = closeGravityOf(position);
    // Only the view moves here; the layout inside showCloseButton then moves the page, places the
    // button and sends the new position.
    view().setFrame(resizeFrame(bounds, width, height, offsetX, offsetY, allowOffscreen, screenSizeLongFirst()));
    showCloseButton(false);
    m_mraid.state = RESIZED;
    sendState();
}

void BRWWebViewController::mraidOpen(const std::map<std::string, std::string>& args) {
    const std::string url = decode(argument(args, "url"));
    if (url.empty()) return;
    // A page opens addresses only for its user.
    if (!tappedRecently()) {
        KESTRA_LOG(TAG, lang::log::WARNING, "An ad page's open without a tap before it is dropped: %s",
                                        url.c_str());
        return;
    }
    if (m_delegate) m_delegate->onWebViewLinkClicked(url);
}

void BRWWebViewController::playVideo(const std::string& url, const std::string& id, const std::string& link,
                                     const std::string& linkId) {
    // One video at a time: a request made while another plays is dropped, not queued.
    if (m_videoPlaying || url.empty()) return;
    m_videoId = id;
    m_videoLink = link;
    m_videoLinkId = linkId;
    dropVideoPlayer();
    // Without a link the player is told to disable its own, matching the check in
    // onCustomControlClicked.
    const std::string properties = std::string("{\"userClosable\": true, \"linkDisabled\": ")
                                       .append(link.empty() ? "true" : "false")
                                       .append(", \"rewardable\": true}");
    m_videoPlayer = BRWVideoPlayerController::create(this);
    m_videoPlayer->setMode(2, properties);
    // A source the player refuses never plays, so it must not block the page's next video.
    m_videoPlaying = m_videoPlayer->load(url);
    m_videoPlayer->present();
}

void BRWWebViewController::dropVideoPlayer() {
    // The delegate is taken away first, so a player still held elsewhere can no longer call this
    // controller.
    if (m_videoPlayer) m_videoPlayer->resetDelegate();
    m_videoPlayer.reset();
    m_videoPlaying = false;
}

void BRWWebViewController::onVideoEnded(bool, float percentCompleted) {
    // The player object itself is kept until the next video, the end of an inline showing or the
    // destructor.
    m_videoPlaying = false;
    // The id is handed over before it is cleared. With the link cleared too, a late click on the
    // finished video does nothing.
    if (m_delegate) m_delegate->onVideoEnded(m_videoId, percentCompleted);
    m_videoId.clear();
    m_videoLink.clear();
    m_videoLinkId.clear();
}

void BRWWebViewController::onCustomControlClicked(const std::string&, float) {
    if (m_videoLink.empty() || !m_delegate) return;
    // One click gives two reports: the address to open, then a "click" event carrying the link's
    // own id.
    m_delegate->onWebViewLinkClicked(m_videoLink);
    m_delegate->onVeltraTrackEvent("click", m_videoLinkId);
}

void BRWWebViewController::onVideoTrackEvent(const std::string& event) {
    // Other events of the player are not passed on.
    if (event == "start" && m_delegate) m_delegate->onVideoStarted();
}

} // namespace nbx::ads
