/*
 * Plays scripted input through a real SdlRunner and checks what comes out as app events. Setup
 * attaches a virtual controller and subscribes to the controller events, which are written to a
 * journal as text. run() then starts the front end and, at each update event, performs the step
 * listed for that frame. Input set in one frame is picked up in a later one, so scripts spread
 * presses and releases over frames and leave spare frames at the end. The text test pushes SDL
 * events and watches a TextInput instead of the journal.
 */
#include "framework/sdl/SdlRunner.h"
#include "kestra/io/TempRoots.h"
#include "lang/event/EventProcessor.h"
#include "pf/TextInput.h"

#include <SDL.h>
#include <gmock/gmock.h>

#include <functional>
#include <map>

namespace framework::sdl {
namespace {

using ::testing::ElementsAre;

// Draws nothing and just presents, so what a test records comes from its script alone.
class IdleApp : public App {
public:
    explicit IdleApp(OSInterface* os) : App(os, "") {}
    void update(gr::Context* context, float) override { context->present(); }
};

// A virtual game controller on SDL's offscreen driver, attached before the shell starts, and a run of
// the SDL front end whose frames each do one step of a script.
class SdlInputTest : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        // The offscreen window never has the focus, without which SDL holds controller events back.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // With every standard axis and button present, the controller enum values can be used
        // directly as joystick indexes in button() and axis().
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "virtual pad";
        const int device = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(device, 0) << SDL_GetError();
        // SDL reports controller events only for joysticks it has a controller mapping for.
        ASSERT_TRUE(SDL_IsGameController(device));
        joystick = SDL_JoystickOpen(device);
        ASSERT_NE(joystick, nullptr) << SDL_GetError();
        // The instance id names this joystick for SDL's whole run, unlike the device index, which
        // shifts as devices come and go.
        instance = SDL_JoystickInstanceID(joystick);
        // This index is the last number of the journal lines, so a 2 there shows that the player
        // was passed through.
        SDL_JoystickSetPlayerIndex(joystick, 2);
        listen();
    }
    void TearDown() override {
        // The listeners refer to the fixture, so their links are dropped before the rest is taken
        // down.
        links.clear();
        detach();
        TempRoots::TearDown();
    }

    // Can be called twice: the pointer is cleared, and a null one returns at once. A script may
    // thus detach in mid-run and TearDown still call it. The handle is closed before the device
    // goes; index 0 holds because the virtual pad is the one joystick attached.
    void detach() {
        if (!joystick) return;
        SDL_JoystickClose(joystick);
        joystick = nullptr;
        SDL_JoystickDetachVirtual(0);
    }

    // Journal lines read "down 110 2" for name, key code and player, and "axis 2 -1 2" for axis,
    // value and player. %g prints whole values without decimals, which keeps the expected strings
    // short.
    void listen() {
        auto* events = lang::event::EventProcessor::getDefault();
        auto key = [this](const char* name) {
            return [this, name](KeyType k, int player) {
                journal.push_back(std::string(name) + " " + std::to_string(k) + " " + std::to_string(player));
            };
        };
        links.push_back(events->doListen(App::EVENT_CONTROLLER_KEY_DOWN, key("down"), true));
        links.push_back(events->doListen(App::EVENT_CONTROLLER_KEY_UP, key("up"), true));
        links.push_back(events->doListen(
            App::EVENT_CONTROLLER_AXIS_UPDATE,
            [this](App::ControllerAxis axis, float value, int player) {
                char line[64];
                std::snprintf(line, sizeof(line), "axis %d %g %d", int(axis), double(value), player);
                journal.emplace_back(line);
            },
            true));
    }

    // Runs frames, doing steps[n] at the start of frame n (counted from 1).
    void run(std::map<int, std::function<void()>> steps, int frames) {
        Options options;
        options.frames = frames;
        options.screen = {32, 48};
        GameHooks hooks;
        hooks.configure = [](Configuration& config, OSInterface*) { config.renderer = {gr::Context::GLES2}; };
        hooks.factory = [](OSInterface* os, gr::Context*) { return new IdleApp(os); };
        ShellSettings settings;
        settings.appDataRoot = appData;
        settings.cacheRoot = cache;
        settings.bundleRoot = bundle;
        settings.bundleIdentifier = "org.kestra.sdlinput";
        SdlRunner runner(options, hooks, settings);
        int frame = 0;
        links.push_back(lang::event::EventProcessor::getDefault()->doListen(
            App::EVENT_UPDATE,
            [&](float, gr::Context*) {
                // Counted before the step runs, so a step's effect on the controllers shows from
                // the next frame on.
                controllersWired.push_back(runner.getControllers()->getCount());
                // The counter is raised before the lookup, which makes the first frame 1. Frames
                // without a step just pass.
                if (auto step = steps.find(++frame); step != steps.end()) step->second();
            },
            true));
        runner.run();
        // The runner's host ends SDL, which takes the virtual controller with it.
        joystick = nullptr;
    }

    // SDL applies virtual values at its next joystick update, not at this call. A press and
    // release set in the same frame would therefore merge into no change.
    void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick, b, down); }
    void axis(SDL_GameControllerAxis a, int16_t value) { SDL_JoystickSetVirtualAxis(joystick, a, value); }

    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID instance = -1;
    // The controllers wired at each frame.
    std::vector<int> controllersWired;
    std::vector<std::string> journal;
    std::vector<lang::Ptr<lang::event::Link>> links;
};

TEST_F(SdlInputTest, AControllerAttachedBeforeStartIsWiredAndADetachedOneFiresNothing) {
    // The id still names the removed controller in step 10, after detach() has closed the handle.
    const SDL_JoystickID gone = instance;
    // A trigger rests at the bottom of the joystick's range.
    run({{1,
          [&] {
              button(SDL_CONTROLLER_BUTTON_A, true);
              axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
          }},
         {2, [&] { button(SDL_CONTROLLER_BUTTON_A, false); }},
         {3, [&] { button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true); }},
         {4, [&] { axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767); }},
         {5, [&] { axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768); }},
         {6, [&] { button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false); }},
         {7, [&] { axis(SDL_CONTROLLER_AXIS_LEFTY, -32768); }},
         {8, [&] { axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767); }},
         {9, [&] { detach(); }},
         {10,
          [&] {
              SDL_Event event{};
              event.type = SDL_CONTROLLERBUTTONDOWN;
              event.cbutton.which = gone;
              event.cbutton.button = SDL_CONTROLLER_BUTTON_B;
              event.cbutton.state = SDL_PRESSED;
              SDL_PushEvent(&event);
          }}},
        12);
    // Step 9 detaches after that frame's count was taken, so frame 9 still shows 1 and frame 10 is
    // the first with 0.
    EXPECT_THAT(controllersWired, ElementsAre(1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0));
    // On removal SDL recentres the sticks, whose controller has no player index by then; the pushed
    // button of the removed one fires nothing.
    EXPECT_THAT(journal, ElementsAre("down 110 2", "up 110 2", "down 113 2", "down 117 2", "up 117 2",
                                     "up 113 2", "axis 2 -1 2", "axis 3 1 2", "axis 2 0 -1", "axis 3 0 -1"));
}

TEST_F(SdlInputTest, ThePadFiresItsButtonsAndItsAxesInAllFourDirections) {
    run({{1,
          [&] {
              button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
              button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
          }},
         {2,
          [&] {
              button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
              button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
          }},
         {3,
          [&] {
              button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
              button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
          }}},
        5);
    // Each pad button fires a key and an axis. Up and down share axis 12 as -1 and 1, left and
    // right share axis 11, and a release sends 0. Step 2 lets go of the first pair before step 3
    // presses the opposite one, so the directions do not mix.
    EXPECT_THAT(journal, ElementsAre("down 129 2", "axis 12 -1 2", "down 127 2", "axis 11 -1 2", "up 129 2",
                                     "axis 12 0 2", "up 127 2", "axis 11 0 2", "down 126 2", "axis 12 1 2",
                                     "down 128 2", "axis 11 1 2"));
}

TEST_F(SdlInputTest, TypedTextBackspaceAndPasteReachTheActiveInput) {
    // Accepts every character, so a missing change comes from the front end or the input and not
    // from a refusal here.
    struct Recorder : pf::TextInputObserver {
        bool acceptCharacter(const std::string&, int) override { return true; }
        void textChanged(const std::string& text) override { changes.push_back(text); }
        std::vector<std::string> changes;
    } observer;
    pf::TextInput input;
    auto push = [](SDL_Event event) { SDL_PushEvent(&event); };
    auto typed = [](const char* text) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        // The event holds the text in a fixed array, so the copy is bounded by its size.
        SDL_strlcpy(event.text.text, text, sizeof(event.text.text));
        return event;
    };
    auto key = [](SDL_Keycode code, uint16_t mod) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = code;
        event.key.keysym.mod = mod;
        return event;
    };
    run({{1,
          [&] {
              // Activated inside the first frame, once the runner is up. The input and its
              // observer are declared outside the script and so outlive the run.
              input.activate("", &observer);
              push(typed("ab"));
              push(typed("\xff"));
              push(key(SDLK_BACKSPACE, 0));
              // The clipboard is filled at once, while the pushed events wait in the queue; it is
              // ready when the paste key is handled.
              SDL_SetClipboardText("xy");
              push(key(SDLK_v, KMOD_LCTRL));
              push(key(SDLK_v, 0));
          }}},
        3);
    // "ab" is typed, backspace leaves "a", and Ctrl+V appends "xy". The lone byte 0xFF, which is
    // not valid UTF-8, and the plain V key cause no change.
    EXPECT_THAT(observer.changes, ElementsAre("ab", "a", "axy"));
    input.deactivate();
}

} // namespace
} // namespace framework::sdl
