#pragma once

#include <cstdint>
#include <map>

union SDL_Event;
struct _SDL_GameController;

namespace framework {
class Shell;
}

namespace framework::sdl {

// SDL's game controllers feeding the shell's controller handler: the controllers attached at
// construction are wired at once, those attached later when SDL reports them, and a detached one is
// dropped. Needs SDL's game-controller subsystem; without it nothing is wired.
class SdlGameControllers {
public:
    explicit SdlGameControllers(Shell& shell);
    ~SdlGameControllers();
    SdlGameControllers(const SdlGameControllers&) = delete;
    SdlGameControllers& operator=(const SdlGameControllers&) = delete;

    // Handles the controller events among SDL's; answers whether the event was one.
    bool handle(const SDL_Event& event);

    int getCount() const { return static_cast<int>(m_controllers.size()); }

    // SDL's axis range as -1 to 1, clamped.
    static float normalise(int16_t value);

private:
    struct Controller {
        _SDL_GameController* handle = nullptr;
        // The pad's buttons as pressed, for the pad's axes: up, right, down, left.
        bool pad[4] = {};
    };

    void open(int deviceIndex);
    void close(int32_t instance);
    void button(Controller& controller, uint8_t button, bool pressed);
    void axis(Controller& controller, uint8_t axis, int16_t value);

    Shell& m_shell;
    std::map<int32_t, Controller> m_controllers;
};

} // namespace framework::sdl
