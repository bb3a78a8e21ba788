/*
 * Puts a promo overlay on the top view controller's view and turns its reports into the caller's
 * callbacks and analytics events. The controller does the work and reports back here as its
 * delegate. If the main record gives no frame there is no controller, and the object stays usable
 * but shows nothing.
 */
#include "glimmo/channel/ChannelPromoViewImpl.h"

#include "glimmo/channel/ChannelPromoViewController.h"
#include "lang/Log.h"
#include "veltra/social/SocialServiceUtils.h"
#include "veltra/ui/ScreenStack.h"

namespace glimmotv {

ChannelPromoViewImpl::ChannelPromoViewImpl(const PromoViewParams& mainView, std::function<void()> onLoaded,
                                           std::function<void(const std::string&)> onShown,
                                           std::function<void(const std::string&)> onClicked,
                                           std::function<void()> onClosed, const std::string& videoId,
                                           const std::string& videoName, const std::string& groupId)
    : m_onLoaded(std::move(onLoaded)), m_onShown(std::move(onShown)), m_onClicked(std::move(onClicked)),
      m_onClosed(std::move(onClosed)), m_videoId(videoId), m_videoName(videoName), m_groupId(groupId) {
    // May be null, which is why the other methods test m_controller before using it.
    m_controller = ChannelPromoViewController::create(mainView);
    if (m_controller) {
        // Set before the view is shown, so that no report from the overlay is missed.
        m_controller->setDelegate(this);
        nbx::SocialServiceUtils::topViewController().view().addSubview(m_controller->viewPtr());
        // Over the video player, which came on screen after the screens did.
        nbx::ui::ScreenStack::main().bringToFront();
    } else {
        KESTRA_LOG("GlimmoTV", lang::log::WARNING,
                   "The promotion overlay's own record gives no frame on the screen");
    }
    m_logger = new ChannelAnalyticsLogger;
}

ChannelPromoViewImpl::~ChannelPromoViewImpl() {
    m_logger = nullptr;
    if (!m_controller) return;
    // The view goes first, while the controller still holds it. The delegate is cleared because
    // the controller may outlive this object when it is destroyed from inside one of the
    // controller's reports.
    m_controller->view().removeFromSuperview();
    m_controller->setDelegate(nullptr);
    m_controller.reset();
}

void ChannelPromoViewImpl::addPromoElement(const PromoViewParams& element) {
    // Without an overlay the element is dropped.
    if (m_controller) m_controller->addPromoElement(element);
}

// Each callback is called through a copy: it may destroy this overlay, and with it the callback itself.
void ChannelPromoViewImpl::promoViewDidShown(const std::string& name) {
    if (auto call = m_onShown) call(name);
}

void ChannelPromoViewImpl::promoViewClicked(const std::string& name) {
    if (auto call = m_onClicked) call(name);
}

void ChannelPromoViewImpl::promoViewDidClose() {
    if (auto call = m_onClosed) call();
}

void ChannelPromoViewImpl::sentPromoLogEvent(const std::string& name, const std::string& action) {
    // The click's name and action are joined with the video and group given at construction. On a
    // click this comes before promoViewClicked, whose callback may destroy this object.
    if (m_logger) m_logger->logPlayingVideoPromo(name, action, m_videoId, m_videoName, m_groupId);
}

} // namespace glimmotv
