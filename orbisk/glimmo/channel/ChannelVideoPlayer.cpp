/*
 * Adapts pf::VideoPlayer to the channel. Commands are passed down to the platform player, and its
 * callbacks come back to this object, which registers as its listener and hands them on as simpler
 * ChannelVideoPlayerListener calls. That listener may be null and is tested before each use.
 */
#include "glimmo/channel/ChannelVideoPlayer.h"

namespace glimmotv {

ChannelVideoPlayer::ChannelVideoPlayer(const std::string& imageFolder, ChannelVideoPlayerListener* listener)
    : m_player(new pf::VideoPlayer()), m_imageFolder(imageFolder), m_listener(listener) {
    m_player->addListener(this);
    // The folder must come without a trailing slash, as the file names bring their own.
    m_player->setCloseButtonImages(std::string(imageFolder).append("/close.png"),
                                   std::string(imageFolder).append("/close_press.png"));
}

ChannelVideoPlayer::~ChannelVideoPlayer() {
    // Without this the platform player could call back into a destroyed object.
    m_player->removeListener(this);
}

void ChannelVideoPlayer::setVideo(const std::string& path, float startPosition) {
    m_player->setVideo(path, startPosition);
}

bool ChannelVideoPlayer::addButton(const std::string& id, const std::string& image, int position) {
    return m_player->addExtraButton(id, image, position);
}

// The image must start with "/", because it is appended directly to the folder: "img" and
// "/age_rate_7.png" give "img/age_rate_7.png". addButton, in contrast, passes its image on
// unchanged.
void ChannelVideoPlayer::addLayer(const std::string& image, int position, float seconds) {
    m_player->addExtraLayer(std::string(m_imageFolder).append(image), position, std::string(), std::string(),
                            seconds, 0);
}

void ChannelVideoPlayer::play() {
    m_player->play();
    // Tells only that playing was asked for; the actual start is reported by onVideoStarted.
    if (m_listener) m_listener->onPlayRequested();
}

void ChannelVideoPlayer::show() {
    m_player->show();
}

void ChannelVideoPlayer::hide() {
    m_player->hide();
}

void ChannelVideoPlayer::pause() {
    m_player->pause();
}

void ChannelVideoPlayer::resume() {
    m_player->resume();
}

void ChannelVideoPlayer::close() {
    m_player->close();
}

bool ChannelVideoPlayer::isPaused() const {
    return m_player->isPaused();
}

// The channel and the platform each have their own CuePoint type, so the fields are copied one by
// one.
void ChannelVideoPlayer::setCuePoints(const std::vector<glimmotv::CuePoint>& cuePoints) {
    std::vector<pf::VideoPlayerListener::CuePoint> copied;
    copied.reserve(cuePoints.size());
    for (const glimmotv::CuePoint& c : cuePoints)
        copied.push_back({c.name, c.type, c.time});
    m_player->setCuePoints(copied);
}

void ChannelVideoPlayer::clearCuePoints() {
    m_player->clearCuePoints();
}

void ChannelVideoPlayer::onVideoStarted(pf::VideoPlayer*, const pf::VideoPlayerPlayListItem&) {
    if (m_listener) m_listener->onVideoStarted();
}

void ChannelVideoPlayer::onCloseButtonClicked(pf::VideoPlayer*) {
    if (m_listener) m_listener->onPlayerClosed();
}

void ChannelVideoPlayer::onVideoFinished(pf::VideoPlayer*, const pf::VideoPlayerPlayListItem&, int reason,
                                         float position, float duration) {
    if (m_listener) m_listener->onVideoFinished(reason, position, duration);
}

void ChannelVideoPlayer::onPlaylistFinished(pf::VideoPlayer*, std::vector<pf::VideoPlayerPlayListItem>) {
    if (m_listener) m_listener->onPlaylistFinished();
}

void ChannelVideoPlayer::onExtraButtonPressed(pf::VideoPlayer*, const std::string&) {}

// The platform may report several points at once; only the last of them is passed on. The test for
// an empty list protects back().
void ChannelVideoPlayer::onCuePointsReached(pf::VideoPlayer*,
                                            const std::vector<pf::VideoPlayerListener::CuePoint>& reached) {
    if (!m_listener || reached.empty()) return;
    const pf::VideoPlayerListener::CuePoint& last = reached.back();
    m_listener->onCuePointReached(glimmotv::CuePoint{last.name, last.type, last.time});
}

} // namespace glimmotv
