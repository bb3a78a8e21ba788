#pragma once

#include <string>

namespace nbx::ads {

// What the video ad player reports: the end after it left the screen, tracking events, overlay
// controls, and the end card's loading, links and tracking events.
class BRWVideoPlayerControllerDelegate {
public:
    virtual void onVideoEnded(bool failed, float percentCompleted) = 0;
    virtual void onVideoTrackEvent(const std::string& event) = 0;
    virtual void onCustomControlClicked(const std::string& control, float percentCompleted) = 0;
    virtual void onEndCardReady(bool ready) = 0;
    virtual void onEndCardClick(const std::string& url) = 0;
    virtual void onEndCardTrackEvent(const std::string& event, const std::string& eventId) = 0;

protected:
    ~BRWVideoPlayerControllerDelegate() = default;
};

} // namespace nbx::ads
