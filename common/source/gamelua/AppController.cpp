/*
 * Keeps what the app was launched by and registers default settings read from the bundle.
 * handleAppSpecificLaunchingOptions stores flags and texts in one static Launch, from which the
 * getters answer later. All access goes through read and write, which hold the lock for a single
 * field.
 */
#include "gamelua/AppController.h"

#include "io/BundleFileSystem.h"
#include "lang/Log.h"
#include "pf/AppSettings.h"
#include "util/JSON.h"

#include <cstdint>
#include <mutex>

namespace gamelua {

namespace {

const char* const TAG = "AppController";
const char* const SETTINGS_DEFAULTS = "Settings.bundle/Notifications.json";
// Far more than a list of a few settings; a bigger file is not read.
const uint64_t MAX_SETTINGS_DEFAULTS_SIZE = 1 << 20;

struct Launch {
    std::mutex lock;
    bool location = false;
    bool remoteNotification = false;
    bool localNotification = false;
    std::string remotePayload;
    std::string localEventName;
};

Launch& launch() {
    static Launch values;
    return values;
}

// The member pointer picks the field, as in read(&Launch::location). The value is returned as a
// copy, because a reference would be used after the lock is released.
template <class T> T read(T Launch::*field) {
    std::lock_guard guard(launch().lock);
    return launch().*field;
}

// One field is locked at a time, so a flag and its text are two separate steps for another thread.
template <class T> void write(T Launch::*field, const T& value) {
    std::lock_guard guard(launch().lock);
    launch().*field = value;
}

} // namespace

bool AppController::handleAppSpecificLaunchingOptions(const framework::LaunchOptions& options) {
    KESTRA_LOG(TAG, lang::log::INFO, "handleAppSpecificLaunchingOptions...");
    // A location launch takes precedence and leaves the local notification unrecorded. A remote
    // notification is checked separately and can accompany either.
    if (options.location) {
        setHasLocationOption(true);
    } else if (options.localNotification) {
        setHasLocalNotificationOption(true);
        setLocalNotificationEventName(*options.localNotification);
    }
    if (options.remoteNotification) {
        setHasRemoteNotificationOption(true);
        setRemoteNotificationPayload(*options.remoteNotification);
        KESTRA_LOG(TAG, lang::log::INFO, "UIApplicationLaunchOptionsRemoteNotificationKey: payload: %s",
                   options.remoteNotification->c_str());
    }
    // A launch by local notification alone doesn't count and gives false. The stored flags are
    // read, so a value set earlier through the setters counts too.
    return hasLocationOption() || hasRemoteNotificationOption();
}

void AppController::registerDefaultsFromSettingsBundle() {
    // A bundle without this file is normal and isn't logged.
    if (!io::BundleFileSystem::exists(SETTINGS_DEFAULTS)) return;
    util::JSON defaults(util::JSON::Object);
    try {
        const util::JSON file = util::JSON::parse(io::InputStream::readAllAsString(
            *io::BundleFileSystem::createInputStream(SETTINGS_DEFAULTS), MAX_SETTINGS_DEFAULTS_SIZE));
        const auto specifiers = file.findArray("PreferenceSpecifiers");
        if (!specifiers) return;
        for (const util::JSON& specifier : specifiers->getArray()) {
            if (specifier.getType() != util::JSON::Object) continue;
            const auto key = specifier.findString("Key");
            const auto value = specifier.find("DefaultValue");
            // Entries without a string key or without a default are passed over, and the rest of
            // the list is still used.
            if (!key || !value) continue;
            // When a key occurs twice, the later default wins.
            defaults[*key] = *value;
            KESTRA_LOG(TAG, lang::log::INFO, "registerDefaultsFromSettingsBundle: %s", key->c_str());
        }
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Unable to read %s: %s", SETTINGS_DEFAULTS, e.what());
        // Defaults gathered before the error are dropped too, so the list is registered as a whole
        // or not at all.
        return;
    }
    // Stands outside the try block, so an exception from the registration itself reaches the
    // caller.
    pf::AppSettings::registerDefaults(std::move(defaults));
}

bool AppController::hasLocationOption() {
    return read(&Launch::location);
}
void AppController::setHasLocationOption(bool value) {
    write(&Launch::location, value);
}
bool AppController::hasRemoteNotificationOption() {
    return read(&Launch::remoteNotification);
}
void AppController::setHasRemoteNotificationOption(bool value) {
    write(&Launch::remoteNotification, value);
}
std::string AppController::remoteNotificationPayload() {
    return read(&Launch::remotePayload);
}
void AppController::setRemoteNotificationPayload(const std::string& value) {
    write(&Launch::remotePayload, value);
}
bool AppController::hasLocalNotificationOption() {
    return read(&Launch::localNotification);
}
void AppController::setHasLocalNotificationOption(bool value) {
    write(&Launch::localNotification, value);
}
std::string AppController::localNotificationEventName() {
    return read(&Launch::localEventName);
}
void AppController::setLocalNotificationEventName(const std::string& value) {
    write(&Launch::localEventName, value);
}

} // namespace gamelua
