/*
 * Turns five bundle settings into one app tracking session. A setting that cannot be read becomes
 * an empty text, so reading does not fail and the judgement waits for initialize(). There a single
 * faulty partner setting ends the call with a warning and no tracker. With good settings the
 * comScore adapter is configured first, and then the tracker is built over the identity session of
 * the cloud configuration.
 */
#include "cloud/AppTrackService.h"

#include "comscore/ComScoreSdk.h"
#include "framework/BundleSettings.h"
#include "lang/Log.h"
#include "pf/AppSettings.h"
#include "veltra/apptrack/AppTrack.h"
#include "veltra/core/IdentitySessionBase.h"

#include <algorithm>
#include <cctype>

namespace cloud {

namespace {

constexpr const char* TAG = "AppTrack";

std::string optionalText(const framework::BundleSettings& settings, const char* name) {
    try {
        return settings.text(name);
    } catch (const std::exception&) {
        // Absent: tracking stays off, and says so once the identity has logged in.
        return "";
    }
}

// The length must match exactly, so an empty text fails for any length above zero. The cast
// matters: isxdigit and isdigit are undefined for a negative char.
bool allOf(const std::string& text, size_t length, int (*accepts)(int)) {
    return text.size() == length &&
           std::all_of(text.begin(), text.end(), [accepts](char c) { return accepts(static_cast<unsigned char>(c)); });
}

} // namespace

TrackingSettings TrackingSettings::read(const framework::BundleSettings& settings) {
    return {optionalText(settings, "KESTRA_TRACKING_PARTNER"), optionalText(settings, "KESTRA_TRACKING_PARTNER_KEY"),
            optionalText(settings, "KESTRA_TRACKING_PARTNER_APP_ID"),
            optionalText(settings, "KESTRA_TRACKING_FALLBACK_CUSTOMER_ID"),
            optionalText(settings, "KESTRA_TRACKING_FALLBACK_SECRET")};
}

// Names the settings that fail, joined by ", ", and returns an empty text when the partner
// settings pass. A 31-digit key and a good rest give just "KESTRA_TRACKING_PARTNER_KEY".
std::string TrackingSettings::faults() const {
    std::string named;
    const auto add = [&named](const char* name) { named += (named.empty() ? "" : ", ") + std::string(name); };
    if (partnerName.empty()) add("KESTRA_TRACKING_PARTNER");
    if (!allOf(partnerKey, 32, isxdigit)) add("KESTRA_TRACKING_PARTNER_KEY");
    if (!allOf(partnerAppId, 8, isdigit)) add("KESTRA_TRACKING_PARTNER_APP_ID");
    return named;
}

AppTrackService::AppTrackService(gamelua::VeltraCloudManager* manager, gamelua::GameLua* game,
                                 TrackingSettings settings)
    : game(game), manager(manager), settings(std::move(settings)) {}

AppTrackService::~AppTrackService() = default;

void AppTrackService::initialize() {
    // Dropped before the check, so that a repeated call that finds faults leaves no earlier
    // tracker running on.
    appTrack.reset();
    const std::string faults = settings.faults();
    if (!faults.empty()) {
        KESTRA_LOG(TAG, lang::log::WARNING, "App tracking is off: settings %s are empty or malformed",
                   faults.c_str());
        return;
    }
    nbx::adapters::ComScoreSdk::configure(
        {pf::AppSettings::getBundleIdentifier(), settings.fallbackCustomerId, settings.fallbackPublisherSecret});
    const nbx::AppTrack::Params params{settings.partnerName, settings.partnerKey, settings.partnerAppId};
    appTrack = std::make_shared<nbx::AppTrack>(
        gamelua::VeltraCloudManager::getCloudConfiguration()->getIdentitySession(), params, false);
}

} // namespace cloud
