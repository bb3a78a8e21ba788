#pragma once

#include "pf/WebViewPage.h"
#include "veltra/ads/WebView.h"
#include "veltra/ads/linux/BRWVideoPlayerControllerDelegate.h"
#include "veltra/ui/Geometry.h"
#include "veltra/ui/ScreenStack.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace nbx::ui {
class Animation;
class Button;
} // namespace nbx::ui

namespace nbx::ads {

class BRWVideoPlayerController;

// What an ad page's controller reports.
class BRWWebViewControllerDelegate {
public:
    virtual void onWebViewPageLoaded(bool success) = 0;
    virtual void onWebViewLinkClicked(const std::string& url) = 0;
    virtual void onVeltraTrackEvent(const std::string& type, const std::string& id) = 0;
    virtual void onVideoEnded(const std::string& videoId, double percentCompleted) = 0;
    virtual void onVideoStarted() = 0;
    virtual void onWebViewExpanded() = 0;
    virtual void onWebViewCollapsed() = 0;
    virtual void onWebViewHidden() = 0;

protected:
    ~BRWWebViewControllerDelegate() = default;
};

// Hands the controller's reports to a web view's listener; silent while none is set.
class AdsWebViewDelegate : public BRWWebViewControllerDelegate {
public:
    explicit AdsWebViewDelegate(WebView& iface) : m_iface(iface) {}
    void setListener(WebView::Listener* listener) { m_listener = listener; }

    void onWebViewPageLoaded(bool success) override;
    void onWebViewLinkClicked(const std::string& url) override;
    void onVeltraTrackEvent(const std::string& type, const std::string& id) override;
    void onVideoEnded(const std::string& videoId, double percentCompleted) override;
    void onVideoStarted() override;
    void onWebViewExpanded() override;
    void onWebViewCollapsed() override;
    void onWebViewHidden() override;

private:
    WebView& m_iface;
    WebView::Listener* m_listener = nullptr;
};

// An ad page on the screen stack: modal when full screen, a child of the root screen when inline.
// It puts the bindings of the page's rich-media standard into the page, takes the page's "js-call:"
// commands, keeps the MRAID container's state and draws the close button. Main thread only.
class BRWWebViewController : public ui::ViewController,
                            public pf::WebViewPageDelegate,
                            public BRWVideoPlayerControllerDelegate {
public:
    enum Standard { PLAIN = 0, VELTRA = 1, MRAID = 2 };
    enum Animation { SLIDE = 0, FADE = 1, FADE_IN = 2, NO_ANIMATION = 3 };
    enum MraidState { LOADING = 0, DEFAULT = 1, EXPANDED = 2, RESIZED = 3, HIDDEN = 4 };
    // Close button gravity bits.
    enum Gravity { TOP = 1, BOTTOM = 2, RIGHT = 4, LEFT = 8, CENTER_X = 16, CENTER_Y = 32 };

    // Throws lang::Exception when the platform cannot show pages.
    static std::shared_ptr<BRWWebViewController> create(BRWWebViewControllerDelegate* delegate, bool isNewsFeed);
    static std::shared_ptr<BRWWebViewController> createEndCard(BRWWebViewControllerDelegate* delegate);
    ~BRWWebViewController() override;

    // Pixels; makes the page inline.
    void setFrame(double x, double y, double width, double height);
    void setScale(double scale);
    void setUIProperties(const std::string& json);
    void setRichMediaStandard(const std::string& name);
    void load(const std::string& url);
    void loadHTML(const std::string& html, const std::string& baseURL);
    void reload();
    void present();
    void dismiss(bool animated);
    void setDelegate(BRWWebViewControllerDelegate* delegate) { m_delegate = delegate; }
    bool visible() const;

    // A "js-call:" command text (what follows the scheme) as the page sent it.
    void handleCommand(const std::string& command);

    // How long after a tap on the page an "open" command is honoured (1 s by default).
    static void setOpenAfterTapSeconds(double seconds);

    // BRWVideoPlayerControllerDelegate: the page's in-ad video.
    void onVideoEnded(bool failed, float percentCompleted) override;
    void onVideoTrackEvent(const std::string& event) override;
    void onCustomControlClicked(const std::string& control, float percentCompleted) override;
    void onEndCardReady(bool) override {}
    void onEndCardClick(const std::string&) override {}
    void onEndCardTrackEvent(const std::string&, const std::string&) override {}
    // The page's in-ad video player while one plays; for tests.
    BRWVideoPlayerController* videoPlayer() const { return m_videoPlayer.get(); }

    // Gravity bits of a close position name; 5 (top right) for an unknown one.
    static int closeGravityOf(const std::string& name);
    // The resize command's frame: origin added to bounds origin, clamped inside a screen of the
    // given size unless off-screen frames are allowed.
    static ui::Rect resizeFrame(ui::Rect bounds, int width, int height, int offsetX, int offsetY,
                                bool allowOffscreen, ui::Size screen);

    // What tests look at.
    int richMediaStandard() const { return m_rms; }
    int mraidState() const { return m_mraid.state; }
    int closeGravity() const { return m_mraid.closeGravity; }
    bool customClose() const { return m_mraid.customClose; }
    bool isFullScreen() const { return m_fullScreen; }
    bool closable() const { return m_closable; }
    int animation() const { return m_animation; }
    double closeButtonTimeoutSeconds() const { return m_closeButtonTimeoutSeconds; }
    double hideTimeoutSeconds() const { return m_hideTimeoutSeconds; }
    ui::Button* closeButton() const;
    pf::WebViewPage& page() const { return *m_page; }
    BRWWebViewController* secondPart() const { return m_mraid.second.get(); }
    // The CSS colour behind the page's content: black full screen, half black expanded.
    const std::string& backdrop() const { return m_backdrop; }

    // The appearance phases, from the stack when modal and from present and dismiss when inline.
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    void viewDidDisappear() override;

    // pf::WebViewPageDelegate
    bool shouldStartLoad(const std::string& url, bool linkClicked) override;
    bool shouldStartScriptedLinkLoad(const std::string& url) override;
    void didFinishLoad() override;
    void didFailLoad(bool cancelled) override;
    void didTouch() override;

private:
    BRWWebViewController(BRWWebViewControllerDelegate* delegate, bool isNewsFeed);

    void layout();
    void applyFrame(ui::Rect frame);
    void syncPage();
    void showCloseButton(bool animated);
    void removeCloseButton();
    void onCloseClicked();
    void injectBindings();
    void runChangeEvent(const std::string& json);
    void sendState();
    void sendPosition();
    void sendReady();
    void sendViewable(bool viewable);
    void finishDismiss();
    void paintBackdrop(const char* color);
    void cancelTimers();
    // Within the time after a tap on the page in which it may open addresses.
    bool tappedRecently() const;
    void dropVideoPlayer();

    void veltraCommand(const std::string& command, const std::map<std::string, std::string>& args);
    void mraidCommand(const std::string& command, const std::map<std::string, std::string>& args);
    void mraidClose();
    void mraidCollapse();
    void mraidExpand(const std::map<std::string, std::string>& args);
    void mraidLoadSecondPart(const std::string& url, BRWWebViewController& first, bool customClose);
    void mraidSecondPartClosed();
    void mraidResize(const std::map<std::string, std::string>& args);
    void mraidOpen(const std::map<std::string, std::string>& args);
    void playVideo(const std::string& url, const std::string& id, const std::string& link,
                   const std::string& linkId);

    BRWWebViewControllerDelegate* m_delegate;
    std::unique_ptr<pf::WebViewPage> m_page;
    std::shared_ptr<ui::Button> m_closeButton;
    std::shared_ptr<ui::Animation> m_closeButtonTimer, m_hideTimer, m_transition;
    bool m_loaded = false;
    bool m_fullScreen = true;
    bool m_visibilityChangeExpected = false;
    bool m_dismissWhenVisible = false;
    bool m_isEndCard = false;
    bool m_closable = true;
    bool m_presentedInline = false;
    bool m_hideTapWatch = false;
    double m_closeButtonTimeoutSeconds = 0;
    double m_hideTimeoutSeconds = 0;
    double m_lastTap = -1e9;
    double m_scale = 1;
    int m_rms = PLAIN;
    int m_animation = SLIDE;
    struct {
        int state = LOADING;
        int closeGravity = TOP | RIGHT;
        ui::Rect frame;
        bool customClose = false;
        bool secondPart = false;
        // First part: the second part's controller; second part: the first part's.
        std::shared_ptr<BRWWebViewController> second;
        BRWWebViewController* first = nullptr;
    } m_mraid;
    std::string m_videoId, m_videoLink, m_videoLinkId;
    std::string m_backdrop = "transparent";
    std::shared_ptr<BRWVideoPlayerController> m_videoPlayer;
    bool m_videoPlaying = false;
};

} // namespace nbx::ads
