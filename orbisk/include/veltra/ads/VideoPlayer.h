#pragma once

#include "lang/Object.h"
#include "lang/Ptr.h"

#include <map>
#include <string>

namespace nbx::ads {

class BRWVideoPlayerController;

// One full-screen video ad: the video with its overlay, the tracking events of its playback and an
// optional end card page after it. Main thread only.
class VideoPlayer : public lang::Object {
public:
    // What the player reports; every call names the player first.
    class Listener {
    public:
        // Playback is over and the player has left the screen; percent 0 to 100.
        virtual void onVideoEnded(VideoPlayer& player, bool failed, float percent) = 0;
        // "Impression", "start", the three quartiles, "complete", "skip" or "Error".
        virtual void onVideoTrackEvent(VideoPlayer& player, const std::string& event) = 0;
        // The overlay's link button reports "link".
        virtual void onCustomControlClicked(VideoPlayer& player, const std::string& control, float percent) = 0;
        virtual void onEndCardReady(VideoPlayer& player, bool ready) = 0;
        virtual void onEndCardClick(VideoPlayer& player, const std::string& url) = 0;
        virtual void onEndCardTrackEvent(VideoPlayer& player, const std::string& event,
                                         const std::string& eventId) = 0;

    protected:
        ~Listener() = default;
    };

    VideoPlayer();
    ~VideoPlayer() override;
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    void setListener(Listener* listener);
    // http(s) addresses or files inside the cache root; false for others, and while a video is
    // loading or ready.
    bool load(const std::string& source);
    void present();
    void dismiss();
    // Mode 2 shows the overlay with the ad's "uiProperties" JSON; others take it away.
    void setMode(int mode, const std::string& uiProperties);
    // "mraid" loads content as the end card's HTML, other standards as its address.
    void loadEndCard(const std::string& content, const std::string& richMediaStandard);

    // The VAST reader's table of a document.
    static std::multimap<std::string, std::string> parseVast(const std::string& xml);
    static bool isAvailable() { return true; }

    // The platform controller, for its layer and tests.
    BRWVideoPlayerController& getController() const;

    class Impl;

private:
    lang::Ptr<Impl> m_impl;
};

} // namespace nbx::ads
