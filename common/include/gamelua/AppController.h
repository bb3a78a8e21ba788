#pragma once

#include "framework/LaunchOptions.h"

#include <string>

namespace gamelua {

// What the game records at launch: why it was launched, and the defaults of its settings bundle.
// Process-wide values, read by the shell and the game after start-up.
class AppController {
public:
    // Answers true when launched for a location event or a remote notification.
    static bool handleAppSpecificLaunchingOptions(const framework::LaunchOptions& options);
    // Registers the defaults of "Settings.bundle/Notifications.json" in the bundle.
    static void registerDefaultsFromSettingsBundle();

    static bool hasLocationOption();
    static void setHasLocationOption(bool value);
    static bool hasRemoteNotificationOption();
    static void setHasRemoteNotificationOption(bool value);
    static std::string remoteNotificationPayload();
    static void setRemoteNotificationPayload(const std::string& value);
    static bool hasLocalNotificationOption();
    static void setHasLocalNotificationOption(bool value);
    static std::string localNotificationEventName();
    static void setLocalNotificationEventName(const std::string& value);
};

} // namespace gamelua
