/*
 * Writes the input as the notifications file of a settings bundle, has the app controller register
 * defaults from it, and then asks the settings for a few keys. Folders and app identity are set up
 * once, on the first input, while the file is replaced each time.
 */
#include "FuzzSupport.h"
#include "gamelua/AppController.h"
#include "io/Roots.h"
#include "pf/AppSettings.h"
#include "util/JSON.h"

#include <cstdlib>

// Any settings-bundle defaults file registers the defaults it names, or nothing, and the settings
// answer afterwards.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The environment variable and both roots are set before configure, so that the settings start
    // out pointing at the scratch folder.
    static const std::string bundle = [] {
        setenv("XDG_CONFIG_HOME", (fuzz::scratchFolder() + "config").c_str(), 1);
        io::setAppDataRoot(fuzz::scratchFolder() + "appdata/");
        io::setBundleRoot(fuzz::scratchFolder() + "bundle/");
        pf::AppSettings::configure("com.example.game", "1.0");
        return fuzz::scratchFolder() + "bundle/";
    }();
    fuzz::writeFile(bundle + "Settings.bundle/Notifications.json",
                    std::string_view(reinterpret_cast<const char*>(data), size));
    // The settings are reached through static calls and outlive one input, so an empty set of
    // defaults is registered ahead of this input's own.
    pf::AppSettings::registerDefaults(util::JSON());
    gamelua::AppController::registerDefaultsFromSettingsBundle();
    pf::AppSettings settings;
    // The answers are ignored, since a mutated file may give these keys a value of another type;
    // the calls only have to return.
    settings.getBool("notifications");
    settings.getString("locale");
    settings.hasKey("gamenotifications");
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    // Mixes usable entries with a group without a key, a key without a default and a bare number.
    seeds.add("specifiers", R"({"PreferenceSpecifiers": [
        {"Type": "PSGroupSpecifier", "Title": "Notifications"},
        {"Key": "notifications", "DefaultValue": true},
        {"Key": "locale", "DefaultValue": "fr"}, {"Key": "noDefault"}, 7]})");
    seeds.add("empty", "{}");
    for (const char* word : {"\"PreferenceSpecifiers\":", "\"Key\":", "\"DefaultValue\":"})
        seeds.word(word);
}
