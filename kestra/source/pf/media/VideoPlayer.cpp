/*
 * Forwards each call of the public player to its VideoPlayerImpl, which is made with the player
 * and gets a pointer back to it. Nothing is stored or checked on the way, so results and failures
 * are those of the implementation. The player is the sole owner of that object and closes it
 * before letting it go.
 */
#include "pf/VideoPlayer.h"

#include "pf/libav/VideoPlayerImpl.h"

namespace pf {

bool VideoPlayer::isSupported() {
    return true;
}

VideoPlayer::VideoPlayer() : m_impl(std::make_unique<VideoPlayerImpl>(this)) {}

// The body runs before the members are destroyed, so the implementation closes while m_impl still
// points to it.
VideoPlayer::~VideoPlayer() {
    m_impl->close();
}

void VideoPlayer::addListener(VideoPlayerListener* listener) {
    m_impl->addListener(listener);
}
void VideoPlayer::removeListener(VideoPlayerListener* listener) {
    m_impl->removeListener(listener);
}
void VideoPlayer::setVideo(const std::string& path, float startPosition) {
    m_impl->setVideo(path, startPosition);
}
void VideoPlayer::play() {
    m_impl->play();
}
void VideoPlayer::show() {
    m_impl->show();
}
void VideoPlayer::hide() {
    m_impl->hide();
}
void VideoPlayer::pause() {
    m_impl->pause();
}
void VideoPlayer::resume() {
    m_impl->resume();
}
bool VideoPlayer::isPaused() const {
    return m_impl->isPaused();
}
void VideoPlayer::close() {
    m_impl->close();
}
void VideoPlayer::setCloseButtonImages(const std::string& normal, const std::string& pressed) {
    m_impl->setCloseButtonImages(normal, pressed);
}
// Returns the implementation's answer unchanged, so a refused button shows up as false.
bool VideoPlayer::addExtraButton(const std::string& id, const std::string& image, int32_t position) {
    return m_impl->addButton(id, image, position);
}
void VideoPlayer::addExtraLayer(const std::string& image, int32_t position, const std::string& text,
                                const std::string& text2, float seconds, float extra) {
    m_impl->addLayer(image, position, text, text2, seconds, extra);
}
void VideoPlayer::setCuePoints(const std::vector<VideoPlayerListener::CuePoint>& cuePoints) {
    m_impl->setCuePoints(cuePoints);
}
void VideoPlayer::clearCuePoints() {
    m_impl->clearCuePoints();
}

} // namespace pf
