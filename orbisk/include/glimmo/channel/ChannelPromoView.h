#pragma once

#include "glimmo/channel/VideoInfo.h"

#include <functional>
#include <memory>
#include <string>

namespace glimmotv {

class ChannelPromoViewImpl;

// The promotion overlay over a playing video: mainView sets its frame, each promotion cue point adds an
// element. The callbacks run on the main thread when an element shows, is clicked, or the overlay closes
// (after a click on an element or beside them). Destroying it takes the overlay off the screen.
class ChannelPromoView {
public:
    ChannelPromoView(const PromoViewParams& mainView, std::function<void()> onLoaded,
                     std::function<void(const std::string&)> onShown,
                     std::function<void(const std::string&)> onClicked, std::function<void()> onClosed,
                     const std::string& videoId, const std::string& videoName, const std::string& groupId);
    virtual ~ChannelPromoView();
    ChannelPromoView(const ChannelPromoView&) = delete;
    ChannelPromoView& operator=(const ChannelPromoView&) = delete;

    virtual void addPromoElement(PromoViewParams element);

    ChannelPromoViewImpl& impl() const { return *m_impl; }

private:
    std::unique_ptr<ChannelPromoViewImpl> m_impl;
};

} // namespace glimmotv
