/*
 * Wraps the platform's web view controller behind WebView, so callers need none of its types.
 * Calls are forwarded to the controller, and its events come back through a delegate held beside
 * it in Impl.
 */
#include "veltra/ads/WebView.h"

#include "veltra/ads/linux/BRWWebViewController.h"

namespace nbx::ads {

class WebView::Impl : public lang::Object {
public:
    // The delegate must be declared before the controller, whose creation takes the delegate's
    // address.
    Impl(WebView& iface, bool isNewsFeed)
        : delegate(iface), controller(BRWWebViewController::create(&delegate, isNewsFeed)) {}
    // The controller is shared and may outlive this object, so it drops its pointer to the
    // delegate before the dismissal and before the delegate is destroyed.
    ~Impl() override {
        controller->setDelegate(nullptr);
        controller->dismiss(false);
    }

    AdsWebViewDelegate delegate;
    std::shared_ptr<BRWWebViewController> controller;
};

WebView::WebView(bool isNewsFeed) : m_impl(new Impl(*this, isNewsFeed)) {}

WebView::~WebView() = default;

void WebView::setFrame(int x, int y, int width, int height) {
    m_impl->controller->setFrame(x, y, width, height);
}

void WebView::setScale(float scale) {
    m_impl->controller->setScale(scale);
}

void WebView::setUIProperties(const std::string& json) {
    m_impl->controller->setUIProperties(json);
}

void WebView::setRichMediaStandard(const std::string& name) {
    m_impl->controller->setRichMediaStandard(name);
}

void WebView::load(const std::string& url) {
    m_impl->controller->load(url);
}

void WebView::loadHTML(const std::string& html) {
    m_impl->controller->loadHTML(html, {});
}

void WebView::present() {
    m_impl->controller->present();
}

void WebView::dismiss(bool animated) {
    m_impl->controller->dismiss(animated);
}

// Null is ignored and leaves the earlier listener in place.
void WebView::setListener(Listener* listener) {
    if (listener) m_impl->delegate.setListener(listener);
}

} // namespace nbx::ads
