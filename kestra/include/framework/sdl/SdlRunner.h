#pragma once

#include "framework/Options.h"
#include "framework/Shell.h"
#include "framework/sdl/SdlGameControllers.h"
#include "framework/sdl/SdlHost.h"

#include <memory>

union SDL_Event;

namespace framework::sdl {

// The SDL front end's main loop: window focus is become and resign active, SDL_QUIT terminates,
// fingers and the left mouse button are touches, keys reach the App as key events.
class SdlRunner {
public:
    SdlRunner(const Options& options, GameHooks hooks, ShellSettings settings);
    ~SdlRunner();
    // Runs until SDL_QUIT (pushed after --frames frames) or the App asks to exit; the exit code.
    int run();

    Shell& getShell() { return *m_shell; }
    int64_t getFramesRun() const { return m_frames; }
    // The controllers while run() runs, else null.
    SdlGameControllers* getControllers() const { return m_controllers.get(); }

    // The App's key for an SDL key code; KEY_NONE for keys it has none for.
    static KeyType toKey(int32_t keycode);

private:
    void handle(const SDL_Event& event);
    // Backspace and Ctrl+V edit the active text input; true when the key did.
    static bool editText(const SDL_Event& event);

    Options m_options;
    std::unique_ptr<SdlHost> m_host;
    std::unique_ptr<Shell> m_shell;
    std::unique_ptr<SdlGameControllers> m_controllers;
    bool m_active = false;
    bool m_quit = false;
    bool m_mouseDown = false;
    int64_t m_frames = 0;
};

} // namespace framework::sdl
