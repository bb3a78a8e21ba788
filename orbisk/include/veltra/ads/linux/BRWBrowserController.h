#pragma once

#include "lang/Ptr.h"
#include "pf/WebViewPage.h"
#include "veltra/ui/ScreenStack.h"

#include <functional>
#include <memory>
#include <string>

namespace pf {
class AlertBox;
}
namespace nbx::ui {
class ActivityIndicator;
class Button;
} // namespace nbx::ui

namespace nbx::ads {

// The embedded browser's screen: a black toolbar (close, spinner, refresh, back, forward, share) over a
// page, presented modally on the screen stack. Links the launcher opens (mailto) leave for the system;
// the share sheet opens the address in the system's browser or copies it. Main thread only.
class BRWBrowserController : public ui::ViewController, public pf::WebViewPageDelegate {
public:
    // onHidden runs each time the browser has disappeared. Throws lang::Exception when the platform
    // cannot show pages.
    static std::shared_ptr<BRWBrowserController> create(std::function<void()> onHidden);
    ~BRWBrowserController() override;

    // An address without a scheme is loaded as https; the text is kept as given.
    void load(const std::string& url);
    void present();
    void dismiss();

    void closeTapped();
    void refreshTapped();
    void backTapped();
    void fwdTapped();
    void actionTapped();

    // What tests look at.
    ui::View& toolbar() const { return *m_toolbar; }
    ui::Button& closeButton() const { return *m_closeButton; }
    ui::Button& refreshButton() const { return *m_refreshButton; }
    ui::Button& backButton() const { return *m_backButton; }
    ui::Button& forwardButton() const { return *m_fwdButton; }
    ui::Button& actionButton() const { return *m_actionButton; }
    ui::ActivityIndicator& spinner() const { return *m_spinner; }
    pf::WebViewPage& page() const { return *m_webView; }
    const std::string& url() const { return m_url; }
    int pendingLoads() const { return m_pendingLoads; }

    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    void viewDidDisappear() override;

    // pf::WebViewPageDelegate
    bool shouldStartLoad(const std::string& url, bool linkClicked) override;
    void didStartLoad() override;
    void didFinishLoad() override;
    void didFailLoad(bool cancelled) override;
    void didFailLoadWithError(bool cancelled, const std::string& description) override;

    class AlertAnswer;

private:
    explicit BRWBrowserController(std::function<void()> onHidden);

    void viewDidLoad();
    void layout();
    void updateToolbar();
    void loadEnded();
    void shareAnswered(int index);
    void errorAnswered(int index);

    std::shared_ptr<ui::View> m_toolbar;
    std::unique_ptr<pf::WebViewPage> m_webView;
    std::shared_ptr<ui::Button> m_closeButton, m_refreshButton, m_backButton, m_fwdButton, m_actionButton;
    std::shared_ptr<ui::ActivityIndicator> m_spinner;
    lang::Ptr<pf::AlertBox> m_actionSheet;
    lang::Ptr<pf::AlertBox> m_errorView;
    std::function<void()> m_onHidden;
    std::string m_url;
    int m_pendingLoads = 0;
    bool m_isBeingPresentedOrDismissed = false;
    bool m_dismissWhenVisible = false;
};

} // namespace nbx::ads
