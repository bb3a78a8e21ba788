#pragma once

#include "pf/VideoPlayer.h"
#include "pf/libav/KesVideoPlayerDelegate.h"

#include <memory>

namespace pf {

// The player on libavformat and libavcodec: one controller, made when first needed.
class VideoPlayerImpl final : public VideoPlayerImplBase {
public:
    explicit VideoPlayerImpl(VideoPlayer* owner) : VideoPlayerImplBase(owner) {}
    ~VideoPlayerImpl() override;

    bool playVideo(const std::string& path, bool userControls, float startPosition) override;
    void show() override;
    void hide() override;
    void close() override;
    void pause() override;
    void resume() override;
    bool isPaused() const override;

    // Null before the first show or play and after a close.
    KesVideoPlayerDelegate* getDelegate() const { return m_delegate.get(); }

private:
    std::unique_ptr<KesVideoPlayerDelegate> m_delegate;
};

} // namespace pf
