/*
 * Drives the AdNetA adapter through bridges that record its reports, with a scripted client in
 * place of the real network. The client only stores the callbacks it is given, so a test decides
 * when an inventory check is answered or an offer closes. Answers reach the bridges with the next
 * frame() and not before. Client and offer are shared by all adapters, which is why many tests use
 * two bridges at once.
 */
#include "AdNetTestSupport.h"

#include "AdNetA/AdNetASdk.h"
#include "AdNetA/linux/NoFillAdNetAClient.h"
#include "veltra/ads/linux/DeviceSettings.h"

#include <gtest/gtest.h>

namespace nbx::test {
namespace {

// Answers nothing by itself: the index in checks or closes picks the request that a test answers.
struct ScriptedAdNetA : adapters::AdNetAClient {
    void initialize(const std::string& distributor, const std::string& property, const std::string& user) override {
        inits.push_back(distributor + " " + property + " " + user);
    }
    void checkInventory(std::function<void(bool)> answer) override { checks.push_back(std::move(answer)); }
    void display(std::function<void(bool)> closed) override { closes.push_back(std::move(closed)); }

    std::vector<std::string> inits;
    std::vector<std::function<void(bool)>> checks, closes;
};

class AdNetATest : public ::testing::Test {
protected:
    void SetUp() override {
        adapters::AdNetASdk::registerAdapter();
        adapters::AdNetASdk::installClient(client);
    }
    void TearDown() override {
        adapters::AdNetASdk::installClient(nullptr);
        ads::AdsSdkRegistry::remove("AdNetASdk");
        // Runs last so that answers still waiting for a frame do not reach the next test.
        frame();
    }
    std::shared_ptr<ScriptedAdNetA> client = std::make_shared<ScriptedAdNetA>();
};

const char* const CONFIG = R"({"appId":"dist-1","zoneId":"prop-1"})";

TEST_F(AdNetATest, OneInitialisationAndAnswersAFrameLater) {
    Bridge first, second;
    first.sdk->load("AdNetA", CONFIG);
    second.sdk->load("AdNetA", R"({"appId":"dist-2","zoneId":"prop-2"})");
    // The second load brings other ids but finds the client already initialised, so the first
    // config stays in force.
    ASSERT_EQ(client->inits.size(), 1u);
    EXPECT_EQ(client->inits[0], "dist-1 prop-1 " + adapters::AdNetASdk::userId());
    // 32 hexadecimal digits and 4 hyphens make 36.
    EXPECT_EQ(adapters::AdNetASdk::userId().size(), 36u) << "a UUID without an advertising id";
    ASSERT_EQ(client->checks.size(), 2u);
    // One positive answer serves both adapters, although each asked for itself.
    client->checks[0](true);
    EXPECT_TRUE(first.reports.take().empty()) << "the answer waits for the frame";
    frame();
    EXPECT_EQ(first.reports.take(), Lines{"ready YES"});
    EXPECT_EQ(second.reports.take(), Lines{"ready YES"});

    // While an offer is ready a new adapter is ready at once, without asking.
    Bridge third;
    third.sdk->load("AdNetA", CONFIG);
    EXPECT_EQ(third.reports.take(), Lines{"ready YES"});
    EXPECT_EQ(client->checks.size(), 2u);
}

TEST_F(AdNetATest, ADisplayedOfferIsSharedAndTheFinishedAdapterHearsNoMoreReadyReports) {
    Bridge first, second;
    first.sdk->load("AdNetA", CONFIG);
    second.sdk->load("AdNetA", CONFIG);
    second.sdk->present();
    EXPECT_EQ(second.reports.take(), Lines{"hidden NO"}) << "no offer yet";
    client->checks[0](true);
    frame();
    first.reports.take();
    second.reports.take();
    first.sdk->present();
    EXPECT_EQ(first.reports.take(), Lines{"shown"});
    second.sdk->present();
    EXPECT_EQ(second.reports.take(), Lines{"hidden NO"}) << "one offer at a time";
    ASSERT_EQ(client->closes.size(), 1u);
    // Counted before the close, as closing an offer must trigger exactly one new check for the
    // adapters still waiting.
    const size_t checks = client->checks.size();
    client->closes[0](true);
    frame();
    EXPECT_EQ(first.reports.take(), Lines{"hidden YES"});
    ASSERT_EQ(client->checks.size(), checks + 1);
    client->checks.back()(true);
    frame();
    // The first adapter has reported its end with hidden, so the new offer concerns only the
    // second.
    EXPECT_TRUE(first.reports.take().empty());
    EXPECT_EQ(second.reports.take(), Lines{"ready YES"});
    // A poke makes a waiting adapter repeat its state while an offer is ready.
    second.sdk->poke();
    EXPECT_EQ(second.reports.take(), Lines{"ready YES"});
}

TEST_F(AdNetATest, BadConfigsAndTheAdvertisingId) {
    LogRecorder log;
    // One id missing, one empty, and both missing. Each is refused at once, without a frame and
    // without reaching the client.
    for (const char* config : {R"({"appId":"d"})", R"({"appId":"","zoneId":"p"})", "{}"}) {
        Bridge bridge;
        bridge.sdk->load("AdNetA", config);
        EXPECT_EQ(bridge.reports.take(), Lines{"ready NO"}) << config;
    }
    EXPECT_EQ(log.records().back().message, "invalid config");
    EXPECT_TRUE(client->inits.empty());

    auto settings = ads::linux::getDeviceSettings();
    // The settings are global, so a copy is kept and put back at the end.
    const auto saved = settings;
    settings.advertisingId = "6D92078A-8246-4BA4-AE5B-76104861E7DC";
    settings.advertisingTrackingEnabled = true;
    ads::linux::setDeviceSettings(settings);
    EXPECT_EQ(adapters::AdNetASdk::userId(), settings.advertisingId);
    ads::linux::setDeviceSettings(saved);
}

TEST_F(AdNetATest, ThePlatformsClientAnswersNoFillAFrameLater) {
    adapters::AdNetASdk::installClient(std::make_shared<adapters::NoFillAdNetAClient>());
    Bridge bridge;
    bridge.sdk->load("AdNetA", CONFIG);
    EXPECT_TRUE(bridge.reports.take().empty());
    frame();
    EXPECT_EQ(bridge.reports.take(), Lines{"ready NO"});
}

TEST_F(AdNetATest, AnAnswerForAnAdapterThatWentIsDropped) {
    {
        Bridge bridge;
        bridge.sdk->load("AdNetA", CONFIG);
        client->checks[0](true);
        frame();
        bridge.sdk->present();
    }
    // The bridge went while its offer was on display, yet the client still holds the close
    // callback. Calling it must not touch the destroyed adapter; getting through both lines is the
    // whole check.
    client->closes[0](true);
    frame();
    SUCCEED() << "no report reached the gone bridge";
}

} // namespace
} // namespace nbx::test
