#pragma once

#include "glimmo/channel/VideoInfo.h"
#include "lang/Object.h"
#include "lang/Ptr.h"
#include "pf/VideoPlayer.h"

#include <string>
#include <vector>

namespace glimmotv {

// What the channel's video player does, told to the channel view.
class ChannelVideoPlayerListener {
public:
    virtual ~ChannelVideoPlayerListener() = default;

    // Right after play, before the video has started.
    virtual void onPlayRequested() = 0;
    virtual void onVideoStarted() = 0;
    virtual void onPlayerClosed() = 0;
    // A pf::VideoPlayerImplBase finish reason, with the position and duration in seconds.
    virtual void onVideoFinished(int reason, float position, float duration) = 0;
    virtual void onPlaylistFinished() = 0;
    virtual void onCuePointReached(const CuePoint& cuePoint) = 0;
};

// The channel's full-screen player over the platform video player, with the channel's close images,
// layer images and cue points. Main thread only.
class ChannelVideoPlayer : public lang::Object, public pf::VideoPlayerListener {
public:
    // The listener is not owned and may be null.
    ChannelVideoPlayer(const std::string& imageFolder, ChannelVideoPlayerListener* listener);
    ~ChannelVideoPlayer() override;
    ChannelVideoPlayer(const ChannelVideoPlayer&) = delete;
    ChannelVideoPlayer& operator=(const ChannelVideoPlayer&) = delete;

    // The playlist becomes this one video.
    virtual void setVideo(const std::string& path, float startPosition);
    // False when a button with the id or at the position exists.
    virtual bool addButton(const std::string& id, const std::string& image, int position);
    // The image name carries its own leading "/" and is appended to the image folder.
    virtual void addLayer(const std::string& image, int position, float seconds);
    virtual void play();
    virtual void show();
    virtual void hide();
    virtual void pause();
    virtual void resume();
    // Ends the native player without a finish report.
    virtual void close();
    virtual bool isPaused() const;
    virtual void setCuePoints(const std::vector<glimmotv::CuePoint>& cuePoints);
    virtual void clearCuePoints();

    void onVideoStarted(pf::VideoPlayer* player, const pf::VideoPlayerPlayListItem& video) override;
    void onCloseButtonClicked(pf::VideoPlayer* player) override;
    void onVideoFinished(pf::VideoPlayer* player, const pf::VideoPlayerPlayListItem& video, int reason,
                         float position, float duration) override;
    void onPlaylistFinished(pf::VideoPlayer* player,
                            std::vector<pf::VideoPlayerPlayListItem> videos) override;
    void onExtraButtonPressed(pf::VideoPlayer* player, const std::string& id) override;
    // Only the last of the cue points passed in one check reaches the listener.
    void onCuePointsReached(pf::VideoPlayer* player,
                            const std::vector<pf::VideoPlayerListener::CuePoint>& reached) override;

    pf::VideoPlayer* getPlayer() const { return m_player.ptr(); }

private:
    lang::Ptr<pf::VideoPlayer> m_player;
    std::string m_imageFolder;
    ChannelVideoPlayerListener* m_listener;
};

} // namespace glimmotv
