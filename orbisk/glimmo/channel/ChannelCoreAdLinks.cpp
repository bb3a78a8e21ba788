// The channel's door on the game's ad service.
#include "glimmo/channel/ChannelCore.h"
#include "veltra/ads/Ads.h"

namespace glimmotv {

void ChannelCore::registerAdLinkHandler(nbx::Ads* ads) {
    if (!ads) return;
    // The game's ad service may outlive the core.
    std::weak_ptr<char> alive = m_alive;
    ads->addUrlHandler([this, alive](const std::string& placement, const std::string& link) {
        return !alive.expired() && handleAdLink(placement, link);
    });
}

} // namespace glimmotv
