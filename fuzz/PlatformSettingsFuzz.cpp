/*
 * Plants the input as one of two files, the settings or the notification schedule, and reads it
 * through the platform classes. The configuration folder, data root, application name and clock
 * are process-wide and set once, before the first read.
 */
#include "FuzzSupport.h"
#include "io/Roots.h"
#include "pf/AppSettings.h"
#include "pf/LocalNotifications.h"

#include <cstdlib>

// The first byte says whether the rest is the user's settings file or the notification schedule.
// Either way reads answer defaults or what the file holds, and the schedule then takes a write.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::string root = [] {
        setenv("XDG_CONFIG_HOME", fuzz::scratchFolder().c_str(), 1);
        io::setAppDataRoot(fuzz::scratchFolder() + "appdata/");
        pf::AppSettings::configure("com.example.game", "1.0");
        // A fixed clock makes the outcome repeatable: an item due at 2000, as in the schedule
        // seed, stays, while one due at 1000 must go.
        pf::LocalNotifications::setClock([] { return 1000.0; });
        return fuzz::scratchFolder();
    }();
    // Removes what the previous input left, so neither file can leak into this one.
    fuzz::emptyFolder(root);
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    // The digits in the seeds work as selectors because '1' is 0x31, odd, and '0' is 0x30, even.
    if (data[0] % 2) {
        fuzz::writeFile(root + "com.example.game/defaults.json", body);
        pf::AppSettings settings;
        const std::string locale = settings.getString("locale");
        fuzz::check(settings.hasString("locale") || locale.empty(), "no string reads as empty");
        settings.getBool("notifications");
        settings.hasKey("notificationsSound");
    } else {
        fuzz::writeFile(root + "appdata/localnotifications.json", body);
        // The schedule outlives a single input, so it has to be read again after the file is
        // written.
        pf::LocalNotifications::reload();
        for (const auto& item : pf::LocalNotifications::scheduled())
            fuzz::check(item.fireTime > 1000.0, "items due at start are dropped");
        pf::LocalNotifications notifications;
        notifications.removeNotification("a");
        fuzz::check(notifications.addNotificationAfter("a", "text", "", "", 5), "the schedule takes an item");
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("settings", R"(1{"locale":"fr","notifications":false,"notificationsSound":1})");
    seeds.add("schedule", R"(0[{"eventName":"a","text":"t","fireTime":2000,"sound":true}])");
    seeds.add("empty", "0[]");
    seeds.word("\"eventName\"");
    seeds.word("\"fireTime\"");
    seeds.word("\"locale\"");
}
