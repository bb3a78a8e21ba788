/*
 * Turns SDL game controller events into button and axis calls on the shell's controller handler.
 * Open controllers sit in m_controllers, keyed by SDL's joystick instance id: open() adds an
 * entry, close() drops it, and input events look their controller up there, so input from an
 * unknown id is swallowed without effect. handle() tells the caller whether the event was of a
 * kind it covers, and the caller can pass the rest on. Buttons go through a table, with the
 * directional pad also reported as two axes; triggers arrive as SDL axes and leave as buttons with
 * a travel value.
 */
#include "framework/sdl/SdlGameControllers.h"

#include "framework/Shell.h"
#include "framework/VlxGameControllerHandler.h"
#include "lang/Log.h"

#include <SDL.h>

#include <algorithm>

namespace framework::sdl {

namespace {

const char* TAG = "GameController";

struct ButtonMapping {
    SDL_GameControllerButton sdl;
    ControllerButton button;
};

// A button absent from this table is dropped by button(). The triggers are absent because SDL
// reports them as axes, so axis() handles them.
const ButtonMapping BUTTONS[] = {
    {SDL_CONTROLLER_BUTTON_A, ControllerButton::A},
    {SDL_CONTROLLER_BUTTON_B, ControllerButton::B},
    {SDL_CONTROLLER_BUTTON_X, ControllerButton::X},
    {SDL_CONTROLLER_BUTTON_Y, ControllerButton::Y},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, ControllerButton::LEFT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, ControllerButton::RIGHT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, ControllerButton::DPAD_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, ControllerButton::DPAD_RIGHT},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, ControllerButton::DPAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, ControllerButton::DPAD_LEFT},
};

// Index of a pad button in Controller::pad; -1 for other buttons.
int padIndex(ControllerButton button) {
    // The order runs clockwise from up, which puts opposite directions two apart. button() depends
    // on it: 1 and 3 are horizontal, 0 and 2 vertical.
    switch (button) {
    case ControllerButton::DPAD_UP:
        return 0;
    case ControllerButton::DPAD_RIGHT:
        return 1;
    case ControllerButton::DPAD_DOWN:
        return 2;
    case ControllerButton::DPAD_LEFT:
        return 3;
    default:
        return -1;
    }
}

// SDL's sticks point down on Y; the elements the handler knows point up.
struct AxisMapping {
    SDL_GameControllerAxis sdl;
    ControllerAxisElement element;
};

const AxisMapping STICKS[] = {
    {SDL_CONTROLLER_AXIS_LEFTX, ControllerAxisElement::LEFT_X},
    {SDL_CONTROLLER_AXIS_LEFTY, ControllerAxisElement::LEFT_Y},
    {SDL_CONTROLLER_AXIS_RIGHTX, ControllerAxisElement::RIGHT_X},
    {SDL_CONTROLLER_AXIS_RIGHTY, ControllerAxisElement::RIGHT_Y},
};

// A trigger counts as pressed beyond this part of its travel.
constexpr float TRIGGER_THRESHOLD = 0.1f;

} // namespace

SdlGameControllers::SdlGameControllers(Shell& shell) : m_shell(shell) {
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;
    // SDL also reports these as added; opening them here wires them even if that report is lost.
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i)
        open(i);
}

SdlGameControllers::~SdlGameControllers() {
    for (auto& [instance, controller] : m_controllers)
        SDL_GameControllerClose(controller.handle);
}

// An int16_t reaches one step further down than up: -32768 / 32767 is just below -1 and gets
// clamped, while 32767 gives exactly 1.
float SdlGameControllers::normalise(int16_t value) {
    return std::clamp(static_cast<float>(value) / 32767.0f, -1.0f, 1.0f);
}

void SdlGameControllers::open(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    // A device index is only a place in SDL's current list and shifts as devices come and go. The
    // instance id stays with the device, and its later events carry it.
    const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    // A device opened by the constructor is reported again as added. A second open would raise
    // SDL's reference count, and the single close in close() would then not release it.
    if (instance < 0 || m_controllers.count(instance)) return;
    SDL_GameController* handle = SDL_GameControllerOpen(deviceIndex);
    if (!handle) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Could not open controller %d: %s", deviceIndex, SDL_GetError());
        return;
    }
    m_controllers[instance].handle = handle;
}

void SdlGameControllers::close(int32_t instance) {
    auto it = m_controllers.find(instance);
    if (it == m_controllers.end()) return;
    SDL_GameControllerClose(it->second.handle);
    m_controllers.erase(it);
}

bool SdlGameControllers::handle(const SDL_Event& event) {
    switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
        // For this event alone, which is a device index; for the removal and the input events
        // below it is an instance id.
        if (SDL_WasInit(SDL_INIT_GAMECONTROLLER)) open(event.cdevice.which);
        return true;
    case SDL_CONTROLLERDEVICEREMOVED:
        close(event.cdevice.which);
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (auto it = m_controllers.find(event.cbutton.which); it != m_controllers.end())
            button(it->second, event.cbutton.button, event.cbutton.state == SDL_PRESSED);
        return true;
    case SDL_CONTROLLERAXISMOTION:
        if (auto it = m_controllers.find(event.caxis.which); it != m_controllers.end())
            axis(it->second, event.caxis.axis, event.caxis.value);
        return true;
    default:
        return false;
    }
}

void SdlGameControllers::button(Controller& controller, uint8_t sdlButton, bool pressed) {
    const VlxGameControllerHandler* handler = m_shell.getControllerHandler();
    if (!handler) return;
    const auto* mapping = std::find_if(std::begin(BUTTONS), std::end(BUTTONS),
                                       [&](const ButtonMapping& m) { return m.sdl == sdlButton; });
    if (mapping == std::end(BUTTONS)) return;
    // SDL answers -1 when no player index is assigned, and that value is passed on as it is.
    const int player = SDL_GameControllerGetPlayerIndex(controller.handle);
    handler->buttonChanged(mapping->button, pressed ? 1.0f : 0.0f, pressed, player);
    const int pad = padIndex(mapping->button);
    // A repeated state stops here, so the pad's axes are reported only on a change;
    // buttonChanged() above has gone out either way.
    if (pad < 0 || controller.pad[pad] == pressed) return;
    controller.pad[pad] = pressed;
    // The pad's axes follow its buttons: X is right minus left, Y (up positive) up minus down.
    const bool horizontal = pad == 1 || pad == 3;
    // With right held, pressing left as well gives 1 - 1 = 0; letting go of right then gives 0 - 1
    // = -1.
    const float value = horizontal ? float(controller.pad[1]) - float(controller.pad[3])
                                   : float(controller.pad[0]) - float(controller.pad[2]);
    handler->axisChanged(horizontal ? ControllerAxisElement::DPAD_X : ControllerAxisElement::DPAD_Y, value,
                         player);
}

void SdlGameControllers::axis(Controller& controller, uint8_t sdlAxis, int16_t value) {
    const VlxGameControllerHandler* handler = m_shell.getControllerHandler();
    if (!handler) return;
    const int player = SDL_GameControllerGetPlayerIndex(controller.handle);
    const float normalised = normalise(value);
    if (sdlAxis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || sdlAxis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
        // SDL's triggers rest at 0 and reach 32767, so a negative reading counts as rest. A value
        // of 3276 is just under the threshold at 0.09998, and 3277 just over it at 0.10001.
        const float travel = std::max(normalised, 0.0f);
        handler->buttonChanged(sdlAxis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? ControllerButton::LEFT_TRIGGER
                                                                          : ControllerButton::RIGHT_TRIGGER,
                               travel, travel > TRIGGER_THRESHOLD, player);
        return;
    }
    for (const AxisMapping& mapping : STICKS)
        if (mapping.sdl == sdlAxis) {
            // SDL reports a stick pushed fully up as -32768, which normalises to -1 and leaves
            // here as 1.
            const float element =
                VlxGameControllerHandler::isVertical(mapping.element) ? -normalised : normalised;
            handler->axisChanged(mapping.element, element, player);
        }
}

} // namespace framework::sdl
