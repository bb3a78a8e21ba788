/*
 * Holds the one set of PlayFab settings, built from compile-time defaults on first use, and
 * derives title ids and base URLs from it.
 */
#include "playfab/Settings.h"

namespace playfab {

Settings::Settings()
    : developmentTitleId(KESTRA_PLAYFAB_DEVELOPMENT_TITLE_ID), releaseTitleId(KESTRA_PLAYFAB_RELEASE_TITLE_ID),
      apiDomain(KESTRA_PLAYFAB_API_DOMAIN), baseUrl(KESTRA_PLAYFAB_BASE_URL) {}

namespace {

Settings& current() {
    static Settings value;
    return value;
}

} // namespace

void setSettings(const Settings& settings) {
    current() = settings;
}

// Refers to the live settings, so a later setSettings shows through it.
const Settings& settings() {
    return current();
}

std::string chooseTitleId(bool releaseBuild, bool cheatsEnabled) {
    return releaseBuild && !cheatsEnabled ? current().releaseTitleId : current().developmentTitleId;
}

// A configured base URL wins and titleId is then ignored.
std::string baseUrlOf(const std::string& titleId) {
    if (!current().baseUrl.empty()) return current().baseUrl;
    return "https://" + titleId + current().apiDomain;
}

} // namespace playfab
