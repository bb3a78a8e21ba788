#pragma once

#include "CoreTestSupport.h"
#include "framework/Overlay.h"
#include "glimmo/channel/ChannelVideoPlayer.h"
#include "pf/libav/KesVideoPlayerDelegate.h"
#include "pf/libav/VideoPlayerImpl.h"

#include <functional>

namespace glimmotv::test {

// Runs frames until done holds or limit seconds of virtual time passed. The decoder works in real time, so
// while a movie loads or starves it is waited for first and virtual time never outruns it.
inline bool playUntil(const ChannelVideoPlayer& player, const std::function<bool()>& done, float limit = 30) {
    const float tick = 1.0f / 30;
    auto* impl = static_cast<pf::VideoPlayerImpl*>(player.getPlayer()->getImpl());
    for (float t = 0; t < limit; t += tick) {
        if (done()) return true;
        if (pf::KesVideoPlayerDelegate* d = impl->getDelegate()) {
            if (d->hasMoviePlayer() && !d->isMovieViewShown() && d->isObserving()) d->waitForDecoder(5000);
            while (d->isStarving() && d->waitForDecoder(5000)) {
            }
        }
        nbx::test::frame(tick);
        framework::Overlay::updateAll(tick);
    }
    return done();
}

} // namespace glimmotv::test
