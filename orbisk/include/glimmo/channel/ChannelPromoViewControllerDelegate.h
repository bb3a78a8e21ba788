#pragma once

#include <string>

namespace glimmotv {

// What the promotion overlay reports to the channel.
class ChannelPromoViewControllerDelegate {
public:
    virtual ~ChannelPromoViewControllerDelegate() = default;
    virtual void promoViewDidShown(const std::string& name) = 0;
    virtual void promoViewClicked(const std::string& name) = 0;
    virtual void promoViewDidClose() = 0;
    virtual void sentPromoLogEvent(const std::string& name, const std::string& action) = 0;
};

} // namespace glimmotv
