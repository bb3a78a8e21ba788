/*
 * Feeds VideoAdTracking playback positions and ends made up by the tests, with no player or clock,
 * and compares the event names it sends with expected lists. Recorded joins the tracker to a list,
 * so the order of events is checked too. Two tests step through the quartiles, a table covers how
 * skips, closes, errors and the completion threshold decide the last events, and the final test
 * reads the properties back.
 */
#include "veltra/ads/linux/VideoAdTracking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nbx::ads::VideoAdTracking;

namespace {

struct Recorded {
    std::vector<std::string> events;
    // The callback holds the address of this object, so a Recorded must stay where it was made and
    // not be copied or moved. The list is declared first and so exists before the callback can use
    // it.
    VideoAdTracking tracking{[this](const std::string& event) { events.push_back(event); }};

    // Playback as the player drives it: start, a step each second, then the end at the last time read.
    void play(double duration, double lastRead) {
        tracking.presented();
        tracking.started();
        // Stops short of lastRead, which gets its own step below: 2.99 s gives steps at 0, 1, 2
        // and 2.99.
        for (double t = 0; t < lastRead; t += 1) tracking.progressed(t, duration);
        tracking.progressed(lastRead, duration);
        // The casts cut the percentage to a whole number: 9.98 of 10 s ends at 99, above the
        // default threshold of 96, while 6 of 10 s ends at 60 and sends no complete.
        tracking.ended(false, static_cast<float>(static_cast<int>(VideoAdTracking::percentOf(lastRead, duration))));
    }
};

using Events = std::vector<std::string>;

} // namespace

TEST(VideoAdTrackingTest, PlaybackSendsEveryQuartileInOrderThenComplete) {
    const Events all = {"Impression", "start", "firstQuartile", "midpoint", "thirdQuartile", "complete"};
    const struct {
        double duration, lastRead;
        Events expected;
    } cases[] = {
        {10, 9.98, all},
        // One step per second meets no quartile window of a short clip on its own.
        {3, 2.99, all},
        {6.4, 6.4, all},
        // Ended early without a skip (a stall, a close by the system) is not complete.
        {10, 6, {"Impression", "start", "firstQuartile", "midpoint"}},
    };
    for (const auto& c : cases) {
        Recorded r;
        r.play(c.duration, c.lastRead);
        EXPECT_EQ(r.events, c.expected) << c.duration << " s read to " << c.lastRead;
    }
}

TEST(VideoAdTrackingTest, StepsPassingSeveralQuartilesSendThemAll) {
    Recorded r;
    r.tracking.progressed(0.5, 10);
    EXPECT_TRUE(r.events.empty());
    // A jump from 5 to 80 percent crosses 25, 50 and 75 in one step, and each is still sent, in
    // order.
    r.tracking.progressed(8, 10);
    EXPECT_EQ(r.events, (Events{"firstQuartile", "midpoint", "thirdQuartile"}));
    // Neither a step past quartiles already sent nor one with a duration of zero adds an event.
    r.tracking.progressed(9, 10);
    r.tracking.progressed(5, 0);
    EXPECT_EQ(r.events.size(), 3u);
    // After a full stop the next playback passes them again.
    r.tracking.stopped();
    r.tracking.progressed(3, 10);
    EXPECT_EQ(r.events.back(), "firstQuartile");
}

TEST(VideoAdTrackingTest, EndsSendOneEventPerPresentation) {
    const struct {
        const char* name;
        std::string properties;
        bool error, skip, isClose;
        float percent;
        Events expected;
    } cases[] = {
        {"a skip past the threshold is never complete", "", false, true, false, 97, {"skip"}},
        {"a failure", "", true, false, false, 99, {"Error"}},
        {"below the default threshold", "", false, false, false, 95, {}},
        {"at the default threshold", "", false, false, false, 96, {"complete"}},
        {"a natural end past a lowered threshold", R"({"videoCompletePercentage":50})", false, false, false, 60,
         {"complete"}},
        {"a close past a lowered threshold", R"({"videoCompletePercentage":50.7})", false, true, true, 60,
         {"skip", "complete"}},
        {"a close before it", R"({"videoCompletePercentage":50})", false, true, true, 40, {"skip"}},
        {"a skip past a lowered threshold", R"({"videoCompletePercentage":50})", false, true, false, 60, {"skip"}},
        {"a threshold that is no number keeps the default", R"({"videoCompletePercentage":"50"})", false, false,
         false, 60, {}},
        {"a broken text sets nothing", R"({"videoCompletePercentage":10,)", false, false, false, 60, {}},
        {"a type error keeps what was read before it", R"({"videoCompletePercentage":10,"autoHideSeconds":"x"})",
         false, false, false, 60, {"complete"}},
    };
    for (const auto& c : cases) {
        Recorded r;
        r.tracking.setProperties(c.properties);
        // The expected lists hold no Impression, since presented alone sends nothing; it shows up
        // in the playback test, where started is called too.
        r.tracking.presented();
        if (c.skip)
            r.tracking.skipped(c.percent, c.isClose);
        else
            r.tracking.ended(c.error, c.percent);
        // The end card's close ends the video again; it reports nothing more.
        r.tracking.ended(false, 100);
        EXPECT_EQ(r.events, c.expected) << c.name;
        // A new presentation reports its own end.
        r.tracking.presented();
        r.tracking.ended(true, 0);
        EXPECT_EQ(r.events.back(), "Error") << c.name;
    }
}

TEST(VideoAdTrackingTest, PropertiesSetTheEndCardTime) {
    Recorded r;
    EXPECT_EQ(r.tracking.autoHideEndCardSeconds(), 0);
    EXPECT_EQ(r.tracking.completionThreshold(), 96);
    // 1e300 fits no integer type; the threshold must still end up above 100, out of reach of a
    // percentage, rather than wrap to a small value.
    r.tracking.setProperties(R"({"autoHideSeconds":5,"videoCompletePercentage":1e300})");
    EXPECT_EQ(r.tracking.autoHideEndCardSeconds(), 5);
    EXPECT_GT(r.tracking.completionThreshold(), 100);
}
