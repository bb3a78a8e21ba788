/*
 * Turns channel happenings into analytics events, each a name with a map of text parameters. The
 * fixed events pass through logChannelEvent, which adds the common prefix, while custom events go
 * out under the name they are given. Numbers and flags are made into text beforehand, since the
 * map holds only strings. The methods here read and write no members, so they depend on no order
 * of calls.
 */
#include "glimmo/channel/ChannelAnalyticsLogger.h"

#include "lang/Analytics.h"
#include "lang/Format.h"

#include <sstream>

namespace glimmotv {

namespace {

const std::string PREFIX = "Glimmo_";
// The key for the group in every prefixed event. Its spelling is part of the data sent, so
// changing it would file the group under a different key from events already logged.
const std::string GROUP = "group_Id";

// A number as "%g" prints it, through the engine's message format.
std::string formatted(double value) {
    // Six significant digits at most: 90 gives "90", 0.25 gives "0.25", and 1234567 gives
    // "1.23457e+06".
    return lang::Format("{0}", value).format();
}

// A number as the standard stream writes a double.
std::string streamed(double value) {
    // A new stream has the default precision of six digits and drops trailing zeros, so 3.0
    // becomes "3". It also takes the global C++ locale, which decides the decimal mark.
    std::ostringstream out;
    out << value;
    return out.str();
}

// The one place where the prefix is added: "page_cancel" is sent as "Glimmo_page_cancel". Callers
// pass the bare name.
void logChannelEvent(const std::string& name, const ChannelAnalyticsLogger::Parameters& parameters) {
    lang::analytics::logEvent(PREFIX + name, parameters);
}

} // namespace

void ChannelAnalyticsLogger::logPageVisited(const std::string& entryPoint, const std::string& groupId) {
    logChannelEvent("page_visited", {{"entry_point", entryPoint}, {GROUP, groupId}});
}

void ChannelAnalyticsLogger::logPageCancel(const std::string& groupId) {
    logChannelEvent("page_cancel", {{GROUP, groupId}});
}

void ChannelAnalyticsLogger::logVideoFirstTimeStarted(const std::string& videoName, const std::string& groupId) {
    logChannelEvent("video_first_time_started", {{"video_name", videoName}, {GROUP, groupId}});
}

void ChannelAnalyticsLogger::logVideoFirstTimeCompleted(const std::string& videoName, const std::string& groupId) {
    logChannelEvent("video_first_time_completed", {{"video_name", videoName}, {GROUP, groupId}});
}

void ChannelAnalyticsLogger::logVideoViewedDaily(const std::string& videoName, const std::string& groupId) {
    logChannelEvent("video_viewed_daily", {{"video_name", videoName}, {GROUP, groupId}});
}

// The whole seconds are widened to double for formatted. The fraction is sent unscaled, and the
// six digits hide the tail that widening a float brings, so 0.1f is sent as "0.1".
void ChannelAnalyticsLogger::logVideoViewed(const std::string& videoName, int watchedSeconds,
                                            const std::string& groupId, float watchedFraction) {
    logChannelEvent("video_viewed", {{"video_name", videoName},
                                     {"watched_length_sec", formatted(watchedSeconds)},
                                     {"watched_length_%", formatted(watchedFraction)},
                                     {GROUP, groupId}});
}

void ChannelAnalyticsLogger::logAllEpisodesViewed(const std::string& groupId) {
    logChannelEvent("all_episodes_viewed", {{GROUP, groupId}});
}

void ChannelAnalyticsLogger::logAllVideosViewed(const std::string& groupId) {
    logChannelEvent("all_videos_viewed", {{GROUP, groupId}});
}

void ChannelAnalyticsLogger::logVideoAdSkipped(const std::string& groupId, const std::string& channelId,
                                               const std::string& videoName, const std::string& reason) {
    logChannelEvent("video_ad_skipped",
                    {{GROUP, groupId}, {"channel_id", channelId}, {"video_name", videoName}, {"reason", reason}});
}

// Bypasses logChannelEvent, so neither the prefix nor the group is added; a caller who wants the
// group must put it into the parameters. An event with an empty name is dropped without notice.
void ChannelAnalyticsLogger::logCustomEvent(const std::string& name, const Parameters& parameters) {
    if (name.empty()) return;
    lang::analytics::logEvent(name, parameters);
}

// ChannelCore passes false for channelViewOpened when it had to create the view for this very
// video, and true when a view was already there.
void ChannelAnalyticsLogger::logPlayingVideoFromDeepLink(const std::string& videoId, const std::string& videoName,
                                                         bool channelViewOpened, const std::string& groupId) {
    logChannelEvent("playing_video_from_deep_linking",
                    {{"video_id", videoId},
                     {"video_name", videoName},
                     {"is_channel_view_opened", channelViewOpened ? "true" : "false"},
                     {GROUP, groupId}});
}

// ChannelCore passes the difference of two wall-clock readings in seconds. The key "loading time"
// is written with a space, unlike "channel_id", and must keep it to match events already logged.
void ChannelAnalyticsLogger::logChannelLoadingTime(double loadingTime, const std::string& channelId,
                                                   const std::string& groupId) {
    logChannelEvent("channel_loading_time",
                    {{"loading time", streamed(loadingTime)}, {"channel_id", channelId}, {GROUP, groupId}});
}

// Like the loading time, the value goes through streamed and its key has a space.
void ChannelAnalyticsLogger::logVideoPlayStartTime(double startTime, const std::string& videoId,
                                                   const std::string& videoName, const std::string& groupId) {
    logChannelEvent("video_play_start_time", {{"start time", streamed(startTime)},
                                              {"video_id", videoId},
                                              {"video_name", videoName},
                                              {GROUP, groupId}});
}

void ChannelAnalyticsLogger::logTargetChannelChange(const std::string& channelId, const std::string& groupId) {
    logChannelEvent("target_channel_change", {{"channel_id", channelId}, {GROUP, groupId}});
}

// The event type is the same for every promotion; eventName and action tell them apart.
void ChannelAnalyticsLogger::logPlayingVideoPromo(const std::string& eventName, const std::string& action,
                                                  const std::string& videoId, const std::string& videoName,
                                                  const std::string& groupId) {
    logChannelEvent("playing_video_promo", {{"event_type", "Promotion"},
                                            {"event_name", eventName},
                                            {"action", action},
                                            {"video_id", videoId},
                                            {"video_name", videoName},
                                            {GROUP, groupId}});
}

} // namespace glimmotv
