#pragma once

#include "framework/App.h"

#include <optional>

namespace framework {

// The buttons of a controller's gamepad and extended gamepad profiles that the handler listens to.
enum class ControllerButton {
    A,
    B,
    X,
    Y,
    LEFT_SHOULDER,
    RIGHT_SHOULDER,
    DPAD_UP,
    DPAD_RIGHT,
    DPAD_DOWN,
    DPAD_LEFT,
    LEFT_TRIGGER,
    RIGHT_TRIGGER
};

// The axes of the two profiles; each reports -1 to 1 with up and right positive.
enum class ControllerAxisElement { DPAD_X, DPAD_Y, LEFT_X, LEFT_Y, RIGHT_X, RIGHT_Y };

// Turns changes of controller elements into App events. It changes no key state and calls no hook of
// the App: controller input exists only as events. The front end feeds it from its event loop.
class VlxGameControllerHandler {
public:
    // A button moved to value (0 to 1) and pressed; player is the controller's player index.
    void buttonChanged(ControllerButton button, float value, bool pressed, int player) const;
    // An axis moved to value, as the element reports it.
    void axisChanged(ControllerAxisElement axis, float value, int player) const;

    static KeyType toKey(ControllerButton button);
    // The button of a key; nullopt for keys no controller element has.
    static std::optional<ControllerButton> fromKey(KeyType key);
    static App::ControllerAxis toAxis(ControllerAxisElement axis);
    static std::optional<ControllerAxisElement> fromAxis(int axis);
    // Whether the element's value is negated on the way out, so that up is negative.
    static bool isVertical(ControllerAxisElement axis);

private:
    static void fireKey(KeyType key, bool down, int player);
};

} // namespace framework
