#pragma once

#include <string>

namespace playfab {

// Where the client finds the backend. A new Settings holds the build's values (the CMake cache
// variables KESTRA_PLAYFAB_DEVELOPMENT_TITLE_ID, KESTRA_PLAYFAB_RELEASE_TITLE_ID, KESTRA_PLAYFAB_API_DOMAIN
// and KESTRA_PLAYFAB_BASE_URL).
struct Settings {
    Settings();

    // The short ids the backend gave the game's two titles.
    std::string developmentTitleId;
    std::string releaseTitleId;
    // Appended to the title id to make the title's API host.
    std::string apiDomain;
    // A whole base URL used in place of "https://" + title id + domain; empty uses the host.
    std::string baseUrl;
};

void setSettings(const Settings& settings);
const Settings& settings();

// The development title unless a release build without cheats asks for the release one.
std::string chooseTitleId(bool releaseBuild, bool cheatsEnabled);
std::string baseUrlOf(const std::string& titleId);

} // namespace playfab
