/*
 * Plays a list of videos through three layers: a public player, a platform-independent base and a
 * platform subclass behind virtual calls. The player owns one base object, whose pure virtual
 * methods the subclass fills in to drive the actual movie. Commands go down through calls such as
 * playVideo and pause, and the platform side answers through reports such as notifyStarted and
 * videoFinished on the same base. The base holds the shared state: playlist and index, listeners,
 * buttons, layers and cue points.
 */
#pragma once

#include "lang/Object.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace pf {

// Declared ahead because the listener's callbacks take a pointer to the player, whose class is
// complete only at the end.
class VideoPlayer;

struct VideoPlayerPlayListItem {
    // A URL, or "file:" followed by a bundle resource name and extension.
    std::string path;
    // 2 shows the platform's playback controls; any other value shows none.
    int32_t controlStyle = 2;
    float startPosition = 0;

    // Compares each field, floats exactly: the same path with start positions 0 and 0.5 makes two
    // different items.
    bool operator==(const VideoPlayerPlayListItem&) const = default;
};

class VideoPlayerListener {
public:
    struct CuePoint {
        std::string name;
        std::string type;
        float time = 0;

        bool operator==(const CuePoint&) const = default;
    };

    // Each notification does nothing unless a listener takes it.
    virtual void onVideoStarting(VideoPlayer*, const VideoPlayerPlayListItem&) {}
    virtual void onVideoStarted(VideoPlayer*, const VideoPlayerPlayListItem&) {}
    virtual void onCloseButtonClicked(VideoPlayer*) {}
    virtual void onVideoPaused(VideoPlayer*, float /*time*/) {}
    virtual void onVideoResumed(VideoPlayer*, float /*time*/) {}
    // The reason is a plain int that carries a FINISH_ value of VideoPlayerImplBase, for example 2
    // when the user left. The named values are not consecutive, so a switch on them needs a
    // default.
    virtual void onVideoFinished(VideoPlayer*, const VideoPlayerPlayListItem&, int /*reason*/,
                                 float /*position*/, float /*duration*/) {}
    // The playlist comes by value, so a listener can give the player a new one while still reading
    // its own copy.
    virtual void onPlaylistFinished(VideoPlayer*, std::vector<VideoPlayerPlayListItem> /*playlist*/) {}
    virtual void onExtraButtonPressed(VideoPlayer*, const std::string& /*id*/) {}
    virtual void onCuePointsReached(VideoPlayer*, const std::vector<CuePoint>& /*cuePoints*/) {}

protected:
    // Protected and not virtual: a listener cannot be deleted through this type, and its lifetime
    // stays with the code that made it. The player side keeps plain pointers, so remove a listener
    // before it is destroyed.
    ~VideoPlayerListener() = default;
};

// The platform-independent half of the player: playlist, listeners, buttons, layers, cue points.
class VideoPlayerImplBase {
public:
    // Finish reasons.
    enum { FINISH_ENDED = 0, FINISH_USER_EXITED = 2, FINISH_NOT_CONNECTED = 4, FINISH_ERROR = 6 };

    struct ExtraButtonInfo {
        std::string id;
        std::string image;
        int32_t position = 0;
    };
    struct ExtraLayerInfo {
        std::string image;
        std::string text;
        std::string text2;
        int32_t position = 0;
        float seconds = 0;
        float extra = 0;
    };

    explicit VideoPlayerImplBase(VideoPlayer* owner) : m_owner(owner) {}
    // Virtual because the player destroys the platform subclass through a pointer to this base.
    virtual ~VideoPlayerImplBase() = default;
    VideoPlayerImplBase(const VideoPlayerImplBase&) = delete;
    VideoPlayerImplBase& operator=(const VideoPlayerImplBase&) = delete;

    virtual bool playVideo(const std::string& path, bool userControls, float startPosition) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void close() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // A fallback for a subclass without a paused state; one that can pause has to override it, or
    // callers see false throughout.
    virtual bool isPaused() const { return false; }
    virtual void play();
    virtual bool addButton(const std::string& id, const std::string& image, int32_t position);
    virtual void addLayer(const std::string& image, int32_t position, const std::string& text,
                          const std::string& text2, float seconds, float extra);
    virtual void setCuePoints(const std::vector<VideoPlayerListener::CuePoint>& cuePoints);
    virtual void clearCuePoints();

    // Reports from the platform controller.
    virtual void notifyStarting();
    virtual void notifyStarted();
    // The time is supplied by the platform side, as the base keeps no playback clock of its own.
    virtual void checkCuePoints(float time);
    virtual void notifyPaused(float time);
    virtual void notifyResumed(float time);
    virtual void videoFinished(int reason, float position, float duration);
    virtual void playlistFinished();
    virtual void closeButtonClicked();
    virtual void buttonPressed(const std::string& id);

    virtual void setLoop(bool loop) { m_loop = loop; }
    virtual void addListener(VideoPlayerListener* listener);
    virtual void removeListener(VideoPlayerListener* listener);
    virtual void setVideo(const std::string& path, float startPosition);
    virtual void setVideo(const VideoPlayerPlayListItem& item);
    virtual void setPlaylist(const std::vector<VideoPlayerPlayListItem>& playlist);
    virtual bool isPlaylistFinished() const;
    virtual bool playCurrent();

    // Refers to the live list, not a copy, so don't hold it across a call that replaces the
    // playlist.
    const std::vector<VideoPlayerPlayListItem>& getPlaylist() const { return m_playlist; }
    int32_t getIndex() const { return m_index; }
    const std::string& getCloseButtonImage() const { return m_closeButtonImage; }
    const std::string& getCloseButtonPressedImage() const { return m_closeButtonPressedImage; }
    void setCloseButtonImages(const std::string& normal, const std::string& pressed) {
        m_closeButtonImage = normal;
        m_closeButtonPressedImage = pressed;
    }
    const std::vector<ExtraButtonInfo>& getButtons() const { return m_buttons; }
    const std::vector<ExtraLayerInfo>& getLayers() const { return m_layers; }
    const std::vector<VideoPlayerListener::CuePoint>& getCuePoints() const { return m_cuePoints; }

protected:
    // The entry at the index; an empty one when the index lies outside the playlist.
    VideoPlayerPlayListItem current() const;
    // Only declared here, so it can be used just where its definition is visible; a subclass in
    // another source file goes through the reports above.
    template <class F> void notify(F f);

    VideoPlayer* m_owner;
    // A set holds a listener once however often it is added, and iterates in pointer order, not in
    // order of registration.
    std::set<VideoPlayerListener*> m_listeners;
    std::vector<VideoPlayerPlayListItem> m_playlist;
    // Counts from 0. With three entries 0 to 2 are valid, while 3, or 0 in an empty playlist,
    // makes current() return an item with an empty path.
    int32_t m_index = 0;
    bool m_loop = false;
    std::string m_closeButtonImage;
    std::string m_closeButtonPressedImage;
    std::vector<ExtraButtonInfo> m_buttons;
    std::vector<ExtraLayerInfo> m_layers;
    std::vector<VideoPlayerListener::CuePoint> m_cuePoints;
};

// Plays a playlist of bundle files or URLs full screen over the game. Main thread only.
class VideoPlayer : public lang::Object {
public:
    static bool isSupported();

    VideoPlayer();
    ~VideoPlayer() override;

    void addListener(VideoPlayerListener* listener);
    void removeListener(VideoPlayerListener* listener);
    void setVideo(const std::string& path, float startPosition);
    void play();
    void show();
    void hide();
    void pause();
    void resume();
    bool isPaused() const;
    void close();
    void setCloseButtonImages(const std::string& normal, const std::string& pressed);
    bool addExtraButton(const std::string& id, const std::string& image, int32_t position);
    void addExtraLayer(const std::string& image, int32_t position, const std::string& text,
                       const std::string& text2, float seconds, float extra);
    void setCuePoints(const std::vector<VideoPlayerListener::CuePoint>& cuePoints);
    void clearCuePoints();

    // Lends the pointer without giving up ownership, so it must not be deleted or kept beyond the
    // player's life.
    VideoPlayerImplBase* getImpl() const { return m_impl.get(); }

private:
    std::unique_ptr<VideoPlayerImplBase> m_impl;
};

} // namespace pf
