/*
 * Forwards playback requests to a delegate that playVideo or show creates on first use and close
 * gives up. The other calls do nothing while there is no delegate, and isPaused then answers
 * false. After close, the next playVideo builds a new delegate and hands it the stored buttons and
 * layers again.
 */
#include "pf/libav/VideoPlayerImpl.h"

#include "lang/event/EventProcessor.h"

namespace pf {

VideoPlayerImpl::~VideoPlayerImpl() {
    m_delegate.reset();
}

bool VideoPlayerImpl::playVideo(const std::string& path, bool userControls, float startPosition) {
    // There is no system music player on this platform to pause.
    notifyStarting();
    if (!m_delegate) {
        m_delegate = std::make_unique<KesVideoPlayerDelegate>(this);
        for (const ExtraButtonInfo& button : m_buttons)
            m_delegate->addExtraButton(button.id, button.image, button.position);
        for (const ExtraLayerInfo& layer : m_layers)
            m_delegate->addExtraLayer(layer.image, layer.text, layer.position, layer.seconds);
    }
    m_delegate->firstAttempt();
    m_delegate->playMovie(path, this, userControls, startPosition);
    return true;
}

void VideoPlayerImpl::show() {
    if (!m_delegate) m_delegate = std::make_unique<KesVideoPlayerDelegate>(this);
    m_delegate->showThePlayer();
}

void VideoPlayerImpl::hide() {
    if (m_delegate) m_delegate->hideThePlayer();
}

void VideoPlayerImpl::close() {
    if (!m_delegate) return;
    m_delegate->hideThePlayer();
    m_delegate->closePlayer();
    m_delegate->detach();
    // Released after the call that reached us through it has unwound.
    std::shared_ptr<KesVideoPlayerDelegate> released(m_delegate.release());
    // The captured copy keeps the delegate alive until the queue is done with the event. It is a
    // shared pointer because a lambda that captures a unique_ptr cannot be copied into a
    // std::function.
    lang::event::EventProcessor::getDefault()->enqueue(
        0, [released] {}, 0);
}

void VideoPlayerImpl::pause() {
    if (m_delegate) m_delegate->pause();
}

void VideoPlayerImpl::resume() {
    if (m_delegate) m_delegate->resume();
}

bool VideoPlayerImpl::isPaused() const {
    return m_delegate && m_delegate->isPaused();
}

} // namespace pf
