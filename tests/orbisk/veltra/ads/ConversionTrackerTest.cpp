/*
 * Checks that a download is reported to the server once per registry: the tracker moves from not
 * tracked through tracking to tracked, and writes a flag under "ads" when the report succeeds. The
 * status is static and the flag is stored, so the two layers are tested separately by resetting
 * the first while keeping the second. Replies take effect only while frames are pumped, which is
 * why the tests wait with pumpUntil before reading the outcome.
 */
#include "AdsTestSupport.h"

#include "veltra/core/Exception.h"
#include "veltra/core/Utils.h"

#include <gtest/gtest.h>

namespace nbx::test {
namespace {

using ads::ConversionTracker;

class ConversionTrackerTest : public AdsFixture {
protected:
    // True for both outcomes, success and failure, so callers must still check which one was
    // reached.
    bool settled() { return ConversionTracker::getStatus() != ConversionTracker::TRACKING; }
};

TEST_F(ConversionTrackerTest, ReportsOnceAndRemembersItInTheRegistry) {
    ConversionTracker::track(identity);
    EXPECT_EQ(ConversionTracker::getStatus(), ConversionTracker::TRACKING);
    ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    EXPECT_EQ(ConversionTracker::getStatus(), ConversionTracker::TRACKED);
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/ads/1.0/track/download");
    EXPECT_EQ(seen[0].header("X-Access-Token"), "token-1");
    EXPECT_EQ(seen[0].form(), (std::vector<std::pair<std::string, std::string>>{
                                  {"did", getDeviceId()}, {"cs", R"({"bundleId":"com.example.tides","ppi":"160"})"}}));
    const util::JSON stored = registry();
    EXPECT_TRUE(stored.at("ads").at("conversionTracked").getBool());

    // Later in this process, and in a later process over the same registry, nothing is sent.
    ConversionTracker::track(identity);
    // The reset drops the in-memory status as a new process would, so the next track can learn of
    // the earlier report only from the registry.
    ConversionTracker::reset();
    ConversionTracker::track(identity);
    EXPECT_EQ(ConversionTracker::getStatus(), ConversionTracker::TRACKED);
    frame();
    EXPECT_EQ(server.seen().size(), 1u);
}

TEST_F(ConversionTrackerTest, AStoredFlagOfAnyValueCounts) {
    // The presence of the key decides, not its value: even a stored false means that no report is
    // sent.
    setRegistry(R"({"ads":{"conversionTracked":false}})");
    ConversionTracker::track(identity);
    EXPECT_EQ(ConversionTracker::getStatus(), ConversionTracker::TRACKED);
    frame();
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(ConversionTrackerTest, AFailedReportIsTriedAgainByTheNextTrack) {
    LogRecorder log;
    server.script({{500, "down"}});
    ConversionTracker::track(identity);
    ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    EXPECT_EQ(ConversionTracker::getStatus(), ConversionTracker::NOT_TRACKED);
    // A failure must leave no flag behind, because any stored value would block the retry below.
    EXPECT_FALSE(registry().at("ads").hasKey("conversionTracked"));
    bool warned = false;
    for (const auto& r : log.records())
        warned |= r.tag == "Ads/ConversionTracker" && r.level == lang::log::WARNING && r.message == "Failed: down";
    EXPECT_TRUE(warned);

    ConversionTracker::track(identity);
    ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    EXPECT_EQ(ConversionTracker::getStatus(), ConversionTracker::TRACKED);
    EXPECT_EQ(server.seen().size(), 2u);
}

TEST_F(ConversionTrackerTest, ASecondTrackWhileOneRunsDoesNothing) {
    // The third field holds the reply back until release(), which keeps the first report in flight
    // while the second track is called.
    server.script({{200, "ok", true}});
    ConversionTracker::track(identity);
    // Waits until the request has reached the server, so the second call surely falls within the
    // running report.
    ASSERT_TRUE(eventually([&] { return server.seen().size() == 1; }));
    ConversionTracker::track(identity);
    server.release();
    ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    EXPECT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(ConversionTracker::getStatus(), ConversionTracker::TRACKED);
}

TEST_F(ConversionTrackerTest, NullIdentityIsRefusedBeforeTheRegistryIsRead) {
    LogRecorder log;
    EXPECT_THROW(ConversionTracker::track(nullptr), Exception);
    EXPECT_EQ(ConversionTracker::getStatus(), ConversionTracker::NOT_TRACKED);
    // A track that got further would have left an "ads" node, so its absence shows that the
    // refusal came first.
    EXPECT_FALSE(registry().hasKey("ads"));
    ASSERT_FALSE(log.records().empty());
    EXPECT_EQ(log.records().back().message, "Identity parameter cannot be null");
}

TEST_F(ConversionTrackerTest, ARegistryOfTheWrongShapeNeverCrashes) {
    for (const char* stored : {R"({"ads":"text"})", R"({"ads":[1,2]})", R"({"ads":{"conversionTracked":{}}})"}) {
        SCOPED_TRACE(stored);
        ConversionTracker::reset();
        setRegistry(stored);
        // The final status is left open on purpose of the shapes tried: each only has to leave the
        // tracking state without throwing.
        ConversionTracker::track(identity);
        ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    }
}

} // namespace
} // namespace nbx::test
