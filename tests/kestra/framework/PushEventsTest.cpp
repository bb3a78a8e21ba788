/*
 * Follows push tokens and notifications from the lines of an event script to the listeners
 * registered with pf. One test checks the parsed events and the error texts for bad lines; the
 * others use the ShellTest fixture for a headless run and a real launch. Listeners are registered
 * by address, so each recorder takes itself out again when it goes out of scope.
 */
#include "ShellFixture.h"

#include "framework/headless/HeadlessRunner.h"
#include "pf/DeviceInfo.h"
#include "pf/KeychainAccessController.h"
#include "pf/RemoteNotifications.h"

#include <gmock/gmock.h>

namespace framework::test {
namespace {

using headless::EventScriptError;
using headless::HeadlessRunner;
using headless::parseEventScript;
using headless::ScriptEvent;
using ::testing::ElementsAre;

// Keeps what it hears as tagged lines in one vector, so a single ElementsAre checks both the
// content and the order across the two callbacks.
class PushRecorder : public pf::RemoteNotificationsListener {
public:
    ~PushRecorder() { pf::removeRemoteNotificationListener(this); }
    void onNotificationReceived(const std::string& payload) override {
        heard.push_back("notification " + payload);
    }
    void onTokenReceived(const std::string& token) override { heard.push_back("token " + token); }
    std::vector<std::string> heard;
};

TEST(PushEventScriptTest, TokensAndNotificationsAreRead) {
    const auto events =
        parseEventScript("{\"frame\":1,\"type\":\"notification\",\"payload\":\"{\\\"a\\\":1}\"}\n"
                         "{\"frame\":0,\"type\":\"token\",\"token\":\"0A1B\"}");
    // An assertion that stops the test, because the lines below index the vector.
    ASSERT_EQ(events.size(), 2u);
    // The token stands on the second line but belongs to frame 0, so it comes ahead of the
    // notification of frame 1.
    EXPECT_EQ(events[0].type, ScriptEvent::TOKEN);
    EXPECT_EQ(events[0].text, "0A1B");
    EXPECT_EQ(events[1].type, ScriptEvent::NOTIFICATION);
    EXPECT_EQ(events[1].text, "{\"a\":1}");

    const std::pair<const char*, const char*> bad[] = {
        {"{\"frame\":0,\"type\":\"token\"}", "event script line 1: \"token\" is missing"},
        {"{\"frame\":0,\"type\":\"token\",\"token\":12}", "event script line 1: \"token\" must be of type"},
        {"{\"frame\":0,\"type\":\"notification\",\"payload\":{}}",
         "event script line 1: \"payload\" must be of type"},
    };
    // The init capture is needed because C++17 does not let a lambda capture a structured binding
    // by name.
    for (const auto& [line, message] : bad)
        EXPECT_THAT(thrownText<EventScriptError>([line = line] { parseEventScript(line); }),
                    ::testing::StartsWith(message));
}

class PushEventsRunnerTest : public ShellTest {};

TEST_F(PushEventsRunnerTest, ScriptFeedsTheHubBeforeTheTick) {
    PushRecorder early;
    pf::addRemoteNotificationListener(&early);
    Options options;
    options.headless = true;
    // Three frames are numbered 0 to 2, so the notification at frame 2 still falls within the run.
    options.frames = 3;
    options.screen = {64, 96};
    HeadlessRunner runner(options, hooks(), settings,
                          parseEventScript("{\"frame\":2,\"type\":\"notification\",\"payload\":\"{}\"}\n"
                                           "{\"frame\":1,\"type\":\"token\",\"token\":\"ABCD\"}"));
    EXPECT_EQ(runner.run(), 0);
    EXPECT_THAT(early.heard, ElementsAre("token ABCD", "notification {}"));
    // Registered only after the run has ended, yet expected to hear the same two lines: a new
    // listener is handed what arrived before it.
    PushRecorder late;
    pf::addRemoteNotificationListener(&late);
    EXPECT_THAT(late.heard, ElementsAre("token ABCD", "notification {}"));
}

TEST_F(PushEventsRunnerTest, LaunchTellsThePlatformServicesTheBundleAndTheScreen) {
    settings.bundleIdentifier = "com.example.game";
    makeShell({64, 96}, 2);
    shell->didFinishLaunching();
    // Only the last part of the bundle identifier is replaced: "com.example.game" gives the prefix
    // "com.example".
    EXPECT_EQ(pf::KeychainAccessController::sharedKeychainController().serviceName(),
              "com.example.GenericKeychainSuite");
    EXPECT_EQ(pf::DeviceInfo().getScreenDpi(), 320);
    // The scale is static and would outlive this test, so it goes back to 1 for the ones that
    // follow.
    pf::DeviceInfo::setScreenScale(1);
}

} // namespace
} // namespace framework::test
