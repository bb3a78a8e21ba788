/*
 * Gives callers a promo overlay while keeping its workings in ChannelPromoViewImpl. Creating the
 * object creates the overlay, elements are added to it afterwards, and destroying the object takes
 * it off the screen.
 */
#include "glimmo/channel/ChannelPromoView.h"

#include "glimmo/channel/ChannelPromoViewImpl.h"

namespace glimmotv {

ChannelPromoView::ChannelPromoView(const PromoViewParams& mainView, std::function<void()> onLoaded,
                                   std::function<void(const std::string&)> onShown,
                                   std::function<void(const std::string&)> onClicked,
                                   std::function<void()> onClosed, const std::string& videoId,
                                   const std::string& videoName, const std::string& groupId)
    : m_impl(std::make_unique<ChannelPromoViewImpl>(mainView, std::move(onLoaded), std::move(onShown),
                                                    std::move(onClicked), std::move(onClosed), videoId,
                                                    videoName, groupId)) {}

// Defined here, where ChannelPromoViewImpl is a complete type, as deleting it through a
// std::unique_ptr requires.
ChannelPromoView::~ChannelPromoView() = default;

void ChannelPromoView::addPromoElement(PromoViewParams element) {
    m_impl->addPromoElement(element);
}

} // namespace glimmotv
