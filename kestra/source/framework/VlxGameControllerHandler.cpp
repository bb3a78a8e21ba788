/*
 * Translates between a controller's buttons and axis elements and the framework's key and axis
 * numbers, and fires the matching events at the default EventProcessor. Two constant tables hold
 * the pairs, and the lookups in both directions read them. buttonChanged and axisChanged take one
 * raw state change, look up its number and fire at once. No earlier state is kept, so repeated
 * changes are not filtered out.
 */
#include "framework/VlxGameControllerHandler.h"

#include "lang/event/EventProcessor.h"

namespace framework {

namespace {

struct ButtonRow {
    ControllerButton button;
    KeyType key;
};

// toKey and fromKey search this table from opposite sides, so a button or key must stand in one
// row only; with a duplicate the first row wins.
const ButtonRow BUTTONS[] = {
    {ControllerButton::A, KeyType(110)},
    {ControllerButton::B, KeyType(111)},
    {ControllerButton::X, KeyType(123)},
    {ControllerButton::Y, KeyType(124)},
    {ControllerButton::LEFT_SHOULDER, KeyType(113)},
    {ControllerButton::RIGHT_SHOULDER, KeyType(116)},
    {ControllerButton::DPAD_UP, KeyType(129)},
    {ControllerButton::DPAD_RIGHT, KeyType(128)},
    {ControllerButton::DPAD_DOWN, KeyType(126)},
    {ControllerButton::DPAD_LEFT, KeyType(127)},
    {ControllerButton::LEFT_TRIGGER, KeyType(114)},
    {ControllerButton::RIGHT_TRIGGER, KeyType(117)},
};

struct AxisRow {
    ControllerAxisElement element;
    App::ControllerAxis axis;
};

// toAxis uses the element's number as an index into this table, so the rows must keep the order of
// ControllerAxisElement, without gaps.
const AxisRow AXES[] = {
    {ControllerAxisElement::DPAD_X, App::AXIS_DPAD_X},   {ControllerAxisElement::DPAD_Y, App::AXIS_DPAD_Y},
    {ControllerAxisElement::LEFT_X, App::AXIS_LEFT_X},   {ControllerAxisElement::LEFT_Y, App::AXIS_LEFT_Y},
    {ControllerAxisElement::RIGHT_X, App::AXIS_RIGHT_X}, {ControllerAxisElement::RIGHT_Y, App::AXIS_RIGHT_Y},
};

bool isDirectionalPad(ControllerButton button) {
    return button == ControllerButton::DPAD_UP || button == ControllerButton::DPAD_RIGHT ||
           button == ControllerButton::DPAD_DOWN || button == ControllerButton::DPAD_LEFT;
}

} // namespace

KeyType VlxGameControllerHandler::toKey(ControllerButton button) {
    for (const ButtonRow& row : BUTTONS)
        if (row.button == button) return row.key;
    return KEY_NONE;
}

std::optional<ControllerButton> VlxGameControllerHandler::fromKey(KeyType key) {
    for (const ButtonRow& row : BUTTONS)
        if (row.key == key) return row.button;
    return std::nullopt;
}

App::ControllerAxis VlxGameControllerHandler::toAxis(ControllerAxisElement axis) {
    return AXES[static_cast<int>(axis)].axis;
}

std::optional<ControllerAxisElement> VlxGameControllerHandler::fromAxis(int axis) {
    for (const AxisRow& row : AXES)
        if (row.axis == axis) return row.element;
    return std::nullopt;
}

bool VlxGameControllerHandler::isVertical(ControllerAxisElement axis) {
    return axis == ControllerAxisElement::DPAD_Y || axis == ControllerAxisElement::LEFT_Y ||
           axis == ControllerAxisElement::RIGHT_Y;
}

// A change goes out twice: first as a controller event with the player, then as a plain key event
// without it, so listeners for ordinary keys hear controllers too.
void VlxGameControllerHandler::fireKey(KeyType key, bool down, int player) {
    auto& events = *lang::event::EventProcessor::getDefault();
    if (down) {
        events.fire(App::EVENT_CONTROLLER_KEY_DOWN, key, player);
        events.fire(App::EVENT_KEY_DOWN, key);
    } else {
        events.fire(App::EVENT_CONTROLLER_KEY_UP, key, player);
        events.fire(App::EVENT_KEY_UP, key);
    }
}

void VlxGameControllerHandler::buttonChanged(ControllerButton button, float value, bool pressed,
                                             int player) const {
    const KeyType key = toKey(button);
    // Other buttons, triggers included, follow pressed alone: a trigger at 0.1 with pressed set
    // fires down. A pad button pressed to 0.3 fires nothing and at 0.5 fires down; released at 0.2
    // it stays silent until a change reports 0.
    if (!isDirectionalPad(button)) {
        fireKey(key, pressed, player);
        return;
    }
    // The pad's buttons ignore half presses and fire up only once fully released.
    if (pressed && value >= 0.5f)
        fireKey(key, true, player);
    else if (!pressed && value == 0.0f)
        fireKey(key, false, player);
}

void VlxGameControllerHandler::axisChanged(ControllerAxisElement axis, float value, int player) const {
    // Adding 0 turns a negated 0 into 0, which scripts would otherwise print as "-0".
    const float sent = (isVertical(axis) ? -value : value) + 0.0f;
    lang::event::EventProcessor::getDefault()->fire(App::EVENT_CONTROLLER_AXIS_UPDATE, toAxis(axis), sent,
                                                    player);
}

} // namespace framework
