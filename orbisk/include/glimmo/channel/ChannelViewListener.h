#pragma once

#include "glimmo/channel/VideoInfo.h"
#include "util/JSON.h"

#include <map>
#include <string>

namespace glimmotv {

// What the channel view reports to its owner, the channel core. Main thread only.
class ChannelViewListener {
public:
    virtual ~ChannelViewListener() = default;

    // True once the page is ready, or a single video started; false when the page failed.
    virtual void onViewLoaded(bool success) = 0;
    virtual void onShowCredits() = 0;
    virtual void onViewClosed() = 0;
    virtual void onViewData(const util::JSON& data) = 0;
    virtual void onChannelChanged(const std::string& channel) = 0;
    virtual void onVideoPlayRequested(const VideoInfo& video) = 0;
    // The first start of a video with an id.
    virtual void onVideoStarted(const VideoInfo& video) = 0;
    virtual void onVideoFinished(const VideoInfo& video, bool error, bool firstVideoOfTheDay, float position,
                                 float duration) = 0;
    virtual void onQuartileReached(const VideoInfo& video, const CuePoint& cuePoint) = 0;
    virtual void onAllVideosWatched() = 0;
    virtual void onAllEpisodesWatched() = 0;
    virtual void onLogEvent(const std::string& name, const std::map<std::string, std::string>& parameters) = 0;
    virtual void onPromotion(const CuePoint& cuePoint, const std::map<std::string, PromoViewParams>& promos,
                             const VideoInfo& video, const std::string& groupId,
                             const std::string& marketingName) = 0;
};

} // namespace glimmotv
