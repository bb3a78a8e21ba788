/*
 * Drives the AdNetB adapter through a bridge, with a scripted client standing in for the ad
 * network. A test loads a JSON config, checks which calls reached the client, then plays the
 * network's part through the delegates the client recorded and compares the bridge's reports. The
 * fixture registers the adapter and installs the client before a test and undoes both afterwards,
 * because both go through static calls that outlast a single test.
 */
#include "AdNetTestSupport.h"

#include "AdNetB/AdNetBSdk.h"
#include "AdNetB/linux/NoFillAdNetBClient.h"

#include <gtest/gtest.h>

#include <set>

namespace nbx::test {
namespace {

using adapters::AdNetBClient;

// Both delegate pointers start null: a test has to load before it uses `delegate` and present
// before it uses `adDelegate`.
struct ScriptedAdNetB : AdNetBClient {
    void configure(const std::string& appId, const std::vector<std::string>& z, Delegate* d, bool logging) override {
        configured.push_back(appId);
        zones = z;
        delegate = d;
        logged = logging;
    }
    bool isAdAvailable(const std::string& zone) override { return available.count(zone) > 0; }
    void checkAvailability(const std::string& zone) override { checks.push_back(zone); }
    void play(const std::string& zone, AdDelegate* d) override {
        played.push_back(zone);
        adDelegate = d;
    }
    void cancelAd() override { ++cancels; }

    Delegate* delegate = nullptr;
    AdDelegate* adDelegate = nullptr;
    std::set<std::string> available;
    std::vector<std::string> configured, zones, checks, played;
    // Starts true so that the later EXPECT_FALSE proves configure() was called with logging off.
    bool logged = true;
    int cancels = 0;
};

class AdNetBTest : public ::testing::Test {
protected:
    void SetUp() override {
        adapters::AdNetBSdk::registerAdapter();
        adapters::AdNetBSdk::installClient(client);
    }
    void TearDown() override {
        adapters::AdNetBSdk::installClient(nullptr);
        ads::AdsSdkRegistry::remove("AdNetBSdk");
    }
    std::shared_ptr<ScriptedAdNetB> client = std::make_shared<ScriptedAdNetB>();
};

TEST_F(AdNetBTest, TheFirstZoneIsUsedAndEveryAdapterOfItHearsItsAvailability) {
    Bridge first, second, other;
    // The zone text is split at the comma and trimmed: "main, HD" gives the client two zones, and
    // this bridge then plays "main".
    first.sdk->load("AdNetB", R"({"appId":"app","zoneId":"main, HD"})");
    EXPECT_EQ(client->configured, (std::vector<std::string>{"app"}));
    EXPECT_EQ(client->zones, (std::vector<std::string>{"main", "HD"}));
    EXPECT_FALSE(client->logged);
    second.sdk->load("AdNetB", R"({"appId":"app2","zoneId":"main"})");
    other.sdk->load("AdNetB", R"({"appId":"app","zoneId":"side"})");
    EXPECT_EQ(client->configured.size(), 1u) << "configured once";
    // Three loads make two checks, since the second bridge on "main" shares the check already made
    // for that zone.
    EXPECT_EQ(client->checks, (std::vector<std::string>{"main", "side"}));
    client->delegate->onAvailabilityChanged(true, "main");
    EXPECT_EQ(first.reports.take(), Lines{"ready YES"});
    EXPECT_EQ(second.reports.take(), Lines{"ready YES"});
    EXPECT_TRUE(other.reports.take().empty());

    // A zone the client already has is reported ready inside load(), with no callback; poke() then
    // repeats the answer.
    client->available.insert("side");
    Bridge later;
    later.sdk->load("AdNetB", R"({"appId":"app","zoneId":"side"})");
    EXPECT_EQ(later.reports.take(), Lines{"ready YES"});
    later.sdk->poke();
    EXPECT_EQ(later.reports.take(), Lines{"ready YES"});
}

TEST_F(AdNetBTest, NoAppIdOrNoZoneIsNotReady) {
    // The zone text " , ,, " holds separators and blanks alone, so it counts as no zone, and the
    // client is not even configured.
    for (const char* config : {R"({"zoneId":"main"})", R"({"appId":"app","zoneId":" , ,, "})",
                               R"({"appId":"app"})"}) {
        Bridge bridge;
        bridge.sdk->load("AdNetB", config);
        EXPECT_EQ(bridge.reports.take(), Lines{"ready NO"}) << config;
    }
    EXPECT_TRUE(client->configured.empty());
}

TEST_F(AdNetBTest, PlayingReportsStartAndFinishAndDismissCancels) {
    Bridge bridge;
    bridge.sdk->load("AdNetB", R"({"appId":"app","zoneId":"main"})");
    bridge.sdk->present();
    EXPECT_EQ(client->played, (std::vector<std::string>{"main"}));
    client->adDelegate->onAdStarted();
    client->adDelegate->onAdFinished(true);
    EXPECT_EQ(bridge.reports.take(), (Lines{"shown", "hidden YES"}));
    // Dismissing still reaches cancelAd() after the ad has finished.
    bridge.sdk->dismiss();
    EXPECT_EQ(client->cancels, 1);
}

TEST_F(AdNetBTest, ThePlatformsClientAnswersNoFillAFrameLater) {
    adapters::AdNetBSdk::installClient(std::make_shared<adapters::NoFillAdNetBClient>());
    Bridge first;
    first.sdk->load("AdNetB", R"({"appId":"app","zoneId":"main"})");
    EXPECT_TRUE(first.reports.take().empty());
    frame();
    EXPECT_EQ(first.reports.take(), Lines{"ready NO"});
    // A load made after the first answer gets its own answer a frame later, and presenting without
    // an ad reports "hidden NO".
    Bridge second;
    second.sdk->load("AdNetB", R"({"appId":"app","zoneId":"main"})");
    frame();
    EXPECT_EQ(second.reports.take(), Lines{"ready NO"});
    second.sdk->present();
    EXPECT_EQ(second.reports.take(), Lines{"hidden NO"});
}

} // namespace
} // namespace nbx::test
