#include "veltra/push/PushNotifications.h"

#include "CloudClientSupport.h"
#include "PushSupport.h"
#include "ShellFixture.h"
#include "framework/headless/HeadlessRunner.h"
#include "pf/RemoteNotifications.h"

#include <gtest/gtest.h>

#include <memory>

namespace nbx::test {
namespace {

// What the game's remote-notification service does with the hub: a facade made with the token
// that arrives, registered at once, and the service of every payload read.
class GameSide : public pf::RemoteNotificationsListener {
public:
    explicit GameSide(std::shared_ptr<IdentitySessionBase> identity) : m_identity(std::move(identity)) {}
    ~GameSide() { pf::removeRemoteNotificationListener(this); }

    void onTokenReceived(const std::string& token) override {
        if (!listening) return;
        push = std::make_unique<PushNotifications>(m_identity, token);
        push->registerDevice(outcomes.success(), outcomes.error());
    }
    void onNotificationReceived(const std::string& payload) override {
        if (!listening) return;
        services.push_back(PushNotifications::serviceInfoFromRemoteNotification(payload));
    }

    // The hub tells a new listener the last token and payload, which an earlier test may have left.
    bool listening = false;
    std::unique_ptr<PushNotifications> push;
    Outcomes outcomes;
    std::vector<std::pair<std::string, std::string>> services;

private:
    std::shared_ptr<IdentitySessionBase> m_identity;
};

class PushHubTest : public framework::test::ShellTest {};

TEST_F(PushHubTest, AScriptedTokenRegistersTheDeviceAndPayloadsReachTheirService) {
    const std::string token = "9F8E7D6C5B4A";
    ScriptServer server;
    LogRecorder log;
    GameSide game(std::make_shared<FakeIdentity>(server.base()));
    pf::addRemoteNotificationListener(&game);
    game.listening = true;
    framework::Options options;
    options.headless = true;
    options.frames = 4;
    options.screen = {64, 96};
    const std::string payload = R"({\"aps\":{},\"service\":{\"id\":\"channel\",\"content\":\"video:12\"}})";
    // The run's end cancels what is still asked of a server, as the program's end does: its frames wait
    // for the registration to reach the server, as a game's many frames would.
    links.push_back(lang::event::EventProcessor::getDefault()->doListen(
        framework::App::EVENT_UPDATE,
        [&](float, gr::Context*) {
            if (game.push) {
                EXPECT_TRUE(eventually([&] { return !server.seen().empty(); }));
            }
        },
        true));
    framework::headless::HeadlessRunner runner(
        options, hooks(), settings,
        framework::headless::parseEventScript(
            "{\"frame\":1,\"type\":\"token\",\"token\":\"" + token + "\"}\n"
            "{\"frame\":2,\"type\":\"notification\",\"payload\":\"" + payload + "\"}\n"
            "{\"frame\":3,\"type\":\"notification\",\"payload\":\"" + payload + "\"}"));
    EXPECT_EQ(runner.run(), 0);
    pumpUntil(game.outcomes, 1);

    EXPECT_EQ(game.outcomes.successes, 1);
    EXPECT_TRUE(game.outcomes.errors.empty());
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/push/1.0/register");
    EXPECT_EQ(seen[0].formValue("messageToken"), token);
    const std::pair<std::string, std::string> channel{"channel", "video:12"};
    EXPECT_EQ(game.services, (std::vector{channel, channel}));
    // Neither the request's trace (debug builds trace requests) nor anything else shows the token.
    bool traced = false;
    for (const auto& record : log.records()) {
        traced = traced || record.message.find("/push/1.0/register") != std::string::npos;
        EXPECT_EQ(record.message.find(token), std::string::npos) << record.message;
    }
#ifndef NDEBUG
    EXPECT_TRUE(traced);
#endif
}

} // namespace
} // namespace nbx::test
