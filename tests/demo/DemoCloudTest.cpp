// The demo's test build run as a child with every cloud address pointing at one fake backend in this
// process. The child runs until the test has seen what it waits for, then is asked to stop (SIGTERM:
// the headless run ends as after its last frame) or killed.
#include "DemoCloudFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

using namespace demo_test;

TEST_F(DemoCloudTest, theIdentityPlayFabAndAnalyticsLogInOnceAndTheRunsEventsArrive) {
    Child child(dir, cloudEnvironment());
    ASSERT_NE(child.pid(), 0);
    ASSERT_TRUE(await(child, [&] {
        return count("POST", "/Client/UpdateUserTitleDisplayName") > 0 && hasEvent(uploadedEvents(), "demo_cloud_start");
    })) << child.output();
    EXPECT_EQ(child.stop(SIGTERM), 0);
    const std::string output = child.output();
    EXPECT_EQ(faultLines(output, true), "") << output;
    // The demo names no app-tracking partner: tracking says it is off.
    EXPECT_NE(output.find("App tracking is off"), std::string::npos) << output;
    // The services started once, on one session login.
    EXPECT_EQ(count("POST", "/session/1/apps/" + CLIENT_ID + "/sessions"), 1u) << output;
    EXPECT_EQ(count("POST", "/Client/LoginWithCustomID"), 1u) << output;
    // The guest's name was set once the login had answered.
    EXPECT_EQ(count("POST", "/Client/UpdateUserTitleDisplayName"), 1u) << output;
    // The guest has a PlayFab account under the custom id the demo keeps.
    const std::vector<Seen> logins = backend.seen("POST", "/Client/LoginWithCustomID");
    ASSERT_FALSE(logins.empty());
    EXPECT_NE(logins[0].body.find("\"CreateAccount\""), std::string::npos) << logins[0].body;
}

TEST_F(DemoCloudTest, aPurchaseCutByAKillIsDeliveredOnceByTheNextRunAndNeverAgain) {
    // The broker's answer waits until the buying run is gone.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, gone = false;
    onRequest = [&](const Seen& seen) {
        if (seen.path != nbx::test::PaymentBrokerService::PURCHASE) return;
        std::unique_lock lock(mutex);
        if (gone) return;
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return gone; });
    };
    const std::string unlock = "{\"frame\":1,\"type\":\"key\",\"key\":\"U\",\"down\":true}\n"
                               "{\"frame\":2,\"type\":\"key\",\"key\":\"U\",\"down\":false}\n";
    writeFile(dir + "unlock.jsonl", unlock);
    {
        Child buying(dir, cloudEnvironment(), "", dir + "unlock.jsonl");
        ASSERT_NE(buying.pid(), 0);
        bool reached = false;
        {
            std::unique_lock lock(mutex);
            reached = changed.wait_for(lock, std::chrono::seconds(90), [&] { return held; });
        }
        ASSERT_TRUE(reached) << buying.output();
        EXPECT_EQ(buying.stop(SIGKILL), 128 + SIGKILL);
        EXPECT_EQ(buying.output().find("Purchased"), std::string::npos) << buying.output();
    }
    {
        std::lock_guard lock(mutex);
        gone = true;
    }
    changed.notify_all();

    // The next run finishes the store's transaction and delivers the unlock.
    {
        Child recovering(dir, cloudEnvironment());
        ASSERT_TRUE(awaitOutput(recovering, "Purchased demo.unlock")) << recovering.output();
        EXPECT_EQ(recovering.stop(SIGTERM), 0);
        const std::string output = recovering.output();
        EXPECT_NE(output.find("Purchased demo.unlock, deliveries: 1"), std::string::npos) << output;
        EXPECT_EQ(faultLines(output, true), "") << output;
    }
    // One voucher for the one store transaction.
    EXPECT_EQ(broker.grants().size(), 1u);

    // A third run finds the voucher handled already.
    Child third(dir, cloudEnvironment());
    ASSERT_TRUE(awaitOutput(third, "VOUCHER_ALREADY_HANDLED")) << third.output();
    EXPECT_EQ(third.stop(SIGTERM), 0);
    const std::string output = third.output();
    EXPECT_NE(output.find("failed: VOUCHER_ALREADY_HANDLED, deliveries: 1"), std::string::npos) << output;
    EXPECT_EQ(output.find("Purchased"), std::string::npos) << output;
}

TEST_F(DemoCloudTest, aPushTokenGivenBeforeTheLoginIsRegisteredAfterIt) {
    nbx::test::PushService push(backend);
    writeFile(dir + "token.jsonl", "{\"frame\":1,\"type\":\"token\",\"token\":\"0a1b2c3d\"}\n");
    Child child(dir, cloudEnvironment(), "", dir + "token.jsonl");
    ASSERT_NE(child.pid(), 0);
    ASSERT_TRUE(await(child, [&] { return !push.devices().empty(); })) << child.output();
    EXPECT_EQ(child.stop(SIGTERM), 0);
    EXPECT_EQ(push.devices()[0].messageToken, "0a1b2c3d") << child.output();
    EXPECT_EQ(faultLines(child.output(), true), "") << child.output();
}

TEST_F(DemoCloudTest, aCutCatalogueIsLoggedAndTriedAgainWhileTheDemoPlays) {
    backend.addCatalog(R"([{"productId":"demo.unlock","providerProductId":"store.demo)");
    Child child(dir, cloudEnvironment());
    ASSERT_NE(child.pid(), 0);
    ASSERT_TRUE(await(child, [&] { return count("GET", "/catalog/3.0/products") >= 2; })) << child.output();
    EXPECT_EQ(child.stop(SIGTERM), 0);
    const std::string output = child.output();
    EXPECT_EQ(faultLines(output, false), "") << output;
    EXPECT_NE(output.find("Payment initialization failed"), std::string::npos) << output;
    EXPECT_EQ(output.find("Payment ready"), std::string::npos) << output;
}

TEST_F(DemoCloudTest, whenEveryRouteFailsTheDemoPlaysTheBundledLevelAndTheLoginsAreTriedAgain) {
    backend.failAll(500);
    const std::string capture = dir + "failing.png";
    Child child(dir, cloudEnvironment(), capture);
    ASSERT_NE(child.pid(), 0);
    const std::string sessions = "/session/1/apps/" + CLIENT_ID + "/sessions";
    ASSERT_TRUE(await(child, [&] {
        return count("POST", sessions) >= 2 && count("POST", "/Client/LoginWithCustomID") >= 1;
    })) << child.output();
    EXPECT_EQ(child.stop(SIGTERM), 0);
    const std::string output = child.output();
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    // No service started: nothing but logins was asked for.
    EXPECT_EQ(count("GET", CONFIGURATION), 0u) << output;
    std::filesystem::copy_file(capture, "DemoCloudTest-failing.png", std::filesystem::copy_options::overwrite_existing);
    // The bundled first level under the theme's sky.
    EXPECT_GT(shareOf(capture, 150, 200, 240), 0.5) << output;
}

} // namespace
