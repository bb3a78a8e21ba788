/*
 * Checks that alert events in a script are parsed and then answer waiting alert boxes during a
 * headless run. A malformed event throws an EventScriptError that begins with its line number. In
 * the run the events answer the alerts in the order they were shown, and a shared listener
 * collects the results.
 */
#include "ShellFixture.h"

#include "framework/headless/HeadlessRunner.h"
#include "pf/AlertBox.h"
#include "pf/AppSettings.h"

#include <gmock/gmock.h>

namespace framework::test {
namespace {

using headless::EventScriptError;
using headless::HeadlessRunner;
using headless::parseEventScript;
using headless::ScriptEvent;

class RecordingAlertListener : public pf::AlertBoxListener {
public:
    void onButtonPressed(pf::AlertBox*, int result) override { results.push_back(result); }
    std::vector<int> results;
};

TEST(AlertEventScriptTest, ButtonsAreRead) {
    const auto events = parseEventScript("{\"frame\":3,\"type\":\"alert\",\"button\":2}");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, ScriptEvent::ALERT);
    EXPECT_EQ(events[0].button, 2);
    // The button has to be present, whole and not negative. 64 is already too large, and a number
    // in quotes is not converted.
    for (const char* line :
         {"{\"frame\":0,\"type\":\"alert\"}", "{\"frame\":0,\"type\":\"alert\",\"button\":-1}",
          "{\"frame\":0,\"type\":\"alert\",\"button\":1.5}", "{\"frame\":0,\"type\":\"alert\",\"button\":64}",
          "{\"frame\":0,\"type\":\"alert\",\"button\":\"1\"}"})
        EXPECT_THAT(thrownText<EventScriptError>([line] { parseEventScript(line); }),
                    ::testing::StartsWith("event script line 1:"))
            << line;
}

class AlertEventsRunnerTest : public ShellTest {};

// An alert shown before the run waits until the script answers it, between ticks.
TEST_F(AlertEventsRunnerTest, TheScriptAnswersWaitingAlerts) {
    lang::Ptr<RecordingAlertListener> listener = new RecordingAlertListener;
    pf::AlertBox box;
    // Button numbers count from 0 within each box: 1 on YES_NO gives RESULT_NO, 0 on OK_CANCEL
    // gives RESULT_OK.
    box.show("", "first", pf::AlertBox::YES_NO, listener.ptr());
    box.show("", "second", pf::AlertBox::OK_CANCEL, listener.ptr());
    Options options;
    options.headless = true;
    // Frames count from 0, so three frames are needed to reach the event at frame 2.
    options.frames = 3;
    options.screen = {64, 96};
    settings.bundleIdentifier = "com.example.game";
    settings.version = "3.1";
    HeadlessRunner runner(options, hooks(), settings,
                          parseEventScript("{\"frame\":1,\"type\":\"alert\",\"button\":1}\n"
                                           "{\"frame\":2,\"type\":\"alert\",\"button\":0}"));
    EXPECT_EQ(runner.run(), 0);
    // The presenter and the app settings are static and outlive the runner, so both are reset for
    // the tests that follow.
    pf::AlertBox::setPresenter(nullptr);
    EXPECT_EQ(listener->results, (std::vector<int>{pf::AlertBox::RESULT_NO, pf::AlertBox::RESULT_OK}));
    EXPECT_EQ(pf::AppSettings::getVersionString(), "3.1");
    pf::AppSettings::configure("", "");
}

} // namespace
} // namespace framework::test
