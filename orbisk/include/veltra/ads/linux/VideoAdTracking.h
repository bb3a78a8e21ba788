#pragma once

#include <functional>
#include <string>

namespace nbx::ads {

// The tracking events of a video ad's presentations: "Impression" and "start" when playback starts,
// the quartiles as playback passes them and one end event, "Error" or "complete". The player feeds
// it its clock and its ends; the sink sends the events on. Main thread only.
class VideoAdTracking {
public:
    using Sink = std::function<void(const std::string& event)>;

    explicit VideoAdTracking(Sink sink);

    // The ad's "uiProperties" JSON: "videoCompletePercentage" sets the completion threshold (whole
    // percent), "autoHideSeconds" the end card's time on screen. A parse or type error keeps what was
    // read before it.
    void setProperties(const std::string& json);
    float completionThreshold() const { return m_completionThreshold; }
    int autoHideEndCardSeconds() const { return m_autoHideEndCard; }

    // A new presentation may send its end event again.
    void presented() { m_completedEmitted = false; }
    // The video was dropped: the next playback passes the quartiles again.
    void stopped() { m_quartile = 0; }

    void started();
    // Every quartile whose threshold the playback has passed and that was not sent yet, in order.
    void progressed(double current, double duration);
    // The end event, once per presentation: "Error" on failure, otherwise "complete" when percent
    // reaches the threshold.
    void ended(bool error, float percent);
    // A skip sends "skip" and never counts as complete; the close button of a rewarded ad ends it as
    // watched, so a close past the threshold still does.
    void skipped(float percent, bool isClose);

    static float percentOf(double current, double duration);
    int quartilesSent() const { return m_quartile; }

private:
    Sink m_sink;
    float m_completionThreshold = 96;
    int m_autoHideEndCard = 0;
    int m_quartile = 0;
    bool m_completedEmitted = false;
};

} // namespace nbx::ads
