#pragma once

#include "veltra/ads/linux/VideoProgressView.h"
#include "veltra/ui/Button.h"

#include <memory>
#include <string>

namespace nbx::ui {
class Animation;
}

namespace nbx::ads {

// Hears the overlay's two buttons. Not owned by the overlay.
class AdsVideoOverlayDelegate {
public:
    virtual ~AdsVideoOverlayDelegate() = default;
    virtual void onSkipped() = 0;
    virtual void onLinkTapped() = 0;
};

// What lies over a playing video ad: the advertisement label, the skip (or close) button with its
// countdown, the link button and the progress bar that a tap slides in and out. Main thread only.
class AdsVideoOverlay : public ui::View {
public:
    AdsVideoOverlay();
    ~AdsVideoOverlay() override;

    // The ad's "uiProperties" JSON; a parse or type error keeps what was read before it.
    void setProperties(const std::string& json);
    void updateControls();
    void updateSkipImages(bool isClose);
    void updateProgressViewFrame();
    void onStart(double duration);
    void onUpdate(double position, double duration);
    void onTap(bool tapped);
    void onHidden();
    void onEnd();
    void enableSkipButton();

    void setDelegate(AdsVideoOverlayDelegate* delegate) { m_delegate = delegate; }
    AdsVideoOverlayDelegate* delegate() const { return m_delegate; }
    void skipTapped();
    void linkTapped();

    // Places the controls for the new frame at once.
    void setFrame(ui::Rect frame) override;

    bool isSkippable() const { return m_skippable; }
    int skipCountdownSeconds() const { return m_skipCountdownSecs; }
    bool isLinkDisabled() const { return m_linkDisabled; }
    bool showsAdsLabel() const { return m_showAdsLabel; }
    bool skipIsClose() const { return m_skipIsClose; }
    const ui::Label& skipLabel() const { return *m_skipLabel; }
    const ui::Label& adsLabel() const { return *m_adsLabel; }
    const ui::Button& skipButton() const { return *m_skipButton; }
    const ui::Button& linkButton() const { return *m_linkButton; }
    const VideoProgressView& progressView() const { return *m_progressView; }

private:
    void showCountdown(int seconds);

    bool m_linkDisabled = false;
    bool m_skippable = true;
    bool m_showAdsLabel = false;
    int m_skipCountdownSecs = 0;
    bool m_shouldShowProgress = false;
    bool m_didOpenLink = false;
    bool m_skipIsClose = false;
    std::shared_ptr<ImageBackedLabel> m_skipLabel;
    std::shared_ptr<ui::Label> m_adsLabel;
    std::shared_ptr<ui::Button> m_skipButton;
    std::shared_ptr<ui::Button> m_linkButton;
    std::shared_ptr<VideoProgressView> m_progressView;
    std::shared_ptr<ui::Animation> m_slide;
    AdsVideoOverlayDelegate* m_delegate = nullptr;
};

} // namespace nbx::ads
