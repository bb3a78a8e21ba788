/*
 * Shows web pages on a screen of its own: a toolbar of views on top and a native web page lying
 * below it, outside the view tree. create() builds the toolbar, load() picks the address, and
 * present() and dismiss() run the screen transition while fading the page along with it. The page
 * reports its navigation through the delegate methods, which keep a count of running loads for the
 * spinner and refresh the back and forward buttons. A dismissal asked for during a transition is
 * remembered and carried out in viewDidAppear().
 */
#include "veltra/ads/linux/BRWBrowserController.h"

#include "lang/Log.h"
#include "lang/String.h"
#include "pf/AlertBox.h"
#include "pf/Clipboard.h"
#include "pf/Launcher.h"
#include "pf/WebView.h"
#include "veltra/ads/linux/AdsUtils.h"
#include "veltra/ads/linux/VideoProgressView.h"
#include "veltra/ui/ActivityIndicator.h"
#include "veltra/ui/Button.h"
#include "veltra/ui/Screen.h"

#include <algorithm>

namespace nbx::ads {

namespace {

const char* const TAG = "Ads/Browser";
constexpr double TOOLBAR_HEIGHT = 44;
constexpr double BUTTON_SIZE = 30;
// Centres a button in the toolbar's height: (44 - 30) / 2 = 7.
constexpr double BUTTON_Y = 7;
// One button of 30 plus a gap of 15, which is also the margin at both ends of the toolbar.
constexpr double BUTTON_STEP = 45;
constexpr double SPINNER_SIZE = 20;
constexpr double SPINNER_STEP = 40;

// The scheme before the first ":", lower case; empty when the text has none.
std::string schemeOf(const std::string& url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos) return "";
    const std::string scheme = url.substr(0, colon);
    return pf::Launcher::isValidScheme(scheme) ? lang::toLower(scheme) : "";
}

// The screen's view: it takes touches over its toolbar only, so those on the page below reach the page.
class BrowserView : public ui::View {
public:
    bool pointInside(ui::Point local) const override {
        // The limit is exclusive: a touch at y = 43 belongs to the toolbar, one at y = 44 to the
        // page.
        return local.y < TOOLBAR_HEIGHT && bounds().contains(local);
    }
    void layoutSubviews() override {
        // Empty until viewDidLoad() sets it, so a layout before that does nothing.
        if (onLayout) onLayout();
    }

    std::function<void()> onLayout;
};

} // namespace

// Hands an alert's answer to the browser while it exists.
class BRWBrowserController::AlertAnswer : public pf::AlertBoxListener {
public:
    using Handler = void (BRWBrowserController::*)(int index);
    // The browser is held weakly, so an open alert does not keep a closed browser alive. The
    // pointer must come from a BRWBrowserController, since the answer is cast to that type
    // unchecked.
    AlertAnswer(std::weak_ptr<ui::ViewController> browser, Handler handler)
        : m_browser(std::move(browser)), m_handler(handler) {}
    void onButtonPressed(pf::AlertBox*, int result) override {
        // The lock keeps the browser alive while the handler runs. Subtracting RESULT_CUSTOM turns
        // the result into an index into the button list: a result equal to RESULT_CUSTOM is button
        // 0.
        if (auto self = m_browser.lock())
            (static_cast<BRWBrowserController&>(*self).*m_handler)(result - pf::AlertBox::RESULT_CUSTOM);
    }

private:
    std::weak_ptr<ui::ViewController> m_browser;
    Handler m_handler;
};

std::shared_ptr<BRWBrowserController> BRWBrowserController::create(std::function<void()> onHidden) {
    std::shared_ptr<BRWBrowserController> controller(new BRWBrowserController(std::move(onHidden)));
    // Has to wait until a shared_ptr owns the object: viewDidLoad() takes weak_from_this(), which
    // is still empty inside the constructor.
    controller->viewDidLoad();
    return controller;
}

BRWBrowserController::BRWBrowserController(std::function<void()> onHidden)
    : ViewController(std::make_shared<BrowserView>()), m_onHidden(std::move(onHidden)) {
    const ui::Rect bounds = ui::Screen::main().root().bounds();
    view().setFrame(bounds);
    // The page gets what the toolbar leaves of the root's area. With a root of 320 x 480 at the
    // origin it starts at y = 44 and is 436 high; a root lower than the toolbar gives height 0,
    // not a negative one.
    m_webView = pf::WebView::makePage(static_cast<float>(bounds.x), static_cast<float>(bounds.y + TOOLBAR_HEIGHT),
                                      static_cast<float>(bounds.width),
                                      static_cast<float>(std::max(0.0, bounds.height - TOOLBAR_HEIGHT)), false);
    m_webView->setDelegate(this);
}

BRWBrowserController::~BRWBrowserController() {
    // The page was given a plain pointer to this object, so it is taken back before the object
    // goes.
    if (m_webView) m_webView->setDelegate(nullptr);
}

void BRWBrowserController::viewDidLoad() {
    view().setClipsToBounds(true);
    view().setBackgroundColor(ui::Color::clear());
    m_toolbar = std::make_shared<ui::View>();
    m_toolbar->setBackgroundColor(ui::Color::black());
    // The view owns the buttons and the controller owns the view; a strong pointer in their
    // callbacks would form a cycle and the controller would never be freed.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Makes a toolbar button from an image name: the pressed picture has the same name with
    // "_down" added, as in "ads_browser_back_down". The action is a method pointer, called while
    // the controller still exists.
    const auto button = [&](const char* name, const char* image, void (BRWBrowserController::*action)()) {
        auto made = std::make_shared<ui::Button>();
        made->setName(name);
        made->setBackgroundImage(bundleImage(image), ui::Button::NORMAL);
        made->setBackgroundImage(bundleImage(std::string(image).append("_down").c_str()), ui::Button::HIGHLIGHTED);
        made->addTouchUpInside([weak, action](ui::Button&) {
            if (auto self = weak.lock()) (static_cast<BRWBrowserController&>(*self).*action)();
        });
        m_toolbar->addSubview(made);
        return made;
    };
    m_closeButton = button("close", "ads_browser_back", &BRWBrowserController::closeTapped);
    m_spinner = std::make_shared<ui::ActivityIndicator>();
    m_toolbar->addSubview(m_spinner);
    m_refreshButton = button("refresh", "ads_browser_refresh", &BRWBrowserController::refreshTapped);
    m_backButton = button("back", "ads_browser_backward", &BRWBrowserController::backTapped);
    m_fwdButton = button("forward", "ads_browser_forward", &BRWBrowserController::fwdTapped);
    m_actionButton = button("share", "ads_browser_open_in_browser", &BRWBrowserController::actionTapped);
    view().addSubview(m_toolbar);
    static_cast<BrowserView&>(view()).onLayout = [weak] {
        if (auto self = weak.lock()) static_cast<BRWBrowserController&>(*self).layout();
    };
    // Both calls use the buttons, the spinner and the toolbar without a null check, so they come
    // after all of these are made.
    layout();
    updateToolbar();
}

void BRWBrowserController::layout() {
    const ui::Rect bounds = view().bounds();
    m_toolbar->setFrame({0, 0, bounds.width, TOOLBAR_HEIGHT});
    // The right-hand buttons are placed from the right edge inwards. At a width of 320 share lies
    // at x = 275, forward at 230, back at 185, refresh at 140 and the spinner at 100; share then
    // ends at 305, 15 short of the edge.
    const double share = bounds.width - BUTTON_STEP;
    const double forward = share - BUTTON_STEP, back = forward - BUTTON_STEP, refresh = back - BUTTON_STEP;
    m_actionButton->setFrame({share, BUTTON_Y, BUTTON_SIZE, BUTTON_SIZE});
    m_fwdButton->setFrame({forward, BUTTON_Y, BUTTON_SIZE, BUTTON_SIZE});
    m_backButton->setFrame({back, BUTTON_Y, BUTTON_SIZE, BUTTON_SIZE});
    m_refreshButton->setFrame({refresh, BUTTON_Y, BUTTON_SIZE, BUTTON_SIZE});
    m_spinner->setFrame(
        {refresh - SPINNER_STEP, (TOOLBAR_HEIGHT - SPINNER_SIZE) / 2, SPINNER_SIZE, SPINNER_SIZE});
    m_closeButton->setFrame({15, BUTTON_Y, BUTTON_SIZE, BUTTON_SIZE});
    // The page lies under the screens, below the toolbar.
    const ui::Rect onScreen = view().frameOnScreen();
    // The page is no subview and does not move with the view, so it is placed in screen
    // coordinates again at each layout.
    m_webView->setFrame(static_cast<float>(onScreen.x), static_cast<float>(onScreen.y + TOOLBAR_HEIGHT),
                        static_cast<float>(onScreen.width),
                        static_cast<float>(std::max(0.0, onScreen.height - TOOLBAR_HEIGHT)));
}

void BRWBrowserController::load(const std::string& url) {
    // No cleartext for an address given without a scheme.
    m_webView->loadURL(schemeOf(url).empty() ? std::string("https://").append(url) : url);
    // The share sheet opens and copies this address, whatever page the user has moved on to since.
    m_url = url;
}

void BRWBrowserController::present() {
    // Drops a dismissal left waiting from an earlier showing; otherwise viewDidAppear() would
    // close the browser as soon as it opened.
    m_dismissWhenVisible = false;
    auto self = std::static_pointer_cast<BRWBrowserController>(shared_from_this());
    if (!ui::ScreenStack::main().present(AdsUtils::getCurrentViewController(), self, true)) {
        KESTRA_LOG(TAG, lang::log::WARNING, "The browser cannot be presented over the current screen");
        return;
    }
    // The stack's appearance calls come later in the frame loop: the transition runs from here.
    m_isBeingPresentedOrDismissed = true;
    // The page is not part of the screen's view tree, so it is faded separately, over the same
    // time as the transition.
    m_webView->setAlpha(1, static_cast<float>(ui::ScreenStack::transitionSeconds()));
}

void BRWBrowserController::dismiss() {
    m_webView->stopLoading();
    m_spinner->stopAnimating();
    // Loads stopped here no longer count; loadEnded() copes with ends that are still reported for
    // them.
    m_pendingLoads = 0;
    // In mid-transition the request is only noted. viewDidAppear() calls this method again once
    // the screen has settled.
    if (m_isBeingPresentedOrDismissed) {
        m_dismissWhenVisible = true;
        return;
    }
    // Not on screen, so there is nothing to close; loading has been stopped all the same.
    if (!presentingViewController()) return;
    m_webView->setAlpha(0, static_cast<float>(ui::ScreenStack::transitionSeconds()));
    AdsUtils::dismissViewController(*this, true);
}

void BRWBrowserController::closeTapped() {
    dismiss();
}

void BRWBrowserController::refreshTapped() {
    m_webView->reload();
}

void BRWBrowserController::backTapped() {
    m_webView->goBack();
}

void BRWBrowserController::fwdTapped() {
    m_webView->goForward();
}

void BRWBrowserController::actionTapped() {
    // One sheet at a time; one that was closed unanswered is made anew.
    if (m_actionSheet && m_actionSheet->isWaiting()) return;
    m_actionSheet = new pf::AlertBox;
    std::vector<std::string> buttons = {"Open in browser", "Copy link"};
    // With a "Cancel" button the answer may be index 2, which shareAnswered() matches to no
    // action.
    if (!AdsUtils::interfaceIdiomIsIpad()) buttons.push_back("Cancel");
    m_actionSheet->setButtons(buttons);
    m_actionSheet->show("", "", pf::AlertBox::CUSTOM,
                        lang::Ptr<AlertAnswer>(new AlertAnswer(weak_from_this(), &BRWBrowserController::shareAnswered)).get());
}

void BRWBrowserController::shareAnswered(int index) {
    m_actionSheet = nullptr;
    if (index == 0)
        pf::Launcher().openURL(m_url);
    else if (index == 1)
        pf::Clipboard::setText(m_url);
}

void BRWBrowserController::errorAnswered(int) {
    m_errorView = nullptr;
}

// Takes the button states from the page's history and the spinner from the load count, so it is
// called after each change of the count.
void BRWBrowserController::updateToolbar() {
    m_backButton->setEnabled(m_webView->canGoBack());
    m_fwdButton->setEnabled(m_webView->canGoForward());
    if (m_pendingLoads > 0)
        m_spinner->startAnimating();
    else
        m_spinner->stopAnimating();
}

void BRWBrowserController::viewWillAppear() {
    m_isBeingPresentedOrDismissed = true;
    layout();
}

void BRWBrowserController::viewDidAppear() {
    // Must be cleared before dismiss() is called below, which would otherwise just put the request
    // off again.
    m_isBeingPresentedOrDismissed = false;
    if (!m_dismissWhenVisible) return;
    m_dismissWhenVisible = false;
    dismiss();
}

void BRWBrowserController::viewWillDisappear() {
    m_isBeingPresentedOrDismissed = true;
}

void BRWBrowserController::viewDidDisappear() {
    m_isBeingPresentedOrDismissed = false;
    // The owner is told last, when the screen is gone and the transition flag is already down.
    if (m_onHidden) m_onHidden();
}

// Decides for each navigation whether the page may follow it. Web addresses stay in the page; for
// others the launcher goes first, and if it takes the address the navigation is refused and the
// browser closes.
bool BRWBrowserController::shouldStartLoad(const std::string& url, bool) {
    updateToolbar();
    const std::string scheme = schemeOf(url);
    if (scheme == "http" || scheme == "https") return true;
    // Whatever the launcher opens (mailto) leaves for the system; anything else is tried in the page.
    if (!pf::Launcher().openURL(url)) return true;
    dismiss();
    return false;
}

void BRWBrowserController::didStartLoad() {
    ++m_pendingLoads;
    updateToolbar();
}

void BRWBrowserController::loadEnded() {
    // dismiss() sets the count to 0 while loads may still report their end, so it is kept from
    // going negative: max(0, 0 - 1) stays 0.
    m_pendingLoads = std::max(0, m_pendingLoads - 1);
    updateToolbar();
}

void BRWBrowserController::didFinishLoad() {
    loadEnded();
}

void BRWBrowserController::didFailLoad(bool cancelled) {
    didFailLoadWithError(cancelled, "The page could not be loaded.");
}

void BRWBrowserController::didFailLoadWithError(bool cancelled, const std::string& description) {
    // Comes before the early return below, because a cancelled load has ended too and would
    // otherwise leave the spinner turning.
    loadEnded();
    // A newer or refused navigation took over: nothing failed that the user asked for.
    if (cancelled || (m_errorView && m_errorView->isWaiting())) return;
    m_errorView = new pf::AlertBox;
    m_errorView->setButtons({"OK"});
    m_errorView->show("Error", description, pf::AlertBox::CUSTOM,
                      lang::Ptr<AlertAnswer>(new AlertAnswer(weak_from_this(), &BRWBrowserController::errorAnswered))
                          .get());
}

} // namespace nbx::ads
