/*
 * Pins the names, parameter keys and number formats of the events that the channel's analytics
 * logger sends. A call on the logger reaches the recorder at once as a single event whose
 * parameters are text, unless a custom event has no name. The main test runs a table of calls
 * through one logger and empties the recorder before each. Whole parameter maps are compared, so
 * an extra, missing or renamed key fails just as a wrong value does.
 */
#include "ChannelLog.h"

#include "glimmo/channel/ChannelAnalyticsLogger.h"
#include "lang/Analytics.h"
#include "lang/Ptr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace glimmotv {
namespace {

using Parameters = std::map<std::string, std::string>;

class ChannelAnalyticsLoggerTest : public ::testing::Test {
protected:
    // Declared before logger, so it is listening before the logger exists and is destroyed after
    // it. The logger is made without it; nothing in the fixture connects the two.
    test::AnalyticsRecorder listener;
    lang::Ptr<ChannelAnalyticsLogger> logger{new ChannelAnalyticsLogger};
};

TEST_F(ChannelAnalyticsLoggerTest, EachEventHasItsNameAndParameters) {
    struct Case {
        // Gets the logger as an argument, so the table does not depend on the fixture's member.
        std::function<void(ChannelAnalyticsLogger&)> log;
        std::string name;
        Parameters parameters;
    };
    // A video stopped at 37.4 of 120 seconds, as the core reports it.
    const float position = 37.4f;
    const float duration = 120.0f;
    // Keys have to be copied to the letter when a case is added: "loading time" and "start time"
    // contain a space, and group_Id has a capital I. Booleans are expected as "true" and "false",
    // and 3.0 as "3".
    const std::vector<Case> cases = {
        {[](auto& l) { l.logPageVisited("deeplink", "g"); },
         "Glimmo_page_visited",
         {{"entry_point", "deeplink"}, {"group_Id", "g"}}},
        {[](auto& l) { l.logPageCancel("g"); }, "Glimmo_page_cancel", {{"group_Id", "g"}}},
        {[](auto& l) { l.logVideoFirstTimeStarted("V", "g"); },
         "Glimmo_video_first_time_started",
         {{"video_name", "V"}, {"group_Id", "g"}}},
        {[](auto& l) { l.logVideoFirstTimeCompleted("V", "g"); },
         "Glimmo_video_first_time_completed",
         {{"video_name", "V"}, {"group_Id", "g"}}},
        {[](auto& l) { l.logVideoViewedDaily("V", "g"); },
         "Glimmo_video_viewed_daily",
         {{"video_name", "V"}, {"group_Id", "g"}}},
        {[&](auto& l) {
             // Seconds are rounded to the nearest whole number: 37.4 + 0.5 = 37.9, which floors to
             // 37. The share uses the unrounded position, 37.4 / 120 = 0.311667, where 37 / 120
             // would give 0.308333. fmin keeps a position past the end at 1.
             l.logVideoViewed("V", static_cast<int>(std::floor(position + 0.5f)), "g",
                              std::fmin(position / duration, 1.0f));
         },
         "Glimmo_video_viewed",
         {{"video_name", "V"}, {"watched_length_sec", "37"}, {"watched_length_%", "0.311667"}, {"group_Id", "g"}}},
        {[](auto& l) { l.logVideoViewed("V", 120, "g", 1.0f); },
         "Glimmo_video_viewed",
         {{"video_name", "V"}, {"watched_length_sec", "120"}, {"watched_length_%", "1"}, {"group_Id", "g"}}},
        {[](auto& l) { l.logAllEpisodesViewed("g"); }, "Glimmo_all_episodes_viewed", {{"group_Id", "g"}}},
        {[](auto& l) { l.logAllVideosViewed("g"); }, "Glimmo_all_videos_viewed", {{"group_Id", "g"}}},
        {[](auto& l) { l.logVideoAdSkipped("g", "c", "V", "noAds"); },
         "Glimmo_video_ad_skipped",
         {{"group_Id", "g"}, {"channel_id", "c"}, {"video_name", "V"}, {"reason", "noAds"}}},
        {[](auto& l) { l.logCustomEvent("page_event", {{"a", "1"}, {"", ""}}); },
         "page_event",
         {{"a", "1"}, {"", ""}}},
        {[](auto& l) { l.logPlayingVideoFromDeepLink("v1", "V", false, "g"); },
         "Glimmo_playing_video_from_deep_linking",
         {{"video_id", "v1"}, {"video_name", "V"}, {"is_channel_view_opened", "false"}, {"group_Id", "g"}}},
        {[](auto& l) { l.logPlayingVideoFromDeepLink("v1", "V", true, "g"); },
         "Glimmo_playing_video_from_deep_linking",
         {{"video_id", "v1"}, {"video_name", "V"}, {"is_channel_view_opened", "true"}, {"group_Id", "g"}}},
        {[](auto& l) { l.logChannelLoadingTime(3.0, "c", "g"); },
         "Glimmo_channel_loading_time",
         {{"loading time", "3"}, {"channel_id", "c"}, {"group_Id", "g"}}},
        {[](auto& l) { l.logVideoPlayStartTime(1.25, "v1", "V", "g"); },
         "Glimmo_video_play_start_time",
         {{"start time", "1.25"}, {"video_id", "v1"}, {"video_name", "V"}, {"group_Id", "g"}}},
        {[](auto& l) { l.logTargetChannelChange("c2", "g"); },
         "Glimmo_target_channel_change",
         {{"channel_id", "c2"}, {"group_Id", "g"}}},
        {[](auto& l) { l.logPlayingVideoPromo("shown", "click", "v1", "V", "g"); },
         "Glimmo_playing_video_promo",
         {{"event_type", "Promotion"},
          {"event_name", "shown"},
          {"action", "click"},
          {"video_id", "v1"},
          {"video_name", "V"},
          {"group_Id", "g"}}},
    };
    for (const Case& c : cases) {
        // The recorder is shared by the whole table; without this the count below would be wrong
        // from the second case on.
        listener.events.clear();
        c.log(*logger);
        // Has to stop the test on failure, because events[0] is read next and would not exist if
        // nothing was logged.
        ASSERT_EQ(listener.events.size(), 1u) << c.name;
        EXPECT_EQ(listener.events[0].name, c.name);
        EXPECT_EQ(listener.events[0].params, c.parameters) << c.name;
    }
}

// An empty event name sends nothing, although the parameters are valid. An empty parameter key is
// passed on, as the "page_event" case above shows.
TEST_F(ChannelAnalyticsLoggerTest, ACustomEventWithoutANameIsDropped) {
    logger->logCustomEvent("", {{"a", "1"}});
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(ChannelAnalyticsLoggerTest, LargeNumbersKeepTheirFormats) {
    // Seven digits do not fit into six significant ones, so 1234567 is rounded to 1.23457 times
    // ten to the sixth.
    logger->logChannelLoadingTime(1234567.0, "c", "g");
    // The seconds are a whole number but are written like a floating-point one. 2000000 therefore
    // turns into exponent form, while a value up to 999999 would keep its plain digits.
    logger->logVideoViewed("V", 2000000, "g", 0.5f);
    ASSERT_EQ(listener.events.size(), 2u);
    // The stream and the message format both write six significant digits.
    EXPECT_EQ(listener.events[0].params.at("loading time"), "1.23457e+06");
    EXPECT_EQ(listener.events[1].params.at("watched_length_sec"), "2e+06");
    EXPECT_EQ(listener.events[1].params.at("watched_length_%"), "0.5");
}

} // namespace
} // namespace glimmotv
