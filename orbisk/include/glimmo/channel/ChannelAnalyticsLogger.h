#pragma once

#include "lang/Object.h"

#include <map>
#include <string>

namespace glimmotv {

// Builds the channel's analytics events and hands them to the engine's analytics log.
class ChannelAnalyticsLogger : public lang::Object {
public:
    using Parameters = std::map<std::string, std::string>;

    void logPageVisited(const std::string& entryPoint, const std::string& groupId);
    void logPageCancel(const std::string& groupId);
    void logVideoFirstTimeStarted(const std::string& videoName, const std::string& groupId);
    void logVideoFirstTimeCompleted(const std::string& videoName, const std::string& groupId);
    void logVideoViewedDaily(const std::string& videoName, const std::string& groupId);
    // watchedFraction is position over duration, at most 1.
    void logVideoViewed(const std::string& videoName, int watchedSeconds, const std::string& groupId,
                        float watchedFraction);
    void logAllEpisodesViewed(const std::string& groupId);
    void logAllVideosViewed(const std::string& groupId);
    void logVideoAdSkipped(const std::string& groupId, const std::string& channelId, const std::string& videoName,
                           const std::string& reason);
    // An event the channel page asks for; one without a name is dropped.
    void logCustomEvent(const std::string& name, const Parameters& parameters);
    void logPlayingVideoFromDeepLink(const std::string& videoId, const std::string& videoName,
                                     bool channelViewOpened, const std::string& groupId);
    // Seconds since the opening started.
    void logChannelLoadingTime(double loadingTime, const std::string& channelId, const std::string& groupId);
    // Seconds since the play request.
    void logVideoPlayStartTime(double startTime, const std::string& videoId, const std::string& videoName,
                               const std::string& groupId);
    void logTargetChannelChange(const std::string& channelId, const std::string& groupId);
    void logPlayingVideoPromo(const std::string& eventName, const std::string& action, const std::string& videoId,
                              const std::string& videoName, const std::string& groupId);
};

} // namespace glimmotv
