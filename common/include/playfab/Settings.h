#pragma once

#include <string>

namespace playfab {

// Where the client finds the backend; settings of the build.
struct Settings {
    // The short ids the backend gave the game's two titles.
    std::string developmentTitleId = "5E1A7";
    std::string releaseTitleId = "9C4D2";
    // Appended to the title id to make the title's API host.
    std::string apiDomain = ".playfabapi.com";
    // A whole base URL used in place of "https://" + title id + domain; empty uses the host.
    std::string baseUrl;
};

void setSettings(const Settings& settings);
const Settings& settings();

// The development title unless a release build without cheats asks for the release one.
std::string chooseTitleId(bool releaseBuild, bool cheatsEnabled);
std::string baseUrlOf(const std::string& titleId);

} // namespace playfab
