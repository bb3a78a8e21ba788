#pragma once

#include "glimmo/channel/ChannelAnalyticsLogger.h"
#include "glimmo/channel/ChannelPromoViewControllerDelegate.h"
#include "glimmo/channel/VideoInfo.h"
#include "lang/Ptr.h"

#include <functional>
#include <memory>
#include <string>

namespace glimmotv {

class ChannelPromoViewController;

// The overlay of one playing video: its view on the top screen, and the view's reports turned into the
// channel's callbacks and the promotion analytics event. Main thread only.
class ChannelPromoViewImpl : public ChannelPromoViewControllerDelegate {
public:
    ChannelPromoViewImpl(const PromoViewParams& mainView, std::function<void()> onLoaded,
                         std::function<void(const std::string&)> onShown,
                         std::function<void(const std::string&)> onClicked, std::function<void()> onClosed,
                         const std::string& videoId, const std::string& videoName,
                         const std::string& groupId);
    ~ChannelPromoViewImpl() override;
    ChannelPromoViewImpl(const ChannelPromoViewImpl&) = delete;
    ChannelPromoViewImpl& operator=(const ChannelPromoViewImpl&) = delete;

    // Nothing without a controller: the overlay's own record gave no frame on the screen.
    void addPromoElement(const PromoViewParams& element);
    ChannelPromoViewController* controller() const { return m_controller.get(); }

    void promoViewDidShown(const std::string& name) override;
    void promoViewClicked(const std::string& name) override;
    void promoViewDidClose() override;
    void sentPromoLogEvent(const std::string& name, const std::string& action) override;

private:
    std::shared_ptr<ChannelPromoViewController> m_controller;
    std::function<void()> m_onLoaded;
    std::function<void(const std::string&)> m_onShown;
    std::function<void(const std::string&)> m_onClicked;
    std::function<void()> m_onClosed;
    lang::Ptr<ChannelAnalyticsLogger> m_logger;
    std::string m_videoId;
    std::string m_videoName;
    std::string m_groupId;
};

} // namespace glimmotv
