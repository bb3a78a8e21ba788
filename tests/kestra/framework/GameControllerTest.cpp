/*
 * Checks the way of controller, text and accelerometer input from its source to the listeners. The
 * handler tests call VlxGameControllerHandler directly, while the headless tests send the same
 * kinds of event from a JSON script through a whole HeadlessRunner. ControllerEvents turns what
 * the event processor fires into lines of text, so that order, key, value and player are compared
 * in one step. The last tests check the script parser alone, both the events it reads and the
 * messages it refuses bad lines with.
 */
#include "ShellFixture.h"

#include "framework/VlxGameControllerHandler.h"
#include "framework/headless/HeadlessRunner.h"
#include "pf/Accelerometer.h"
#include "pf/TextInput.h"

#include <gmock/gmock.h>

namespace framework::test {
namespace {

using headless::EventScriptError;
using headless::HeadlessRunner;
using headless::parseEventScript;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records the controller events and the key events, in the order they fire.
class ControllerEvents {
public:
    // The listeners keep this pointer, so the object must stay where it is while they are
    // connected. It has to exist before the input is sent, or the first events go unrecorded.
    ControllerEvents() {
        auto* events = lang::event::EventProcessor::getDefault();
        auto controllerKey = [this](const char* name) {
            return [this, name](KeyType key, int player) {
                lines.push_back(std::string(name) + " " + std::to_string(key) + " " + std::to_string(player));
            };
        };
        auto key = [this](const char* name) {
            return [this, name](KeyType k) { lines.push_back(std::string(name) + " " + std::to_string(k)); };
        };
        m_links.push_back(events->doListen(App::EVENT_CONTROLLER_KEY_DOWN, controllerKey("cdown"), true));
        m_links.push_back(events->doListen(App::EVENT_CONTROLLER_KEY_UP, controllerKey("cup"), true));
        m_links.push_back(events->doListen(App::EVENT_KEY_DOWN, key("down"), true));
        m_links.push_back(events->doListen(App::EVENT_KEY_UP, key("up"), true));
        m_links.push_back(events->doListen(
            App::EVENT_CONTROLLER_AXIS_UPDATE,
            [this](App::ControllerAxis axis, float value, int player) {
                // %g drops trailing zeros, so -1.0f from axis 2 and player -1 reads "axis 2 -1 -1"
                // and -0.25f reads "-0.25".
                char line[64];
                std::snprintf(line, sizeof(line), "axis %d %g %d", int(axis), double(value), player);
                lines.emplace_back(line);
            },
            true));
    }
    // Empties the record as it returns it, so the next call gives just what fired in between.
    std::vector<std::string> take() { return std::exchange(lines, {}); }

    std::vector<std::string> lines;

private:
    std::vector<lang::Ptr<lang::event::Link>> m_links;
};

TEST(GameControllerHandlerTest, ButtonsFireTheControllerEventThenTheKeyEvent) {
    struct Row {
        ControllerButton button;
        float value;
        bool pressed;
        std::vector<std::string> lines;
    };
    // One handler takes the rows in turn, so their order matters: a direction is pressed before it
    // is released. The shoulder, letter and trigger rows follow the pressed flag, even at a value
    // of 0.05. The pad rows follow the value: 0.4 with pressed set and 0.2 without it both fire
    // nothing, being between the two limits.
    const Row rows[] = {
        {ControllerButton::A, 1, true, {"cdown 110 3", "down 110"}},
        {ControllerButton::A, 0, false, {"cup 110 3", "up 110"}},
        {ControllerButton::B, 1, true, {"cdown 111 3", "down 111"}},
        {ControllerButton::X, 1, true, {"cdown 123 3", "down 123"}},
        {ControllerButton::Y, 0, false, {"cup 124 3", "up 124"}},
        {ControllerButton::LEFT_SHOULDER, 1, true, {"cdown 113 3", "down 113"}},
        {ControllerButton::RIGHT_SHOULDER, 0, false, {"cup 116 3", "up 116"}},
        // An analogue trigger fires again at each change while held.
        {ControllerButton::LEFT_TRIGGER, 0.3f, true, {"cdown 114 3", "down 114"}},
        {ControllerButton::LEFT_TRIGGER, 0.6f, true, {"cdown 114 3", "down 114"}},
        {ControllerButton::RIGHT_TRIGGER, 0.05f, false, {"cup 117 3", "up 117"}},
        // The pad: all four directions press at a value of at least 0.5 and release at 0.
        {ControllerButton::DPAD_UP, 1, true, {"cdown 129 3", "down 129"}},
        {ControllerButton::DPAD_RIGHT, 0.5f, true, {"cdown 128 3", "down 128"}},
        {ControllerButton::DPAD_DOWN, 1, true, {"cdown 126 3", "down 126"}},
        {ControllerButton::DPAD_LEFT, 1, true, {"cdown 127 3", "down 127"}},
        {ControllerButton::DPAD_LEFT, 0, false, {"cup 127 3", "up 127"}},
        {ControllerButton::DPAD_UP, 0.4f, true, {}},
        {ControllerButton::DPAD_DOWN, 0.2f, false, {}},
        {ControllerButton::DPAD_UP, 0, false, {"cup 129 3", "up 129"}},
    };
    ControllerEvents events;
    VlxGameControllerHandler handler;
    for (const Row& row : rows) {
        // Player 3 must come back in the controller line; the key event that follows it carries no
        // player.
        handler.buttonChanged(row.button, row.value, row.pressed, 3);
        EXPECT_EQ(events.take(), row.lines) << int(row.button) << " " << row.value << " " << row.pressed;
    }
}

TEST(GameControllerHandlerTest, AxesSendYNegatedSoThatUpIsNegative) {
    ControllerEvents events;
    VlxGameControllerHandler handler;
    // The x axes keep their sign and the y axes change it: LEFT_Y at 1 is sent as axis 2 at -1,
    // and DPAD_Y at -1 as axis 12 at 1. The player passes through unchanged, -1 included.
    handler.axisChanged(ControllerAxisElement::LEFT_Y, 1, -1);
    handler.axisChanged(ControllerAxisElement::LEFT_X, -0.25f, -1);
    handler.axisChanged(ControllerAxisElement::RIGHT_X, 0.5f, 0);
    handler.axisChanged(ControllerAxisElement::RIGHT_Y, -1, 0);
    handler.axisChanged(ControllerAxisElement::DPAD_X, 1, 2);
    handler.axisChanged(ControllerAxisElement::DPAD_Y, -1, 2);
    EXPECT_THAT(events.take(), ElementsAre("axis 2 -1 -1", "axis 1 -0.25 -1", "axis 3 0.5 0", "axis 4 1 0",
                                           "axis 11 1 2", "axis 12 1 2"));
}

// Code that asks the shell for the handler must expect null before launch and again after
// willTerminate.
TEST_F(ShellTest, TheControllerHandlerLivesFromLaunchToTeardown) {
    makeShell();
    EXPECT_EQ(shell->getControllerHandler(), nullptr);
    launchActive();
    EXPECT_NE(shell->getControllerHandler(), nullptr);
    shell->willTerminate();
    EXPECT_EQ(shell->getControllerHandler(), nullptr);
}

class HeadlessInputTest : public ShellTest {
protected:
    // Script frames count from 0, so a run of 3 frames covers events in frames 0 to 2. The runner
    // lives just for this call, so whatever a test checks afterwards must have been recorded
    // outside it.
    void run(const std::string& script, int frames) {
        Options options;
        options.headless = true;
        options.frames = frames;
        options.screen = {64, 96};
        HeadlessRunner runner(options, hooks(), settings, parseEventScript(script));
        runner.run();
    }
};

TEST_F(HeadlessInputTest, ControllerButtonsLeaveTheKeyTableAlone) {
    ControllerEvents events;
    // Starts true and turns false for good once the app reports key 110 as down. It has to be
    // sampled inside the listeners, because after the run the button has been released and a wrong
    // entry in the table could be gone.
    bool downDuringPress = true;
    std::function<void()> check = [&] {
        if (app) downDuringPress = downDuringPress && !app->isKeyDown(KeyType(110));
    };
    links.push_back(lang::event::EventProcessor::getDefault()->doListen(
        App::EVENT_CONTROLLER_KEY_DOWN, [&](KeyType, int) { check(); }, true));
    links.push_back(lang::event::EventProcessor::getDefault()->doListen(
        App::EVENT_KEY_DOWN, [&](KeyType) { check(); }, true));
    // The axis value reaches the listeners as written, -1 staying -1, without the change of sign
    // that the handler makes. The release names no player and so arrives with player -1.
    run("{\"frame\":0,\"type\":\"controller\",\"button\":\"GAMEPAD_A\",\"value\":1,\"pressed\":true,"
        "\"player\":1}\n"
        "{\"frame\":1,\"type\":\"controller\",\"axis\":2,\"value\":-1}\n"
        "{\"frame\":2,\"type\":\"controller\",\"button\":\"GAMEPAD_A\",\"value\":0,\"pressed\":false}\n",
        3);
    EXPECT_TRUE(downDuringPress);
    EXPECT_THAT(events.take(),
                ElementsAre("cdown 110 1", "down 110", "axis 2 -1 -1", "cup 110 -1", "up 110"));
    // The App's hooks heard no key either.
    for (const std::string& line : journal)
        EXPECT_EQ(line.rfind("keyDown", 0), std::string::npos) << line;
}

TEST_F(HeadlessInputTest, TextAndAccelerometerEventsReachTheActiveInputAndTheFilter) {
    // Accepts every character, so an insertion that leaves no change was not turned down here. It
    // is declared before the input that gets its address, and so is destroyed after it.
    struct Recorder : pf::TextInputObserver {
        bool acceptCharacter(const std::string&, int) override { return true; }
        void textChanged(const std::string& text) override { changes.push_back(text); }
        std::vector<std::string> changes;
    } observer;
    pf::TextInput input;
    input.activate("", &observer);
    pf::Accelerometer accelerometer;
    accelerometer.start();
    // Landscape with the home button on the right: x is -v, y is u.
    run("{\"frame\":0,\"type\":\"text\",\"insert\":\"h\\u00e9\"}\n"
        "{\"frame\":0,\"type\":\"text\",\"paste\":\"llo\"}\n"
        "{\"frame\":1,\"type\":\"text\",\"backspace\":true}\n"
        "{\"frame\":1,\"type\":\"text\",\"insert\":\"\\ud800\"}\n"
        "{\"frame\":1,\"type\":\"orientation\",\"value\":3}\n"
        "{\"frame\":2,\"type\":\"accelerometer\",\"x\":0.5,\"y\":1,\"z\":-1}\n",
        3);
    EXPECT_THAT(observer.changes, ElementsAre("h\xc3\xa9", "h\xc3\xa9llo", "h\xc3\xa9ll"));
    // The orientation is set a frame before the sample, which the filter lets through at a fifth:
    // x is -1 * 0.2 = -0.2 and y is 0.5 * 0.2 = 0.1. z has its sign turned, from -1 to 0.2.
    const pf::Accelerometer::Acceleration a = accelerometer.getAcceleration();
    EXPECT_FLOAT_EQ(a.x, -0.2f);
    EXPECT_FLOAT_EQ(a.y, 0.1f);
    EXPECT_FLOAT_EQ(a.z, 0.2f);
    input.deactivate();
}

TEST(EventScriptInputTest, ReadsControllerTextAndAccelerometerEvents) {
    const auto events = parseEventScript(
        "{\"frame\":0,\"type\":\"controller\",\"button\":\"GAMEPAD_L2\",\"value\":0.5,\"pressed\":true}\n"
        "{\"frame\":0,\"type\":\"controller\",\"axis\":12,\"value\":1,\"player\":4}\n"
        "{\"frame\":1,\"type\":\"text\",\"paste\":\"abc\"}\n"
        "{\"frame\":1,\"type\":\"accelerometer\",\"x\":0,\"y\":-1,\"z\":0.5}\n");
    ASSERT_EQ(events.size(), 4u);
    // GAMEPAD_L2 gives the same key, 114, as the handler's LEFT_TRIGGER. Axis 0 tells a button
    // event from an axis event, as 0 is not among the axis numbers a script may use. A player left
    // out reads as -1.
    EXPECT_EQ(events[0].key, KeyType(114));
    EXPECT_EQ(events[0].axis, 0);
    EXPECT_TRUE(events[0].down);
    EXPECT_EQ(events[0].player, -1);
    EXPECT_EQ(events[1].axis, 12);
    EXPECT_EQ(events[1].player, 4);
    EXPECT_EQ(events[2].textAction, headless::ScriptEvent::PASTE);
    EXPECT_EQ(events[2].text, "abc");
    EXPECT_EQ(events[3].acceleration[1], -1);
}

TEST(EventScriptInputTest, RefusesBadInputEventsNamingTheLine) {
    // The line to parse and a part of the message it must cause. A text event without an action
    // and one with two get the same message.
    const std::pair<const char*, const char*> rows[] = {
        {"{\"frame\":0,\"type\":\"controller\",\"button\":\"SPACE\",\"value\":1,\"pressed\":true}",
         "unknown controller button \"SPACE\""},
        {"{\"frame\":0,\"type\":\"controller\",\"button\":\"GAMEPAD_A\",\"value\":1}",
         "\"pressed\" is missing"},
        {"{\"frame\":0,\"type\":\"controller\",\"button\":\"GAMEPAD_A\",\"value\":2,\"pressed\":true}",
         "button \"value\" must be from 0 to 1"},
        {"{\"frame\":0,\"type\":\"controller\",\"axis\":5,\"value\":0}",
         "\"axis\" must be 1, 2, 3, 4, 11 or 12"},
        {"{\"frame\":0,\"type\":\"controller\",\"axis\":1,\"value\":-1.5}",
         "axis \"value\" must be from -1 to 1"},
        {"{\"frame\":0,\"type\":\"controller\",\"axis\":1,\"value\":0,\"player\":-2}", "\"player\" must be"},
        {"{\"frame\":0,\"type\":\"controller\",\"axis\":1}", "\"value\" is missing"},
        {"{\"frame\":0,\"type\":\"text\"}", "a text event has one of"},
        {"{\"frame\":0,\"type\":\"text\",\"insert\":\"a\",\"paste\":\"b\"}", "a text event has one of"},
        {"{\"frame\":0,\"type\":\"text\",\"insert\":3}", "\"insert\" must be of type"},
        {"{\"frame\":0,\"type\":\"text\",\"backspace\":false}", "\"backspace\" must be true"},
        {"{\"frame\":0,\"type\":\"accelerometer\",\"x\":0,\"y\":0}", "\"z\" is missing"},
        {"{\"frame\":0,\"type\":\"accelerometer\",\"x\":0,\"y\":1e9,\"z\":0}", "acceleration out of range"},
    };
    for (auto [line, message] : rows) {
        try {
            parseEventScript(std::string("\n") + line);
            ADD_FAILURE() << line;
        } catch (const EventScriptError& e) {
            EXPECT_THAT(e.what(), ::testing::StartsWith("event script line 2: ")) << line;
            EXPECT_THAT(e.what(), ::testing::HasSubstr(message)) << line;
        }
    }
}

} // namespace
} // namespace framework::test
