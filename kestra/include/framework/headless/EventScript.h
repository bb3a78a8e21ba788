#pragma once

#include "framework/App.h"
#include "lang/Exception.h"

#include <cstdint>
#include <string>
#include <vector>

namespace framework::headless {

KESTRA_EXCEPTION(EventScriptError, lang::Exception);

// One line of an event script: a JSON object with the frame before whose tick it happens and its
// "type", one of
//   {"frame":0,"type":"touch","phase":"began|moved|ended|cancelled","x":10.5,"y":20,"id":1}  (points)
//   {"frame":0,"type":"key","key":"SPACE","down":true}   (a key name below)
//   {"frame":0,"type":"lifecycle","state":"active|inactive|terminate"}
//   {"frame":0,"type":"url","url":"kestrademo://level/1"}   (a URL of one of the game's own schemes)
//   {"frame":0,"type":"orientation","value":3}   (device orientation 1 to 4)
//   {"frame":0,"type":"time","advance":0.5}     (seconds the clock jumps before the tick)
//   {"frame":0,"type":"controller","button":"GAMEPAD_A","value":1,"pressed":true,"player":0}
//                               (GAMEPAD_A, _B, _X, _Y, _L1, _R1, _L2, _R2, _DPAD_UP, _DPAD_DOWN,
//                               _DPAD_LEFT or _DPAD_RIGHT)
//   {"frame":0,"type":"controller","axis":2,"value":-1,"player":0}  (the axis and value sent)
//   {"frame":0,"type":"text","insert":"abc"} or "paste":"abc" or "backspace":true
//   {"frame":0,"type":"accelerometer","x":0,"y":-1,"z":0}  (g on the device's axes)
//   {"frame":0,"type":"token","token":"0A1B2C"}   (a push token, as upper-case hexadecimal text)
//   {"frame":0,"type":"notification","payload":"{\"aps\":{}}"}   (a push payload, JSON text)
//   {"frame":0,"type":"alert","button":1}   (the button index the next alert waiting is answered with)
//   {"frame":0,"type":"wait"}   (the later lines wait, while the frames go on, until the program gets
//                               SIGUSR1, each wait one signal; their frames then count on from there)
// Blank lines are skipped.
//
// Key names: A to Z, 0 to 9, F1 to F12, RETURN (the Enter key), ESCAPE, SPACE, TAB, BACKSPACE, SHIFT,
// CONTROL, PAUSE, INSERT, DELETE, HOME, END, PAGEUP, PAGEDOWN, LEFT, RIGHT, UP, DOWN, LBUTTON (the
// pointer's button, which a touch also presses), MBUTTON, RBUTTON; the phone's keys MULTIPLY, ADD,
// SUBTRACT, DIVIDE, LEFTSOFT, RIGHTSOFT, MIDDLE, ASTERISK, HASH, CLEAR, EDIT, SEND, VOLUME_UP,
// VOLUME_DOWN, KEY_GAMING_A, KEY_GAMING_B, KEY_BACK, KEY_MENU, KEY_ALT, DASH, KEY_ZOOM, FASTFORWARD,
// REWIND, REPLAY; and the controllers' GAMEPAD_1 to GAMEPAD_16, GAMEPAD_A, GAMEPAD_B, GAMEPAD_C,
// GAMEPAD_X, GAMEPAD_Y, GAMEPAD_Z, GAMEPAD_L1, GAMEPAD_L2, GAMEPAD_R1, GAMEPAD_R2, GAMEPAD_MODE,
// GAMEPAD_SELECT, GAMEPAD_START, GAMEPAD_BACK, GAMEPAD_THUMBL, GAMEPAD_THUMBR, GAMEPAD_DPAD_UP,
// GAMEPAD_DPAD_DOWN, GAMEPAD_DPAD_LEFT, GAMEPAD_DPAD_RIGHT and GAMEPAD_DPAD_CENTER (as key lines).
struct ScriptEvent {
    enum Type {
        TOUCH,
        KEY,
        LIFECYCLE,
        URL,
        ORIENTATION,
        TIME,
        CONTROLLER,
        TEXT,
        ACCELEROMETER,
        TOKEN,
        NOTIFICATION,
        ALERT,
        WAIT
    };
    enum TextAction { INSERT, PASTE, BACKSPACE };
    enum Phase { BEGAN, MOVED, ENDED, CANCELLED };
    enum State { ACTIVE, INACTIVE, TERMINATE };

    int line = 0;
    int64_t frame = 0;
    Type type = TOUCH;
    Phase phase = BEGAN;
    float x = 0;
    float y = 0;
    uint64_t id = 0;
    KeyType key = KEY_NONE;
    bool down = false;
    State state = ACTIVE;
    std::string url;
    int orientation = 1;
    double seconds = 0;
    // A controller's button (key is its key) or, when axis is not 0, one of its axes.
    int axis = 0;
    float value = 0;
    int player = -1;
    TextAction textAction = INSERT;
    // The text typed, or the token or payload.
    std::string text;
    // The accelerometer sample.
    double acceleration[3] = {0, 0, 0};
    // The pressed button of an alert.
    int button = 0;
};

// The events in frame order (lines of the same frame keep their order). Throws EventScriptError
// "event script line N: ..." for the first bad line.
std::vector<ScriptEvent> parseEventScript(const std::string& text);

} // namespace framework::headless
