/*
 * Keeps the Linux video classes out of the public player. Impl pairs the controller, which does
 * the work, with the delegate through which its reports come back; the player's methods forward to
 * one or the other.
 */
#include "veltra/ads/VideoPlayer.h"

#include "veltra/ads/linux/AdsVideoPlayerDelegate.h"
#include "veltra/ads/linux/BRWVastParser.h"
#include "veltra/ads/linux/BRWVideoPlayerController.h"

namespace nbx::ads {

class VideoPlayer::Impl : public lang::Object {
public:
    explicit Impl(VideoPlayer& iface) : delegate(iface), controller(BRWVideoPlayerController::create(&delegate)) {}
    // A controller still on screen lives on until it leaves, reporting nothing more.
    ~Impl() override { controller->resetDelegate(); }

    // Must stay declared above controller, which is created with its address: members are built in
    // this order and destroyed in reverse.
    AdsVideoPlayerDelegate delegate;
    std::shared_ptr<BRWVideoPlayerController> controller;
};

VideoPlayer::VideoPlayer() : m_impl(new Impl(*this)) {}

VideoPlayer::~VideoPlayer() = default;

void VideoPlayer::setListener(Listener* listener) {
    m_impl->delegate.setListener(listener);
}

bool VideoPlayer::load(const std::string& source) {
    return m_impl->controller->load(source);
}

void VideoPlayer::present() {
    m_impl->controller->present();
}

void VideoPlayer::dismiss() {
    m_impl->controller->dismiss();
}

void VideoPlayer::setMode(int mode, const std::string& uiProperties) {
    m_impl->controller->setMode(mode, uiProperties);
}

void VideoPlayer::loadEndCard(const std::string& content, const std::string& richMediaStandard) {
    m_impl->controller->loadEndCard(content, richMediaStandard);
}

std::multimap<std::string, std::string> VideoPlayer::parseVast(const std::string& xml) {
    // Needs no player object, and VideoView calls it from its dispatcher job.
    return BRWVastParser(xml).parse();
}

// The reference does not keep the controller alive.
BRWVideoPlayerController& VideoPlayer::getController() const {
    return *m_impl->controller;
}

} // namespace nbx::ads
