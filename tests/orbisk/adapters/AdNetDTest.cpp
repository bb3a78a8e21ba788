/*
 * Tests the AdNetD adapter with a client whose placements become ready, start and finish when the
 * test says so. All callbacks arrive through the one listener handed over at initialization and
 * name a placement, so much of the checking is about which bridge hears which callback. The usual
 * path is load, ready, present, start and finish, with the bridge's reports compared after a step
 * or a group of steps.
 */
#include "AdNetTestSupport.h"

#include "AdNetD/AdNetDSdk.h"
#include "AdNetD/linux/NoFillAdNetDClient.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace nbx::test {
namespace {

using adapters::AdNetDClient;

// A client the test scripts: which placements are ready, and the callbacks when the test says.
struct ScriptedAdNetD : AdNetDClient {
    // The listener is null until the first valid load initializes the client, so a test must load
    // a bridge before it fires callbacks.
    void initialize(const std::string& gameId, Listener* l) override {
        inits.push_back(gameId);
        listener = l;
    }
    void load(const std::string& placement) override { loads.push_back(placement); }
    bool isReady(const std::string& placement) override { return ready.count(placement) > 0; }
    void show(const std::string& placement) override { shown.push_back(placement); }

    Listener* listener = nullptr;
    std::set<std::string> ready;
    std::vector<std::string> inits, loads, shown;
};

class AdNetDTest : public ::testing::Test {
protected:
    void SetUp() override {
        adapters::AdNetDSdk::registerAdapter();
        adapters::AdNetDSdk::installClient(client);
    }
    void TearDown() override {
        adapters::AdNetDSdk::installClient(nullptr);
        ads::AdsSdkRegistry::remove("AdNetDSdk");
    }
    std::shared_ptr<ScriptedAdNetD> client = std::make_shared<ScriptedAdNetD>();
};

const char* const CONFIG = R"({"appId":"game-1","zoneId":"rewardedVideo"})";

TEST_F(AdNetDTest, TheFirstLoadInitialisesTheClientOnceAndReadinessFollows) {
    Bridge first, second;
    first.sdk->load("AdNetD", CONFIG);
    second.sdk->load("AdNetD", R"({"appId":"game-2","zoneId":"video"})");
    // The second config names "game-2", yet the client is initialized once, with the id of
    // whichever load came first.
    EXPECT_EQ(client->inits, (std::vector<std::string>{"game-1"}));
    EXPECT_TRUE(first.reports.take().empty()) << "waits for the ready callback";
    client->listener->onReady("rewardedVideo");
    EXPECT_EQ(first.reports.take(), Lines{"ready YES"});
    EXPECT_TRUE(second.reports.take().empty()) << "another placement";
    client->listener->onNoFill("video");
    EXPECT_EQ(second.reports.take(), Lines{"ready NO"});

    // A later load of a ready placement is ready at once.
    client->ready.insert("video");
    Bridge third;
    third.sdk->load("AdNetD", R"({"appId":"game-1","zoneId":"video"})");
    EXPECT_EQ(third.reports.take(), Lines{"ready YES"});
}

TEST_F(AdNetDTest, MissingIdsAndUnreadyPlacementsGiveNotReady) {
    // Text that is not JSON ends the same way as a config lacking an id: "ready NO" from load()
    // itself.
    for (const char* config : {R"({"zoneId":"v"})", R"({"appId":"g"})", "{}", "not json"}) {
        Bridge bridge;
        bridge.sdk->load("AdNetD", config);
        EXPECT_EQ(bridge.reports.take(), Lines{"ready NO"}) << config;
    }
    Bridge bridge;
    bridge.sdk->load("AdNetD", CONFIG);
    // The load reported nothing while it waited, so the single "ready NO" comes from present(),
    // which finds the placement unready and leaves the client's show() uncalled.
    bridge.sdk->present();
    EXPECT_EQ(bridge.reports.take(), Lines{"ready NO"});
    EXPECT_TRUE(client->shown.empty());
    bridge.sdk->poke();
    EXPECT_EQ(bridge.reports.take(), Lines{"ready NO"});
}

TEST_F(AdNetDTest, APresentedPlacementStartsAndFinishesItsOwnAdOnly) {
    Bridge bridge;
    bridge.sdk->load("AdNetD", CONFIG);
    client->ready.insert("rewardedVideo");
    // A finish that arrives before present() is ignored, even for the bridge's own placement.
    client->listener->onFinish("rewardedVideo", AdNetDClient::Listener::COMPLETED);
    EXPECT_TRUE(bridge.reports.take().empty()) << "not presenting";
    bridge.sdk->present();
    EXPECT_EQ(client->shown, (std::vector<std::string>{"rewardedVideo"}));
    // Callbacks for another placement must not pass for this ad's: without the name check there
    // would be two "shown" lines here.
    client->listener->onStart("other");
    client->listener->onFinish("other", AdNetDClient::Listener::COMPLETED);
    client->listener->onStart("rewardedVideo");
    client->listener->onFinish("rewardedVideo", AdNetDClient::Listener::COMPLETED);
    EXPECT_EQ(bridge.reports.take(), (Lines{"shown", "hidden YES"}));
    client->listener->onReady("rewardedVideo");
    EXPECT_TRUE(bridge.reports.take().empty()) << "a finished adapter hears no more ready reports";

    // Each pass needs a new bridge, because a finished one reacts no more. The placement is still
    // in the ready set, so load() reports "ready YES" at once, and take() throws that away to
    // leave just the outcome.
    for (int state : {AdNetDClient::Listener::ERROR, AdNetDClient::Listener::SKIPPED}) {
        Bridge other;
        other.sdk->load("AdNetD", CONFIG);
        other.reports.take();
        other.sdk->present();
        client->listener->onFinish("rewardedVideo", state);
        EXPECT_EQ(other.reports.take(), Lines{"hidden NO"}) << state;
    }
}

TEST_F(AdNetDTest, ThePlatformsClientAnswersNoFillAFrameLater) {
    adapters::AdNetDSdk::installClient(nullptr);
    adapters::AdNetDSdk::installClient(std::make_shared<adapters::NoFillAdNetDClient>());
    Bridge first, second;
    first.sdk->load("AdNetD", CONFIG);
    second.sdk->load("AdNetD", CONFIG);
    EXPECT_TRUE(first.reports.take().empty());
    frame();
    // The client answers once per load and names only the placement. Two loads of one placement
    // therefore give two answers, and each of the two bridges hears both.
    EXPECT_EQ(first.reports.take(), (Lines{"ready NO", "ready NO"})) << "both loads of the zone hear it";
    EXPECT_EQ(second.reports.take(), (Lines{"ready NO", "ready NO"}));
}

} // namespace
} // namespace nbx::test
