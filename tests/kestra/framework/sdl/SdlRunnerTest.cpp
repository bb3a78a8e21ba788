/*
 * Runs the SDL front end for a few frames and checks its lifecycle, its drawing and its
 * translation of window events. The hooks supply a CountingApp that writes activation and deletion
 * into the fixture's journal. The app is deleted before run() returns, so tests copy values out of
 * it when the deactivation event arrives. Window input is queued from inside the first frame and
 * handled by the loop afterwards. The key table is checked on its own, without a runner.
 */
#include "framework/sdl/SdlRunner.h"
#include "framework/App.h"
#include "gr/gles2/GL_Dispatch.h"
#include "kestra/io/TempRoots.h"
#include "lang/event/EventProcessor.h"

#include <SDL.h>
#include <gmock/gmock.h>

namespace framework::sdl {
namespace {

using ::testing::ElementsAre;

class CountingApp : public App {
public:
    // Keeps a reference to the journal, which must outlive the app because the destructor still
    // writes to it.
    CountingApp(OSInterface* os, std::vector<std::string>& journal) : App(os, ""), m_journal(journal) {}
    ~CountingApp() override { m_journal.push_back("deleted"); }
    void update(gr::Context* context, float) override {
        ++updates;
        // Full green with full alpha reads the same whether red or blue comes first in the packed
        // colour.
        context->clear(0xff00ff00, true, false, false);
        if (updates == 1) {
            // Read back what the first frame drew, before the swap shows it.
            uint8_t rgba[4] = {};
            gr::gles2::gl().ReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            // Byte 1 of an RGBA pixel is green, so the clear above gives 255.
            green = rgba[1];
        }
        context->present();
    }
    void activate(bool active) override {
        m_journal.push_back(active ? "activate 1" : "activate 0");
        App::activate(active);
    }
    int updates = 0;
    // -1 means that no pixel was read, which differs from a read that found no green.
    int green = -1;

private:
    std::vector<std::string>& m_journal;
};

class SdlRunnerTest : public TempRoots {
protected:
    GameHooks hooks() {
        GameHooks h;
        h.configure = [](Configuration& config, OSInterface*) {
            config.renderer = {gr::Context::GLES2};
            config.bits = 32;
        };
        // The fixture keeps a plain pointer for looking into the app while it runs. It does not
        // own the app and must not be followed once run() has returned.
        h.factory = [this](OSInterface* os, gr::Context*) {
            app = new CountingApp(os, journal);
            return app;
        };
        return h;
    }
    ShellSettings settings() const {
        ShellSettings s;
        s.appDataRoot = appData;
        s.cacheRoot = cache;
        s.bundleRoot = bundle;
        s.bundleIdentifier = "org.kestra.sdltest";
        return s;
    }
    CountingApp* app = nullptr;
    std::vector<std::string> journal;
};

TEST_F(SdlRunnerTest, RunsFramesOffscreenAndQuitsOnSdlQuit) {
    Options options;
    options.frames = 3;
    options.screen = {32, 48};
    SdlRunner runner(options, hooks(), settings());
    // Stays -1 if the app is never deactivated, so the check for 3 also proves that the event
    // came.
    int updatesAtQuit = -1;
    auto link = lang::event::EventProcessor::getDefault()->doListen(
        App::EVENT_ACTIVATE,
        [&](bool active) {
            // The start also fires this event, with true; the count is wanted at the end, while
            // the app still exists.
            if (!active) updatesAtQuit = app->updates;
        },
        true);
    EXPECT_EQ(runner.run(), 0);
    EXPECT_EQ(runner.getFramesRun(), 3);
    EXPECT_EQ(updatesAtQuit, 3);
    // Deactivation has to come before deletion, and each happens exactly once.
    EXPECT_THAT(journal, ElementsAre("activate 1", "activate 0", "deleted"));
    EXPECT_TRUE(runner.getShell().isTerminated());
}

TEST_F(SdlRunnerTest, DrawsIntoTheWindow) {
    Options options;
    // One frame is enough, since the app reads its pixel back during the first update.
    options.frames = 1;
    options.screen = {32, 48};
    SdlRunner runner(options, hooks(), settings());
    int green = -1;
    auto link = lang::event::EventProcessor::getDefault()->doListen(
        App::EVENT_ACTIVATE,
        [&](bool active) {
            // Copied here because the app is gone by the time run() returns.
            if (!active) green = app->green;
        },
        true);
    EXPECT_EQ(runner.run(), 0);
    EXPECT_EQ(green, 255);
}

// Pushes events as the window system would, from inside the first frame.
void pushWindowEvents(uint32_t window) {
    // SDL_PushEvent copies the event into the queue, so the same structure can be changed and
    // pushed again below.
    auto push = [](SDL_Event event) { SDL_PushEvent(&event); };
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    push(e);
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    push(e);
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.windowID = window;
    button.button.button = SDL_BUTTON_LEFT;
    button.button.x = 4;
    button.button.y = 5;
    push(button);
    button.type = SDL_MOUSEBUTTONUP;
    push(button);
    button.type = SDL_MOUSEBUTTONDOWN;
    // The right button is pressed at the same place and must leave no touch; the expected journal
    // has no entry for it.
    button.button.button = SDL_BUTTON_RIGHT;
    push(button);
    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.windowID = window;
    finger.tfinger.fingerId = 7;
    // SDL gives finger positions as fractions of the window: in a window of 32 by 48, 0.5 and 0.25
    // become 16 and 12.
    finger.tfinger.x = 0.5f;
    finger.tfinger.y = 0.25f;
    push(finger);
    finger.type = SDL_FINGERUP;
    push(finger);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = window;
    key.key.keysym.sym = SDLK_SPACE;
    push(key);
    // A held key's repeat must not count as a second press, so just one "down SPACE" is expected.
    key.key.repeat = 1;
    push(key);
    key.type = SDL_KEYUP;
    key.key.repeat = 0;
    push(key);
}

TEST_F(SdlRunnerTest, WindowEventsBecomeLifecycleTouchesAndKeys) {
    Options options;
    // The first frame queues the events; the further frames give the loop time to handle them
    // before the run ends.
    options.frames = 3;
    options.screen = {32, 48};
    SdlRunner runner(options, hooks(), settings());
    auto* events = lang::event::EventProcessor::getDefault();
    bool pushed = false;
    std::vector<lang::Ptr<lang::event::Link>> links;
    links.push_back(events->doListen(
        App::EVENT_UPDATE,
        [&](float, gr::Context*) {
            // The update event fires in every frame, but the events are to be queued once.
            if (pushed) return;
            pushed = true;
            // The runner's GL context is current during an update, which leads to its window
            // without asking the runner for it.
            pushWindowEvents(SDL_GetWindowID(SDL_GL_GetCurrentWindow()));
        },
        true));
    // Builds a handler for one event name. The inner function holds the name by value, since it is
    // called long after this one has returned.
    auto touch = [&](const char* name) {
        return [this, name](const TouchEvent& t) {
            journal.push_back(std::string(name) + " " + std::to_string(t.x) + "," + std::to_string(t.y));
        };
    };
    links.push_back(events->doListen(App::EVENT_TOUCH_BEGAN, touch("began"), true));
    links.push_back(events->doListen(App::EVENT_TOUCH_ENDED, touch("ended"), true));
    links.push_back(events->doListen(
        App::EVENT_KEY_DOWN,
        [this](KeyType k) { journal.push_back(std::string("down ") + App::getKeyName(k)); }, true));
    links.push_back(events->doListen(
        App::EVENT_KEY_UP, [this](KeyType k) { journal.push_back(std::string("up ") + App::getKeyName(k)); },
        true));
    EXPECT_EQ(runner.run(), 0);
    // The pair "activate 0", "activate 1" after the start comes from losing and regaining focus;
    // the last "activate 0" belongs to the shutdown.
    EXPECT_THAT(journal,
                ElementsAre("activate 1", "activate 0", "activate 1", "began 4,5", "ended 4,5", "began 16,12",
                            "ended 16,12", "down SPACE", "up SPACE", "activate 0", "deleted"));
}

TEST(SdlKeysTest, KeyCodesMapToAppKeys) {
    // Left shift and right control map to keys without a side. F13 and caps lock have no
    // counterpart and give KEY_NONE.
    const std::pair<SDL_Keycode, KeyType> rows[] = {
        {SDLK_a, KEY_A},           {SDLK_z, KEY_Z},           {SDLK_0, KEY_0},
        {SDLK_9, KEY_9},           {SDLK_F1, KEY_F1},         {SDLK_F12, KEY_F12},
        {SDLK_SPACE, KEY_SPACE},   {SDLK_ESCAPE, KEY_ESCAPE}, {SDLK_LSHIFT, KEY_SHIFT},
        {SDLK_RCTRL, KEY_CONTROL}, {SDLK_LEFT, KEY_LEFT},     {SDLK_KP_PLUS, KeyType(71)},
        {SDLK_F13, KEY_NONE},      {SDLK_CAPSLOCK, KEY_NONE},
    };
    for (auto [code, key] : rows)
        EXPECT_EQ(SdlRunner::toKey(code), key) << SDL_GetKeyName(code);
}

} // namespace
} // namespace framework::sdl
