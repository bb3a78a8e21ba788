/*
 * Adapts the platform controller's callbacks, which carry no sender, to VideoPlayer::Listener by
 * adding the stored player and passing the other arguments on unchanged, within the same call.
 */
#pragma once

#include "veltra/ads/VideoPlayer.h"
#include "veltra/ads/linux/BRWVideoPlayerControllerDelegate.h"

namespace nbx::ads {

// Hands the controller's reports to the player's listener, naming the player; silent while none is set.
class AdsVideoPlayerDelegate : public BRWVideoPlayerControllerDelegate {
public:
    explicit AdsVideoPlayerDelegate(VideoPlayer& iface) : m_iface(iface) {}
    // Replaces the earlier listener. Reports arriving while it is null are dropped, not kept for
    // the next one.
    void setListener(VideoPlayer::Listener* listener) { m_listener = listener; }

    // No member is touched after the forwarded call, so a listener may replace or clear itself
    // from inside it.
    void onVideoEnded(bool failed, float percentCompleted) override {
        if (m_listener) m_listener->onVideoEnded(m_iface, failed, percentCompleted);
    }
    void onVideoTrackEvent(const std::string& event) override {
        if (m_listener) m_listener->onVideoTrackEvent(m_iface, event);
    }
    void onCustomControlClicked(const std::string& control, float percentCompleted) override {
        if (m_listener) m_listener->onCustomControlClicked(m_iface, control, percentCompleted);
    }
    void onEndCardReady(bool ready) override {
        if (m_listener) m_listener->onEndCardReady(m_iface, ready);
    }
    void onEndCardClick(const std::string& url) override {
        if (m_listener) m_listener->onEndCardClick(m_iface, url);
    }
    void onEndCardTrackEvent(const std::string& event, const std::string& eventId) override {
        if (m_listener) m_listener->onEndCardTrackEvent(m_iface, event, eventId);
    }

private:
    // Held by reference, so the player must outlive every report.
    VideoPlayer& m_iface;
    // Not owned: clear it before the listener is destroyed.
    VideoPlayer::Listener* m_listener = nullptr;
};

} // namespace nbx::ads
