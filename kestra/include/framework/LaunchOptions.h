#pragma once

#include <optional>
#include <string>

namespace framework {

// What the program was launched for, besides the player opening it.
struct LaunchOptions {
    // Launched for a location event.
    bool location = false;
    // The event name of the local notification that launched the program.
    std::optional<std::string> localNotification;
    // The remote notification that launched the program, a JSON object's text.
    std::optional<std::string> remoteNotification;
};

} // namespace framework
