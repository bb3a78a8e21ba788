/*
 * Wraps the Linux browser controller: the constructor makes it with the onHidden callback, and
 * load and present pass straight on to it.
 */
#include "veltra/ads/EmbeddedBrowser.h"

#include "veltra/ads/linux/BRWBrowserController.h"

namespace nbx::ads {

EmbeddedBrowser::EmbeddedBrowser(const std::function<void()>& onHidden)
    : m_controller(BRWBrowserController::create(onHidden)) {}

EmbeddedBrowser::~EmbeddedBrowser() = default;

void EmbeddedBrowser::load(const std::string& url) {
    m_controller->load(url);
}

void EmbeddedBrowser::present() {
    m_controller->present();
}

} // namespace nbx::ads
