/*
 * Holds the state of the running application: pressed keys, current touches, the base path and the
 * exit request, along with the key name table and the event definitions. The App built last
 * becomes the global instance. Input is written through the touch methods and setKeyState and read
 * back through the queries, and activate wipes it. None of these methods takes a lock.
 */
#include "framework/App.h"

#include "framework/OSInterface.h"

#include <algorithm>
#include <cstdio>

namespace framework {

namespace {

// Set by the constructor and cleared by the destructor of the same object.
App* g_instance = nullptr;

// prefix followed by n, as in "F12".
std::string numbered(const char* prefix, int n) {
    char name[32];
    // The longest name made here, "GAMEPAD_16", fits easily; snprintf would cut a longer one
    // rather than overflow.
    std::snprintf(name, sizeof(name), "%s%d", prefix, n);
    return name;
}

// Names by key value; the letters, F keys, digits and numbered gamepad buttons are filled in.
const std::array<std::string, KEY_COUNT>& keyNames() {
    // Built once, on the first call. The index is the key value, and the blocks below follow each
    // other without gaps from 0 to 130, so a key inserted in the middle shifts every later block.
    // KEY_COUNT must be at least 131.
    static const std::array<std::string, KEY_COUNT> names = [] {
        std::array<std::string, KEY_COUNT> n;
        n[0] = "NONE";
        for (int i = 0; i < 26; ++i)
            n[1 + i] = std::string(1, static_cast<char>('A' + i));
        const char* afterLetters[] = {"PAGEDOWN", "PAGEUP",    "HOME",  "END",     "INSERT",
                                      "DELETE",   "RETURN",    "SHIFT", "CONTROL", "TAB",
                                      "SPACE",    "BACKSPACE", "PAUSE", "ESCAPE"};
        // The loop bounds here and below repeat the array lengths by hand, so a name added to a
        // list needs its bound and the following offsets changed too.
        for (int i = 0; i < 14; ++i)
            n[27 + i] = afterLetters[i];
        // F1 lands at 41 and F12 at 52, just before LEFT at 53.
        for (int i = 0; i < 12; ++i)
            n[41 + i] = numbered("F", i + 1);
        const char* arrowsAndButtons[] = {"LEFT", "RIGHT", "UP", "DOWN", "LBUTTON", "MBUTTON", "RBUTTON"};
        for (int i = 0; i < 7; ++i)
            n[53 + i] = arrowsAndButtons[i];
        for (int i = 0; i < 10; ++i)
            n[60 + i] = std::string(1, static_cast<char>('0' + i));
        const char* phoneKeys[] = {"MULTIPLY",     "ADD",         "SUBTRACT",  "DIVIDE",      "LEFTSOFT",
                                   "RIGHTSOFT",    "MIDDLE",      "ASTERISK",  "HASH",        "CLEAR",
                                   "EDIT",         "SEND",        "VOLUME_UP", "VOLUME_DOWN", "KEY_GAMING_A",
                                   "KEY_GAMING_B", "KEY_BACK",    "KEY_MENU",  "KEY_ALT",     "DASH",
                                   "KEY_ZOOM",     "FASTFORWARD", "REWIND",    "REPLAY"};
        for (int i = 0; i < 24; ++i)
            n[70 + i] = phoneKeys[i];
        // GAMEPAD_1 lands at 94 and GAMEPAD_16 at 109.
        for (int i = 0; i < 16; ++i)
            n[94 + i] = numbered("GAMEPAD_", i + 1);
        const char* gamepad[] = {"GAMEPAD_A",          "GAMEPAD_B",         "GAMEPAD_C",
                                 "GAMEPAD_L1",         "GAMEPAD_L2",        "GAMEPAD_MODE",
                                 "GAMEPAD_R1",         "GAMEPAD_R2",        "GAMEPAD_SELECT",
                                 "GAMEPAD_START",      "GAMEPAD_BACK",      "GAMEPAD_THUMBL",
                                 "GAMEPAD_THUMBR",     "GAMEPAD_X",         "GAMEPAD_Y",
                                 "GAMEPAD_Z",          "GAMEPAD_DPAD_DOWN", "GAMEPAD_DPAD_LEFT",
                                 "GAMEPAD_DPAD_RIGHT", "GAMEPAD_DPAD_UP",   "GAMEPAD_DPAD_CENTER"};
        for (int i = 0; i < 21; ++i)
            n[110 + i] = gamepad[i];
        return n;
    }();
    return names;
}

// Guards each indexing by a caller's key, in both the state array and the name table.
bool inTable(KeyType key) {
    return key >= 0 && key < KEY_COUNT;
}

} // namespace

// Registered in this order at load time, each with a fresh id.
using lang::event::newEventId;
const App::Event<void(bool)> App::EVENT_ACTIVATE(newEventId(), "App::EVENT_ACTIVATE");
const App::Event<void(bool)> App::EVENT_ACTIVATE_AUDIO(newEventId(), "App::EVENT_ACTIVATE_AUDIO");
const App::Event<void()> App::EVENT_RESOLUTION_CHANGED(newEventId(), "App::EVENT_RESOLUTION_CHANGED");
const App::Event<void(float, gr::Context*)> App::EVENT_UPDATE(newEventId(), "App::EVENT_UPDATE");
const App::Event<void(const DropFiles&)> App::EVENT_DROPFILES(newEventId(), "App::EVENT_DROPFILES");
const App::Event<void(const std::string&, const std::string&)>
    App::EVENT_LOAD_FROM_URL(newEventId(), "App::EVENT_LOAD_FROM_URL");
const App::Event<void(int, int)> App::EVENT_MOUSE_MOVE(newEventId(), "App::EVENT_MOUSE_MOVE");
const App::Event<void(int)> App::EVENT_MOUSE_WHEEL(newEventId(), "App::EVENT_MOUSE_WHEEL");
const App::Event<void(const TouchEvent&)> App::EVENT_TOUCH_BEGAN(newEventId(), "App::EVENT_TOUCH_BEGAN");
const App::Event<void(const TouchEvent&)> App::EVENT_TOUCH_MOVED(newEventId(), "App::EVENT_TOUCH_MOVED");
const App::Event<void(const TouchEvent&)> App::EVENT_TOUCH_ENDED(newEventId(), "App::EVENT_TOUCH_ENDED");
const App::Event<void(KeyType)> App::EVENT_KEY_DOWN(newEventId(), "App::EVENT_KEY_DOWN");
const App::Event<void(KeyType)> App::EVENT_KEY_UP(newEventId(), "App::EVENT_KEY_UP");
const App::Event<void(KeyType, int)> App::EVENT_CONTROLLER_KEY_DOWN(newEventId(),
                                                                    "App::EVENT_CONTROLLER_KEY_DOWN");
const App::Event<void(KeyType, int)> App::EVENT_CONTROLLER_KEY_UP(newEventId(),
                                                                  "App::EVENT_CONTROLLER_KEY_UP");
const App::Event<void(App::ControllerAxis, float, int)>
    App::EVENT_CONTROLLER_AXIS_UPDATE(newEventId(), "App::EVENT_CONTROLLER_AXIS_UPDATE");
const App::Event<void(float, float, float, int)>
    App::EVENT_CONTROLLER_ACCELEROMETER_UPDATE(newEventId(), "App::EVENT_CONTROLLER_ACCELEROMETER_UPDATE");
const App::Event<void(int, int)> App::EVENT_HOVER_BEGAN(newEventId(), "App::EVENT_HOVER_BEGAN");
const App::Event<void(int, int)> App::EVENT_HOVER_MOVED(newEventId(), "App::EVENT_HOVER_MOVED");
const App::Event<void(int, int)> App::EVENT_HOVER_ENDED(newEventId(), "App::EVENT_HOVER_ENDED");

App::App(OSInterface* os, const std::string& basePath) : m_os(os), m_basePath(basePath) {
    // A second App takes over from the first without destroying it.
    g_instance = this;
}

App::~App() {
    // An older App that goes after a newer one was built must not clear the newer one's pointer.
    if (g_instance == this) g_instance = nullptr;
}

void App::onTouchBegan(const TouchEvent& touch) {
    m_touches.push_back(touch);
}

void App::onTouchMoved(const TouchEvent& touch) {
    // A move whose id is not in the list is ignored, for instance when activate cleared the list
    // while the finger was down.
    auto it = std::find_if(m_touches.begin(), m_touches.end(),
                           [&](const TouchEvent& t) { return t.id == touch.id; });
    if (it != m_touches.end()) *it = touch;
}

void App::onTouchEnded(const TouchEvent& touch) {
    // Removes every entry with this id, so a touch that was reported as begun twice leaves nothing
    // behind.
    std::erase_if(m_touches, [&](const TouchEvent& t) { return t.id == touch.id; });
}

void App::resetTouches() {
    m_touches.clear();
}

// The flag does not matter: input is cleared on gaining and on losing activity alike. A key
// released while the app was inactive would otherwise stay down.
void App::activate(bool) {
    m_keys.fill(0);
    resetTouches();
}

App* App::getInstance() {
    return g_instance;
}

bool App::hasInstance() {
    return g_instance != nullptr;
}

// The instance must have been created with new. Without one this does nothing, as deleting null is
// allowed.
void App::deleteInstance() {
    App* app = g_instance;
    delete app;
    g_instance = nullptr;
}

void App::setBasePath(const std::string& basePath) {
    m_basePath = PathName(basePath);
}

// Built in two steps: the base path is combined with the system's root, then the name with the
// result. Without an OS interface the root is an empty string.
std::string App::getResourcePath(const std::string& name) const {
    const std::string root = m_os ? m_os->getRootPath() : std::string();
    const PathName base(root, m_basePath.path());
    return PathName(base.path(), name).path();
}

// A key outside the table counts as up, matching setKeyState, which ignores it.
bool App::isKeyDown(KeyType key) const {
    return inTable(key) && m_keys[key] != 0;
}

void App::setKeyState(KeyType key, bool down) {
    if (inTable(key)) m_keys[key] = down ? 1 : 0;
}

// The pointer leads into the static name table, so callers must not free it. A key outside the
// table gives an empty string, not null.
const char* App::getKeyName(KeyType key) {
    return inTable(key) ? keyNames()[key].c_str() : "";
}

// The reverse of getKeyName: the position of the match is the key value, so "F12" gives 52. The
// comparison is exact, so "f12" gives KEY_NONE, like any unknown name.
KeyType App::findKey(const std::string& name) {
    const auto& names = keyNames();
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? KEY_NONE : static_cast<KeyType>(it - names.begin());
}

// Only records the request and stops nothing itself; after several calls the last code counts.
void App::exit(int code) {
    m_exitRequested = true;
    m_exitCode = code;
}

} // namespace framework
