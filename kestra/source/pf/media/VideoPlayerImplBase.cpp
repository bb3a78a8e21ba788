/*
 * Holds the playlist, buttons, layers, cue points and listeners of a player, and decides what
 * plays next. Setting a video or playlist only stores it; play starts at its first item. When an
 * item ends, videoFinished tells the listeners, steps the index and starts the next item, or
 * closes the player and reports the playlist's end. Showing the picture is left to playVideo and
 * close.
 */
#include "pf/VideoPlayer.h"

#include <algorithm>

namespace pf {

template <class F> void VideoPlayerImplBase::notify(F f) {
    // A copy: a listener may add or remove listeners, or close the player, while it is told.
    const std::set<VideoPlayerListener*> listeners = m_listeners;
    // The second lookup skips a listener that an earlier one removed during this walk; one added
    // meanwhile waits for the next event.
    for (VideoPlayerListener* listener : listeners)
        if (m_listeners.count(listener)) f(listener);
}

// An index outside the playlist gives a default item, so the notifiers can call this in any state.
VideoPlayerPlayListItem VideoPlayerImplBase::current() const {
    if (m_index < 0 || m_index >= static_cast<int32_t>(m_playlist.size())) return {};
    return m_playlist[static_cast<size_t>(m_index)];
}

// With an empty playlist nothing starts, and no end of playlist is reported either.
void VideoPlayerImplBase::play() {
    m_index = 0;
    playCurrent();
}

bool VideoPlayerImplBase::addButton(const std::string& id, const std::string& image, int32_t position) {
    // Both the id and the position must be unique; a clash with either leaves the list as it was.
    for (const ExtraButtonInfo& button : m_buttons)
        if (button.id == id || button.position == position) return false;
    m_buttons.push_back({id, image, position});
    return true;
}

void VideoPlayerImplBase::addLayer(const std::string& image, int32_t position, const std::string& text,
                                   const std::string& text2, float seconds, float extra) {
    m_layers.push_back({image, text, text2, position, seconds, extra});
}

void VideoPlayerImplBase::setCuePoints(const std::vector<VideoPlayerListener::CuePoint>& cuePoints) {
    m_cuePoints = cuePoints;
}

void VideoPlayerImplBase::clearCuePoints() {
    m_cuePoints.clear();
}

void VideoPlayerImplBase::notifyStarting() {
    // Taken before the walk, so that all listeners get the same item even if one of them replaces
    // the playlist.
    const VideoPlayerPlayListItem item = current();
    notify([&](VideoPlayerListener* l) { l->onVideoStarting(m_owner, item); });
}

void VideoPlayerImplBase::notifyStarted() {
    const VideoPlayerPlayListItem item = current();
    notify([&](VideoPlayerListener* l) { l->onVideoStarted(m_owner, item); });
}

void VideoPlayerImplBase::checkCuePoints(float time) {
    std::vector<VideoPlayerListener::CuePoint> reached;
    // Cue points still ahead move to the front and the reached ones behind them, both in their old
    // order. With cues at 1, 5 and 9 and a time of 5, 9 is kept while 1 and 5 are reported.
    auto kept =
        std::stable_partition(m_cuePoints.begin(), m_cuePoints.end(),
                              [time](const VideoPlayerListener::CuePoint& c) { return c.time > time; });
    reached.assign(kept, m_cuePoints.end());
    // Removed before anyone is told, so a cue point fires once and a listener may set new ones.
    m_cuePoints.erase(kept, m_cuePoints.end());
    if (reached.empty()) return;
    notify([&](VideoPlayerListener* l) { l->onCuePointsReached(m_owner, reached); });
}

void VideoPlayerImplBase::notifyPaused(float time) {
    notify([&](VideoPlayerListener* l) { l->onVideoPaused(m_owner, time); });
}

void VideoPlayerImplBase::notifyResumed(float time) {
    notify([&](VideoPlayerListener* l) { l->onVideoResumed(m_owner, time); });
}

void VideoPlayerImplBase::videoFinished(int reason, float position, float duration) {
    const VideoPlayerPlayListItem item = current();
    notify([&](VideoPlayerListener* l) { l->onVideoFinished(m_owner, item, reason, position, duration); });
    // A playlist replaced meanwhile may leave the index past its end: that ends the playlist too.
    if (m_index < static_cast<int32_t>(m_playlist.size())) ++m_index;
    m_layers.clear();
    if (!playCurrent()) playlistFinished();
}

void VideoPlayerImplBase::playlistFinished() {
    // The player is closed before the listeners hear of the end.
    close();
    const std::vector<VideoPlayerPlayListItem> playlist = m_playlist;
    notify([&](VideoPlayerListener* l) { l->onPlaylistFinished(m_owner, playlist); });
}

void VideoPlayerImplBase::closeButtonClicked() {
    notify([&](VideoPlayerListener* l) { l->onCloseButtonClicked(m_owner); });
}

void VideoPlayerImplBase::buttonPressed(const std::string& id) {
    notify([&](VideoPlayerListener* l) { l->onExtraButtonPressed(m_owner, id); });
}

void VideoPlayerImplBase::addListener(VideoPlayerListener* listener) {
    if (listener) m_listeners.insert(listener);
}

void VideoPlayerImplBase::removeListener(VideoPlayerListener* listener) {
    m_listeners.erase(listener);
}

void VideoPlayerImplBase::setVideo(const std::string& path, float startPosition) {
    setVideo(VideoPlayerPlayListItem{path, 2, startPosition});
}

void VideoPlayerImplBase::setVideo(const VideoPlayerPlayListItem& item) {
    m_playlist = {item};
    m_index = 0;
}

void VideoPlayerImplBase::setPlaylist(const std::vector<VideoPlayerPlayListItem>& playlist) {
    m_playlist = playlist;
    m_index = 0;
}

bool VideoPlayerImplBase::isPlaylistFinished() const {
    return m_index >= static_cast<int32_t>(m_playlist.size());
}

bool VideoPlayerImplBase::playCurrent() {
    // Looping wraps the index to the first item. An empty playlist still counts as finished at
    // index 0, so the next test stops it.
    if (m_loop && isPlaylistFinished()) m_index = 0;
    if (isPlaylistFinished()) return false;
    const VideoPlayerPlayListItem item = current();
    playVideo(item.path, item.controlStyle == 2, item.startPosition);
    return true;
}

} // namespace pf
