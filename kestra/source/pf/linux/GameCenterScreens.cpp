/*
 * Shows one screen at a time, by one of two routes chosen in present. With a desktop, a modal
 * message box runs from the event queue and the closed callback follows once the box is gone.
 * Without one, the screen is stored until closeOpen supplies the leaderboard and time scope to
 * hand back. Both routes end in finish, which frees the slot for the next screen. The remembered
 * leaderboard and time scope stand apart from this cycle and change only through remember.
 */
#include "lang/event/EventProcessor.h"
#include "pf/linux/GameCenterProvider.h"

#include <SDL.h>

#include <cstring>

namespace pf::linux {

namespace {

// Main thread only, like the screens themselves.
struct ScreenState {
    std::optional<std::string> leaderboard;
    int timeScope = 2;
    bool open = false;
    // Set only while a screen waits for closeOpen.
    std::optional<GameCenterScreen> waiting;
    GameCenterScreens::Closed closed;
};

ScreenState& state() {
    static ScreenState s;
    return s;
}

// A desktop window is there when SDL's video runs on a driver that can show a message box.
bool hasDesktop() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    // These two drivers draw to no display, so screens under them take the waiting route.
    return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

void finish(const std::optional<std::string>& leaderboard, int timeScope) {
    ScreenState& s = state();
    // The callback is moved out and the state cleared before the call, so the callback may present
    // another screen. Clearing afterwards would wipe that new screen's state.
    GameCenterScreens::Closed closed = std::move(s.closed);
    s.open = false;
    s.waiting.reset();
    s.closed = nullptr;
    if (closed) closed(leaderboard, timeScope);
}

void showMessageBox(const GameCenterScreen& screen) {
    std::string text;
    for (const auto& line : screen.lines)
        text += line + "\n";
    const SDL_MessageBoxButtonData button = {
        SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Done"};
    const SDL_MessageBoxData data = {SDL_MESSAGEBOX_INFORMATION,
                                     SDL_GL_GetCurrentWindow(),
                                     screen.viewState == 0 ? "Leaderboards" : "Achievements",
                                     text.c_str(),
                                     1,
                                     &button,
                                     nullptr};
    int pressed = 0;
    SDL_ShowMessageBox(&data, &pressed);
}

} // namespace

bool GameCenterScreens::present(const GameCenterScreen& screen, Closed closed) {
    ScreenState& s = state();
    // The refused request's callback is dropped without being called.
    if (s.open) return false;
    s.open = true;
    s.closed = std::move(closed);
    if (!hasDesktop()) {
        s.waiting = screen;
        return true;
    }
    // The box is modal: run from the queue, it blocks between two ticks rather than inside a request.
    lang::event::EventProcessor::getDefault()->enqueue(
        0,
        [screen] {
            // Works on a copy, as the caller's screen may be gone when the queue runs this.
            showMessageBox(screen);
            finish(screen.leaderboard, screen.timeScope);
        },
        0);
    return true;
}

bool GameCenterScreens::isOpen() {
    return state().open;
}

const GameCenterScreen* GameCenterScreens::getOpen() {
    const ScreenState& s = state();
    return s.waiting ? &*s.waiting : nullptr;
}

bool GameCenterScreens::closeOpen(const std::optional<std::string>& leaderboard, int timeScope) {
    // A message box never sets waiting, so this answers false for it even while isOpen is true.
    if (!state().waiting) return false;
    finish(leaderboard, timeScope);
    return true;
}

std::optional<std::string> GameCenterScreens::rememberedLeaderboard() {
    return state().leaderboard;
}

int GameCenterScreens::rememberedTimeScope() {
    return state().timeScope;
}

void GameCenterScreens::remember(const std::optional<std::string>& leaderboard, int timeScope) {
    state().leaderboard = leaderboard;
    state().timeScope = timeScope;
}

} // namespace pf::linux
