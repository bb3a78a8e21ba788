/*
 * Stands between the overlay's view and its owner: it converts the records it is given to screen
 * frames, and passes the view's reports on to its delegate. Each report first takes a shared
 * pointer to the controller, so objects must come from create, which hands them to a shared_ptr.
 */
#include "glimmo/channel/ChannelPromoViewController.h"

#include "glimmo/channel/ChannelPlatform.h"
#include "veltra/ui/Screen.h"

namespace glimmotv {

PromoScreen ChannelPromoViewController::currentScreen() {
    PromoScreen screen;
    screen.width = getScreenWidthInPixels();
    screen.height = getScreenHeightInPixels();
    // Points are those of the screen the overlay is drawn on.
    screen.scale = static_cast<float>(nbx::ui::Screen::main().info().scale);
    return screen;
}

std::shared_ptr<ChannelPromoViewController>
ChannelPromoViewController::create(const PromoViewParams& mainView) {
    const std::optional<ChannelPromoViewParams> params = convertPromoViewParams(mainView, currentScreen());
    // A main record that cannot be converted gives no controller, and callers must test for null.
    if (!params) return nullptr;
    return std::shared_ptr<ChannelPromoViewController>(new ChannelPromoViewController(*params));
}

ChannelPromoViewController::ChannelPromoViewController(const ChannelPromoViewParams& params)
    : m_params(params), m_view(ChannelPromoUIView::create(m_params, this)) {}

ChannelPromoViewController::~ChannelPromoViewController() {
    // The view may outlive its controller for the rest of a touch.
    m_view->setDelegate(nullptr);
}

void ChannelPromoViewController::addPromoElement(const PromoViewParams& element) {
    // The screen is measured anew for each element, and one that cannot be converted is left out
    // silently.
    if (const auto params = convertPromoViewParams(element, currentScreen()))
        m_view->addPromoSubview(*params);
}

void ChannelPromoViewController::promoViewDidShown(const std::string& name) {
    // The delegate may release the controller from inside the report, and this keeps it alive
    // until the call returns.
    const auto keep = shared_from_this();
    if (m_delegate) m_delegate->promoViewDidShown(name);
}

void ChannelPromoViewController::promoViewClicked(const std::string& name) {
    const auto keep = shared_from_this();
    if (m_delegate) m_delegate->promoViewClicked(name);
}

void ChannelPromoViewController::promoViewDidClose() {
    const auto keep = shared_from_this();
    // The view leaves the screen before the report, so the owner's handler finds the overlay
    // already gone.
    m_view->removeFromSuperview();
    if (m_delegate) m_delegate->promoViewDidClose();
}

void ChannelPromoViewController::sentPromoLogEvent(const std::string& name, const std::string& action) {
    const auto keep = shared_from_this();
    if (m_delegate) m_delegate->sentPromoLogEvent(name, action);
}

} // namespace glimmotv
