/*
 * Builds the host and the shell, then feeds SDL events to the shell, its view controller, the text
 * field, the game controllers and the motion manager. run() launches the shell, makes it active
 * and loops: it waits for events until the next tick is due, empties the queue and lets the shell
 * update once. handle() takes one event at a time and keeps the state that the loop and later
 * events depend on, namely m_quit, m_active and m_mouseDown. The loop ends when m_quit is set or
 * the App asks to exit; the shell is then told that it will terminate.
 */
#include "framework/sdl/SdlRunner.h"

#include "framework/GLView.h"
#include "framework/GLViewController.h"
#include "pf/AlertBox.h"
#include "pf/sdl/MotionManager.h"
#include "pf/sdl/TextField.h"

#include <SDL.h>

#include <algorithm>
#include <limits>

namespace framework::sdl {

namespace {

// The id the left mouse button touches with; SDL finger ids are small numbers.
constexpr uint64_t MOUSE_TOUCH_ID = std::numeric_limits<uint64_t>::max();

struct KeyMapping {
    SDL_Keycode code;
    KeyType key;
};

// Letters, digits and function keys are absent because toKey() maps them as ranges. Several SDL
// codes may share one key, as the left and right Shift do.
const KeyMapping KEYS[] = {
    {SDLK_PAGEDOWN, KEY_PAGEDOWN},
    {SDLK_PAGEUP, KEY_PAGEUP},
    {SDLK_HOME, KEY_HOME},
    {SDLK_END, KEY_END},
    {SDLK_INSERT, KEY_INSERT},
    {SDLK_DELETE, KEY_DELETE},
    {SDLK_RETURN, KEY_RETURN},
    {SDLK_KP_ENTER, KEY_RETURN},
    {SDLK_LSHIFT, KEY_SHIFT},
    {SDLK_RSHIFT, KEY_SHIFT},
    {SDLK_LCTRL, KEY_CONTROL},
    {SDLK_RCTRL, KEY_CONTROL},
    {SDLK_TAB, KEY_TAB},
    {SDLK_SPACE, KEY_SPACE},
    {SDLK_BACKSPACE, KEY_BACKSPACE},
    {SDLK_PAUSE, KEY_PAUSE},
    {SDLK_ESCAPE, KEY_ESCAPE},
    {SDLK_LEFT, KEY_LEFT},
    {SDLK_RIGHT, KEY_RIGHT},
    {SDLK_UP, KEY_UP},
    {SDLK_DOWN, KEY_DOWN},
    {SDLK_KP_MULTIPLY, KeyType(70)},
    {SDLK_KP_PLUS, KeyType(71)},
    {SDLK_KP_MINUS, KeyType(72)},
    {SDLK_KP_DIVIDE, KeyType(73)},
    {SDLK_VOLUMEUP, KeyType(82)},
    {SDLK_VOLUMEDOWN, KeyType(83)},
    {SDLK_AC_BACK, KeyType(86)},
    {SDLK_MENU, KeyType(87)},
    {SDLK_LALT, KeyType(88)},
    {SDLK_RALT, KeyType(88)},
    {SDLK_MINUS, KeyType(89)},
};

} // namespace

// The ranges work because SDL's codes for a-z, 0-9 and F1-F12 run without gaps; the KEY_ constants
// must do so too. Example: SDLK_c is SDLK_a + 2 and becomes KEY_A + 2. An unmatched code gives
// KEY_NONE, which handle() does not pass on.
KeyType SdlRunner::toKey(int32_t keycode) {
    if (keycode >= SDLK_a && keycode <= SDLK_z) return KeyType(KEY_A + (keycode - SDLK_a));
    if (keycode >= SDLK_0 && keycode <= SDLK_9) return KeyType(KEY_0 + (keycode - SDLK_0));
    if (keycode >= SDLK_F1 && keycode <= SDLK_F12) return KeyType(KEY_F1 + (keycode - SDLK_F1));
    for (const KeyMapping& mapping : KEYS)
        if (mapping.code == keycode) return mapping.key;
    return KEY_NONE;
}

SdlRunner::SdlRunner(const Options& options, GameHooks hooks, ShellSettings settings) : m_options(options) {
    // The host comes first because it starts SDL and the shell is built on it. The title is read
    // here, before settings is moved from on the next line.
    m_host = std::make_unique<SdlHost>(options.screen, options.scale, options.idiom, settings.displayName);
    m_shell = std::make_unique<Shell>(*m_host, std::move(hooks), std::move(settings));
}

// The accelerometer asks the shell for the orientation only while the runner lives.
SdlRunner::~SdlRunner() {
    // The source set in run() captures this, so leaving it in place would let a later call reach a
    // destroyed runner.
    pf::sdl::MotionManager::setStatusBarOrientationSource(nullptr);
}

void SdlRunner::handle(const SDL_Event& event) {
    GLViewController* controller = m_shell->getViewController();
    const uint32_t window = m_host->getWindowId();
    switch (event.type) {
    case SDL_QUIT:
        m_quit = true;
        break;
    case SDL_WINDOWEVENT:
        if (event.window.windowID != window) break;
        // m_active lets only changes through, so the two calls to the shell alternate. run() sets
        // it at launch, which keeps the first focus report from activating the shell a second
        // time.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && !m_active) {
            m_active = true;
            m_shell->didBecomeActive();
        } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST && m_active) {
            m_active = false;
            m_shell->willResignActive();
        } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && m_shell->getView()) {
            m_shell->getView()->layoutSubviews();
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // SDL_TOUCH_MOUSEID marks mouse events that SDL made from touches. The same touch also
        // comes as a finger event, so taking both would count it twice.
        if (!controller || event.button.button != SDL_BUTTON_LEFT || event.button.which == SDL_TOUCH_MOUSEID)
            break;
        const std::vector<ViewTouch> touches{{static_cast<float>(event.button.x),
                                              static_cast<float>(event.button.y), MOUSE_TOUCH_ID,
                                              event.button.windowID == window}};
        m_mouseDown = event.type == SDL_MOUSEBUTTONDOWN;
        if (m_mouseDown)
            controller->touchesBegan(touches);
        else
            controller->touchesEnded(touches);
        break;
    }
    case SDL_MOUSEMOTION:
        // Without the button held, a moving mouse is no touch, as no touchesBegan() has gone out
        // for it.
        if (!controller || !m_mouseDown || event.motion.which == SDL_TOUCH_MOUSEID) break;
        controller->touchesMoved({{static_cast<float>(event.motion.x), static_cast<float>(event.motion.y),
                                   MOUSE_TOUCH_ID, event.motion.windowID == window}});
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        if (!controller) break;
        // Finger positions are fractions of the window.
        const PixelSize points = m_host->getWindowSize();
        // SDL gives window id 0 when it knows no window for the finger; such a touch counts as
        // inside the view.
        const bool inView = event.tfinger.windowID == 0 || event.tfinger.windowID == window;
        // An x of 0.5 in a window 320 points wide becomes 160, the same unit in which the mouse
        // events arrive.
        const std::vector<ViewTouch> touches{{event.tfinger.x * static_cast<float>(points.width),
                                              event.tfinger.y * static_cast<float>(points.height),
                                              static_cast<uint64_t>(event.tfinger.fingerId), inView}};
        if (event.type == SDL_FINGERDOWN)
            controller->touchesBegan(touches);
        else if (event.type == SDL_FINGERMOTION)
            controller->touchesMoved(touches);
        else
            controller->touchesEnded(touches);
        break;
    }
    case SDL_TEXTINPUT:
        pf::sdl::TextField::insertText(event.text.text);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Editing runs before the repeat check, so holding Backspace goes on deleting, while the
        // shell hears only the first press and the release. The result is not used: a key that
        // edited text still reaches the shell.
        editText(event);
        if (event.key.repeat) break;
        if (KeyType key = toKey(event.key.keysym.sym); key != KEY_NONE)
            m_shell->keyChanged(key, event.type == SDL_KEYDOWN);
        break;
    default:
        // m_controllers is null until run() creates it. An event it does not cover goes on to the
        // motion manager.
        if (m_controllers && m_controllers->handle(event)) break;
        pf::sdl::MotionManager::handle(event);
        break;
    }
}

// Handles the keys that edit without producing text; typed characters arrive separately as
// SDL_TEXTINPUT. Returns false for a key release, a hidden keyboard or any other key.
bool SdlRunner::editText(const SDL_Event& event) {
    if (event.type != SDL_KEYDOWN || !pf::sdl::TextField::isKeyboardShown()) return false;
    if (event.key.keysym.sym == SDLK_BACKSPACE) return pf::sdl::TextField::deleteBackward();
    // The repeat check makes a held Ctrl+V paste once.
    if (event.key.keysym.sym == SDLK_v && (event.key.keysym.mod & KMOD_CTRL) && !event.key.repeat)
        return pf::sdl::TextField::paste();
    return false;
}

int SdlRunner::run() {
    m_shell->didFinishLaunching();
    m_controllers = std::make_unique<SdlGameControllers>(*m_shell);
    // SDL starts with text input on; the keyboard belongs to an active text input only.
    if (!pf::sdl::TextField::isKeyboardShown()) SDL_StopTextInput();
    pf::sdl::MotionManager::setStatusBarOrientationSource(
        [this] { return m_shell->getStatusBarOrientation(); });
    if (m_options.orientation) m_shell->orientationChanged(*m_options.orientation);
    if (!m_options.openURL.empty()) m_shell->openURL(m_options.openURL);
    // A launched application is active until its window loses the focus.
    m_active = true;
    m_shell->didBecomeActive();

    int exitCode = 0;
    // With zero frames the shell is still launched, activated and terminated, but it never ticks.
    if (m_options.frames && *m_options.frames == 0) m_quit = true;
    // The first tick is due at once.
    int64_t deadline = m_host->nowMicros();
    while (!m_quit) {
        SDL_Event event;
        // With the display link running, the wait ends at the next tick. Without it no tick is
        // due, so the loop sleeps until an event comes.
        if (m_host->isDisplayLinkRunning()) {
            // A deadline already passed gives 0, which makes SDL only look at the queue.
            // Milliseconds round down, so 16666 microseconds wait 16 ms; the loop then goes round
            // without sleeping until the rest has passed.
            const int64_t wait = std::max<int64_t>(0, deadline - m_host->nowMicros());
            if (SDL_WaitEventTimeout(&event, static_cast<int>(wait / 1000))) handle(event);
        } else if (SDL_WaitEvent(&event)) {
            handle(event);
        }
        while (!m_quit && SDL_PollEvent(&event))
            handle(event);
        // The events just handled may have quit or stopped the display link, so both are asked
        // again before a tick.
        if (m_quit || !m_host->isDisplayLinkRunning()) continue;
        const int64_t now = m_host->nowMicros();
        if (now < deadline) continue;
        m_shell->updateCallback();
        // Message boxes block, so alerts wait for the gap between ticks.
        pf::AlertBox::showPending();
        ++m_frames;
        // Counting from the old deadline keeps small delays from adding up: deadline 100000,
        // period 16666 and now 101000 give 116666. After a long stall, say now 200000, the later
        // time wins, so the missed ticks are dropped and not run in a burst. As now was read
        // before the update, the update's own time counts towards the period.
        deadline = std::max(deadline + m_host->getTickPeriod(), now);
        App* app = App::getInstance();
        if (app && app->isExitRequested()) {
            exitCode = app->getExitCode();
            break;
        }
        // Going through the queue ends the loop the same way as a quit by the user: events queued
        // earlier are still handled, and m_quit is set before another tick can run.
        if (m_options.frames && m_frames >= *m_options.frames) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    }
    m_shell->willTerminate();
    // Closes the controllers while the shell and SDL, which they depend on, still exist.
    m_controllers.reset();
    return exitCode;
}

} // namespace framework::sdl
