#pragma once

#include "io/PathName.h"
#include "lang/event/Event.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gr {
class Context;
}

namespace framework {

class OSInterface;

// Keys and buttons; getKeyName gives the name of each value.
enum KeyType : int32_t {
    KEY_NONE = 0,
    KEY_A = 1,
    KEY_Z = 26,
    KEY_PAGEDOWN = 27,
    KEY_PAGEUP,
    KEY_HOME,
    KEY_END,
    KEY_INSERT,
    KEY_DELETE,
    KEY_RETURN,
    KEY_SHIFT,
    KEY_CONTROL,
    KEY_TAB,
    KEY_SPACE,
    KEY_BACKSPACE,
    KEY_PAUSE,
    KEY_ESCAPE,
    KEY_F1 = 41,
    KEY_F12 = 52,
    KEY_LEFT = 53,
    KEY_RIGHT,
    KEY_UP,
    KEY_DOWN,
    KEY_LBUTTON = 57,
    KEY_MBUTTON,
    KEY_RBUTTON,
    KEY_0 = 60,
    KEY_9 = 69,
    KEY_GAMEPAD_A = 110,
    KEY_GAMEPAD_DPAD_CENTER = 130,
    KEY_COUNT = 131
};

// One touch in pixels of the GL view; the id stays the same from the touch's beginning to its end.
struct TouchEvent {
    int32_t x = 0;
    int32_t y = 0;
    uint64_t id = 0;
};

// Files dropped on the window; nothing on this platform produces them.
struct DropFiles {
    std::vector<std::string> paths;
};

// The application object the shell drives; the game derives from it. At most one exists at a time.
class App {
public:
    enum ControllerAxis : int32_t {
        AXIS_LEFT_X = 1,
        AXIS_LEFT_Y = 2,
        AXIS_RIGHT_X = 3,
        AXIS_RIGHT_Y = 4,
        AXIS_DPAD_X = 11,
        AXIS_DPAD_Y = 12
    };

    template <class Sig> using Event = lang::event::Event<Sig>;

    static const Event<void(bool)> EVENT_ACTIVATE;
    static const Event<void(bool)> EVENT_ACTIVATE_AUDIO;
    static const Event<void()> EVENT_RESOLUTION_CHANGED;
    static const Event<void(float, gr::Context*)> EVENT_UPDATE;
    static const Event<void(const DropFiles&)> EVENT_DROPFILES;
    static const Event<void(const std::string&, const std::string&)> EVENT_LOAD_FROM_URL;
    static const Event<void(int, int)> EVENT_MOUSE_MOVE;
    static const Event<void(int)> EVENT_MOUSE_WHEEL;
    static const Event<void(const TouchEvent&)> EVENT_TOUCH_BEGAN;
    static const Event<void(const TouchEvent&)> EVENT_TOUCH_MOVED;
    static const Event<void(const TouchEvent&)> EVENT_TOUCH_ENDED;
    static const Event<void(KeyType)> EVENT_KEY_DOWN;
    static const Event<void(KeyType)> EVENT_KEY_UP;
    static const Event<void(KeyType, int)> EVENT_CONTROLLER_KEY_DOWN;
    static const Event<void(KeyType, int)> EVENT_CONTROLLER_KEY_UP;
    static const Event<void(ControllerAxis, float, int)> EVENT_CONTROLLER_AXIS_UPDATE;
    static const Event<void(float, float, float, int)> EVENT_CONTROLLER_ACCELEROMETER_UPDATE;
    static const Event<void(int, int)> EVENT_HOVER_BEGAN;
    static const Event<void(int, int)> EVENT_HOVER_MOVED;
    static const Event<void(int, int)> EVENT_HOVER_ENDED;

    App(OSInterface* os, const std::string& basePath);
    virtual ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    virtual void start() {}
    virtual void update(gr::Context* context, float dt) = 0;
    virtual void keyDown(KeyType) {}
    virtual void keyUp(KeyType) {}
    virtual void onOrientationChanged() {}
    virtual void onResolutionChanged() {}
    // Position of the primary touch in pixels.
    virtual void onTouch(int, int) {}
    virtual void onMouseWheel(int) {}
    virtual void onTouchBegan(const TouchEvent& touch);
    virtual void onTouchMoved(const TouchEvent& touch);
    virtual void onTouchEnded(const TouchEvent& touch);
    virtual void resetTouches();
    // Both ways every key goes up and the touches are forgotten.
    virtual void activate(bool active);
    virtual void setSourceApplication(const std::string&) {}
    virtual void loadFromURL(const std::string&) {}
    virtual bool activateAudio(bool) { return true; }
    virtual bool isSafeToQuit() { return true; }

    static App* getInstance();
    static bool hasInstance();
    static void deleteInstance();

    void setBasePath(const std::string& basePath);
    // The platform root, the base path and name joined.
    std::string getResourcePath(const std::string& name) const;

    bool isKeyDown(KeyType key) const;
    void setKeyState(KeyType key, bool down);
    // The name of a key; "" for values outside the table.
    static const char* getKeyName(KeyType key);
    // The key of a name; KEY_NONE when unknown.
    static KeyType findKey(const std::string& name);

    const std::vector<TouchEvent>& getTouches() const { return m_touches; }
    std::vector<TouchEvent>& getTouches() { return m_touches; }

    void exit(int code);
    bool isExitRequested() const { return m_exitRequested; }
    int getExitCode() const { return m_exitCode; }

    OSInterface* getOS() const { return m_os; }

private:
    OSInterface* m_os;
    PathName m_basePath;
    std::array<uint8_t, KEY_COUNT> m_keys{};
    bool m_exitRequested = false;
    int32_t m_exitCode = 0;
    std::vector<TouchEvent> m_touches;
};

} // namespace framework
