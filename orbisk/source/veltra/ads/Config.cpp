/*
 * Builds the parameters that describe device, game and session for an ads request. The constructor
 * fills a base list once, and getParameters() copies it and adds what depends on the placement and
 * the moment. Custom values travel as one JSON text under "cs", merged from the placement's, the
 * game's and the device's values. One mutex guards each Config, while the device values are cached
 * once for the process under a mutex of their own. That second mutex is taken while the first is
 * held, so code holding it must not then lock a Config.
 */
#include "veltra/ads/Config.h"

#include "lang/Log.h"
#include "lang/Time.h"
#include "lang/event/EventProcessor.h"
#include "pf/DeviceInfo.h"
#include "util/JSON.h"
#include "veltra/ads/DeviceFacts.h"
#include "veltra/ads/InstallTracker.h"
#include "veltra/core/Exception.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/core/Utils.h"

#include <optional>

namespace nbx::ads {

namespace {

const char* const TAG = "Ads/Config";

struct DeviceParameters {
    std::recursive_mutex mutex;
    std::optional<Config::Values> values;
};

DeviceParameters& deviceParameters() {
    static DeviceParameters parameters;
    return parameters;
}

// Throwing here, while the members are being initialised, means that no Config without an identity
// can exist.
std::shared_ptr<IdentitySessionBase> checked(std::shared_ptr<IdentitySessionBase> identity) {
    if (!identity) {
        const char* const message = "Identity cannot be null when creating Ads manager";
        KESTRA_LOG(TAG, lang::log::ERROR, "%s", message);
        throw Exception(message);
    }
    return identity;
}

std::string installedApps() {
    const auto tracker = InstallTracker::getInstance();
    return tracker ? tracker->getInstalledApps() : std::string();
}

} // namespace

Config::Config(std::shared_ptr<IdentitySessionBase> identity) : Config(std::move(identity), lang::monotonicTimeMillis) {}

Config::Config(std::shared_ptr<IdentitySessionBase> identity, Clock clock)
    : m_identity(checked(std::move(identity))), m_clock(std::move(clock)), m_screenWidth(ads::getScreenWidth()),
      m_screenHeight(ads::getScreenHeight()) {
    addParameter(m_base, "did", getDeviceId());
    addParameter(m_base, "mn", pf::DeviceInfo().getManufacturer());
    addParameter(m_base, "sw", std::to_string(m_screenWidth));
    addParameter(m_base, "sh", std::to_string(m_screenHeight));
    const std::string network = getNetworkType();
    if (!network.empty()) addParameter(m_base, "nt", network);
    addParameter(m_base, "sdk", SDK_VERSION);
    // The handler is connected before the tracker is created, so an update raised during the
    // creation is not missed. The list is read only afterwards, because installedApps() is empty
    // while there is no tracker.
    m_trackedAppsLink = lang::event::EventProcessor::getDefault()->doListen(
        InstallTracker::updateEvent(),
        [this] {
            std::lock_guard lock(m_mutex);
            setParameter(m_base, "ia", installedApps());
        },
        true);
    InstallTracker::createInstance(m_identity);
    addParameter(m_base, "ia", installedApps());
}

Config::~Config() {
    // Before the members the handler uses go.
    m_trackedAppsLink = nullptr;
}

std::shared_ptr<IdentitySessionBase> Config::getIdentity() const {
    std::lock_guard lock(m_mutex);
    return m_identity;
}

// Call it with m_mutex held and after each change of m_custom, or the "cs" text in the base list
// falls behind the values.
void Config::setCustomValuesText() {
    setParameter(m_base, "cs", toJsonText(m_custom));
}

void Config::setCustomParameters(const Values& values) {
    if (values.empty()) return;
    std::lock_guard lock(m_mutex);
    // Once the device joined, each call starts again from it, so values of earlier calls are gone.
    if (m_deviceParametersAdded) m_custom = getDeviceParameters();
    // insert() keeps a key that is already there. Once the device values have joined, a game's
    // "ppi" is therefore ignored; before that, "level" set to 1 and then to 2 in a second call
    // stays 1.
    m_custom.insert(values.begin(), values.end());
    setCustomValuesText();
}

// The new set replaces the placement's old one as a whole, and an empty set removes it.
void Config::setPlacementCustomParameters(const std::string& placement, const Values& values) {
    std::lock_guard lock(m_mutex);
    if (values.empty())
        m_placements.erase(placement);
    else
        m_placements[placement] = values;
}

void Config::addDeviceParameters() {
    std::lock_guard lock(m_mutex);
    if (m_deviceParametersAdded) return;
    // The merge starts from the device values, so they win over a custom value of the same name.
    // The flag makes later calls do nothing.
    Values merged = getDeviceParameters();
    merged.insert(m_custom.begin(), m_custom.end());
    m_custom = std::move(merged);
    setCustomValuesText();
    m_deviceParametersAdded = true;
}

Parameters Config::getParameters(const std::string& placement) const {
    std::lock_guard lock(m_mutex);
    Parameters list = m_base;
    const auto own = m_placements.find(placement);
    if (own != m_placements.end()) {
        // The placement's own values win: {"level":"3"} merged with common
        // {"level":"1","ppi":"320"} gives level 3 and ppi 320. The result replaces "cs" in the
        // copy only, so other placements keep the common text.
        Values merged = own->second;
        merged.insert(m_custom.begin(), m_custom.end());
        setParameter(list, "cs", toJsonText(merged));
    }
    // A negative start means that no session has begun, and "sd" is then left out. It counts whole
    // seconds, 61,999 ms giving 61, and a clock that went back gives 0 rather than a huge unsigned
    // number.
    if (m_sessionStart >= 0) {
        const int64_t elapsed = m_clock() - m_sessionStart;
        addParameter(list, "sd", nbx::toString(static_cast<uint64_t>(elapsed > 0 ? elapsed / 1000 : 0)));
    }
    addParameter(list, "si", std::to_string(m_directAds));
    return list;
}

void Config::countDirectAd() {
    std::lock_guard lock(m_mutex);
    ++m_directAds;
}

void Config::startSession() {
    std::lock_guard lock(m_mutex);
    m_sessionStart = m_clock();
}

bool Config::isSessionStarted() const {
    std::lock_guard lock(m_mutex);
    return m_sessionStart >= 0;
}

Config::Values Config::getDeviceParameters() {
    auto& shared = deviceParameters();
    std::lock_guard lock(shared.mutex);
    // The first result serves each Config until forgetDeviceParameters() is called, so a change of
    // consent is not seen before then.
    if (shared.values) return *shared.values;
    Values values;
    // The identifier travels only with the user's consent.
    const std::string advertisingId = getAdvertisingId();
    if (!advertisingId.empty() && isAdvertisingTrackingEnabled()) {
        values["advertisingId"] = advertisingId;
        values["advertisingTracking"] = "true";
    }
    const std::string bundleId = getBundleId();
    if (!bundleId.empty()) values["bundleId"] = bundleId;
    values["ppi"] = std::to_string(getScreenPPI());
    shared.values = values;
    return values;
}

// This empties the shared cache only. A Config that already merged the values keeps its copy until
// its next setCustomParameters() call with values.
void Config::forgetDeviceParameters() {
    auto& shared = deviceParameters();
    std::lock_guard lock(shared.mutex);
    shared.values.reset();
}

std::string Config::toJsonText(const Values& values) {
    return util::JSON::fromMap(values).toString(false);
}

} // namespace nbx::ads
