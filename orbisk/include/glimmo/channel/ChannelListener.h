#pragma once

#include <string>

namespace glimmotv {

// What the channel core reports of its openings, and where it keeps its state. Main thread only.
class ChannelListener {
public:
    virtual ~ChannelListener() = default;

    virtual void onChannelLoadFailed() = 0;
    virtual void onChannelShown() = 0;
    virtual void onShowCredits() = 0;
    virtual void onChannelClosed() = 0;
    virtual void onChannelLoadCancelled() = 0;
    // The redirect address is opened right after.
    virtual void onChannelRedirected() = 0;
    // The persisted channel state's text; "" when there is none.
    virtual std::string loadChannelData() = 0;
    virtual void saveChannelData(const std::string& data) = 0;
};

} // namespace glimmotv
