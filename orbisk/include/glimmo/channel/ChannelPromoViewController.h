#pragma once

#include "glimmo/channel/ChannelPromoUIView.h"
#include "glimmo/channel/ChannelPromoViewControllerDelegate.h"
#include "glimmo/channel/ChannelPromoViewParams.h"
#include "glimmo/channel/VideoInfo.h"

#include <memory>
#include <string>

namespace glimmotv {

// Holds the overlay's view, laid out from its own record, and passes the view's reports on to its delegate;
// a close takes the view off the screen first. Main thread only.
class ChannelPromoViewController : public ChannelPromoViewControllerDelegate,
                                   public std::enable_shared_from_this<ChannelPromoViewController> {
public:
    // The record laid out on the screen as it is now; null when it gives no frame on it.
    static std::shared_ptr<ChannelPromoViewController> create(const PromoViewParams& mainView);
    ~ChannelPromoViewController() override;
    ChannelPromoViewController(const ChannelPromoViewController&) = delete;
    ChannelPromoViewController& operator=(const ChannelPromoViewController&) = delete;

    ChannelPromoUIView& view() const { return *m_view; }
    const std::shared_ptr<ChannelPromoUIView>& viewPtr() const { return m_view; }
    const ChannelPromoViewParams& params() const { return m_params; }

    void setDelegate(ChannelPromoViewControllerDelegate* delegate) { m_delegate = delegate; }

    // Lays the record out on the screen and adds it to the view; nothing when it gives no element.
    void addPromoElement(const PromoViewParams& element);

    void promoViewDidShown(const std::string& name) override;
    void promoViewClicked(const std::string& name) override;
    void promoViewDidClose() override;
    void sentPromoLogEvent(const std::string& name, const std::string& action) override;

    // The screen elements are laid out on: the channel's screen in pixels at the native screens' scale.
    static PromoScreen currentScreen();

private:
    explicit ChannelPromoViewController(const ChannelPromoViewParams& params);

    ChannelPromoViewParams m_params;
    std::shared_ptr<ChannelPromoUIView> m_view;
    ChannelPromoViewControllerDelegate* m_delegate = nullptr;
};

} // namespace glimmotv
