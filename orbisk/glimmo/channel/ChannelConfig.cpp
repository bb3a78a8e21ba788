/*
 * Reads the channel's settings from a configuration it does not own and backs each one with a
 * built-in default. The value getters go through getValueFor, where an empty answer or a failed
 * read turns into that default. Settings that depend on a group first find the group's row in a
 * table, by an id that is itself configured, and then read the keys of that row. The default group
 * id is the exception: the constructor fetches it asynchronously and tells the owner through a
 * callback when it is there.
 */
#include "glimmo/channel/ChannelConfig.h"

#include "glimmo/channel/ChannelUtils.h"
#include "lang/Log.h"
#include "lang/String.h"
#include "pf/DeviceInfo.h"
#include "veltra/core/Configuration.h"
#include "veltra/core/Utils.h"

#include <exception>

namespace glimmotv {

namespace {

const char* const TAG = "GlimmoTV";
const std::string MAIN_GROUP = "glimmotv";

// The keys that decide a group's settings.
struct GroupKeys {
    // Names the setting that holds the group's id; it is not the id itself.
    const char* idKey;
    const char* idDefault;
    const char* enabledKey;
    const char* enabledDefault;
    // Has no default beside it, because isRedirectEnabled uses "0" for every group.
    const char* redirectEnabledKey;
    const char* redirectUrlKey;
    const char* sharingUrlKey;
};

const char* const MAIN_SHARING = "channel.sharing_url";
const char* const OTHER_SHARING = "channel.pellory.sharing_url";

// Matched in this order; the first whose id equals the group decides.
const GroupKeys GROUPS[] = {
    {"channel.glimmotv.groupId", "glimmotv", "channel.enabled", "1", "channel.redirect_enabled",
     "channel.redirect_url", MAIN_SHARING},
    {"channel.zdk.groupId", "", "channel.zdk.enabled", "0", "channel.zdk.redirect_enabled",
     "channel.zdk.redirect_url", MAIN_SHARING},
    {"channel.pellory.groupId", "", "channel.pellory.enabled", "0", "channel.pellory.redirect_enabled",
     "channel.pellory.redirect_url", OTHER_SHARING},
};

// Called when a read throws or a fetch fails. A value that is merely empty is replaced without a
// log line.
void logFallback(const std::string& key, const std::string& defaultValue) {
    KESTRA_LOG(TAG, lang::log::ERROR, "Failed to fetch configuration information for key %s, using default value %s",
               key.c_str(), defaultValue.c_str());
}

// Reads the ids anew on each call, so a refreshed configuration takes effect at once. For
// "glimmotv" with no id configured, the first row's default matches and the main keys apply. Null
// means that no row has this id.
const GroupKeys* findGroup(ChannelConfig& config, const std::string& groupId) {
    // An empty id would match a group whose id is unset.
    if (groupId.empty()) return nullptr;
    for (const GroupKeys& group : GROUPS)
        if (config.getValueFor(group.idKey, group.idDefault) == groupId) return &group;
    return nullptr;
}

} // namespace

// The default addresses append their paths directly, so this base has to end in a slash.
std::string ChannelConfig::defaultCloudBase() {
    return ORBISK_CHANNEL_CLOUD_BASE;
}

std::string ChannelConfig::defaultRedirectUrl() {
    return ORBISK_CHANNEL_SITE;
}

std::string ChannelConfig::defaultSharingUrl() {
    return defaultCloudBase() + "channel/1.2/social/metadata/";
}

// The configuration is kept as a plain pointer and must outlive this object. The fetch starts only
// when both callbacks are given; otherwise m_defaultGroupId is not set here.
ChannelConfig::ChannelConfig(nbx::Configuration* configuration, ReadyCallback onReady, ErrorCallback onError)
    : m_configuration(configuration), m_alive(std::make_shared<char>()) {
    if (onReady && onError)
        getValueAsync("channel.default.groupId", MAIN_GROUP, m_defaultGroupId, std::move(onReady),
                      std::move(onError));
}

ChannelConfig::~ChannelConfig() = default;

// A null configuration is thrown as an error so that it takes the same path as a failed read: one
// log line, then the default.
std::string ChannelConfig::getValueFor(const std::string& key, const std::string& defaultValue) {
    try {
        if (!m_configuration) throw std::logic_error("no configuration");
        const std::string value = m_configuration->getValue(key);
        return value.empty() ? defaultValue : value;
    } catch (const std::exception&) {
        logFallback(key, defaultValue);
        return defaultValue;
    }
}

// The target must live as long as this object, since the token is all that guards the pointer to
// it. Testing the token does not keep the object alive, so the answers must arrive on the thread
// that destroys it.
void ChannelConfig::getValueAsync(const std::string& key, const std::string& defaultValue, std::string& out,
                                  ReadyCallback onReady, ErrorCallback onError) {
    const std::weak_ptr<char> alive = m_alive;
    std::string* target = &out;
    auto onSuccess = [alive, target, defaultValue, onReady](const std::string&, const std::string& value) {
        if (alive.expired()) return;
        // An empty answer would open no group at all.
        *target = value.empty() ? defaultValue : value;
        // Called after the value is written, so the callback can already read it.
        if (onReady) onReady();
    };
    auto onFailure = [alive, target, key, defaultValue, onError](const std::string& message) {
        // Here too the target is set before the callback runs, so an owner told of an error still
        // has a usable value, for example "glimmotv" as the default group.
        if (alive.expired()) return;
        *target = defaultValue;
        if (onError) onError(message);
        logFallback(key, defaultValue);
    };
    try {
        if (!m_configuration) throw std::logic_error("no configuration");
        m_configuration->fetch(key, onSuccess, onFailure);
    } catch (const std::exception&) {
        logFallback(key, defaultValue);
    }
}

bool ChannelConfig::isFlagOn(const std::string& key, const std::string& defaultValue) {
    // Only the exact text "1" is on; "true" or "01" count as off.
    return getValueFor(key, defaultValue) == "1";
}

// A group that is in no row is disabled, whatever the configuration holds.
bool ChannelConfig::isEnabled(const std::string& groupId) {
    const GroupKeys* group = findGroup(*this, groupId);
    return group && isFlagOn(group->enabledKey, group->enabledDefault);
}

bool ChannelConfig::isRedirectEnabled(const std::string& groupId) {
    const GroupKeys* group = findGroup(*this, groupId);
    return group && isFlagOn(group->redirectEnabledKey, "0");
}

// An unknown group gets the built-in address without a read of the configuration.
std::string ChannelConfig::getRedirectUrl(const std::string& groupId) {
    const GroupKeys* group = findGroup(*this, groupId);
    return group ? getValueFor(group->redirectUrlKey, defaultRedirectUrl()) : defaultRedirectUrl();
}

// Unlike the redirect address, an unknown or empty group still reads a setting here, the one under
// OTHER_SHARING.
std::string ChannelConfig::getSharingUrl(const std::string& groupId) {
    const GroupKeys* group = findGroup(*this, groupId);
    return getValueFor(group ? group->sharingUrlKey : OTHER_SHARING, defaultSharingUrl());
}

std::string ChannelConfig::getServiceName() {
    return getValueFor("channel.base_url.service", "channel");
}

std::string ChannelConfig::getServiceVersion() {
    return getValueFor("channel.base_url.version", "1.2.1");
}

std::string ChannelConfig::getFrontUrl() {
    return getValueFor("channel.front_url", defaultCloudBase() + "channelfront/1.2/cinemaPanel");
}

std::string ChannelConfig::getEnvUrl() {
    return getValueFor("channel.env_url", defaultCloudBase());
}

// Same key and default as in GROUPS; the two must change together. Empty means that no such group
// is configured.
std::string ChannelConfig::getZdkGroupId() {
    return getValueFor("channel.zdk.groupId", "");
}

std::string ChannelConfig::getPelloryGroupId() {
    return getValueFor("channel.pellory.groupId", "");
}

std::string ChannelConfig::getPrerollPlacement() {
    return getValueFor("channel.placements.preroll", "ChannelInterstitial");
}

std::string ChannelConfig::getMidrollPlacement() {
    return getValueFor("channel.placements.midroll", "ChannelMidroll");
}

bool ChannelConfig::showFacebook() {
    return isFlagOn("social.showFacebook", "1");
}

bool ChannelConfig::showOther() {
    return isFlagOn("social.showOther", "1");
}

bool ChannelConfig::isVideoAgeRatingEnabled() {
    return isFlagOn("channel.videoAgeRating", "0");
}

bool ChannelConfig::isZdkEnabled() {
    return isFlagOn("channel.zdk.enabled", "0");
}

bool ChannelConfig::isPromoIosEnabled() {
    return isFlagOn("channel.promo.ios_enabled", "0");
}

bool ChannelConfig::isPromoAndroidEnabled() {
    return isFlagOn("channel.promo.android_enabled", "0");
}

int ChannelConfig::getVideoAdsRatio() {
    return stringToInt(getValueFor("channel.videoAdsRatio", "1"));
}

int ChannelConfig::getPromoRefWidth() {
    return stringToInt(getValueFor("channel.promo.ref.width", "2048"));
}

int ChannelConfig::getPromoRefHeight() {
    return stringToInt(getValueFor("channel.promo.ref.height", "1536"));
}

// The size comes from the last setParams, so that has to be called before the query is built.
std::string ChannelConfig::getDeviceQuery() {
    pf::DeviceInfo device;
    return makeDeviceQuery(device.getOSName(), device.getOSVersion(), device.getModel(), m_params.width,
                           m_params.height);
}

// Takes everything as arguments, so the result depends on them alone. "iOS", "9", "X1", 1024 and
// 768 give "on=iOS&ov=9&dm=X1&sw=1024&sh=768". The texts are encoded because a stray "&" or space
// would break the query; digits need no encoding.
std::string ChannelConfig::makeDeviceQuery(const std::string& osName, const std::string& osVersion,
                                           const std::string& model, int32_t width, int32_t height) {
    return "on=" + nbx::urlEncode(osName) + "&ov=" + nbx::urlEncode(osVersion) + "&dm=" + nbx::urlEncode(model) +
           "&sw=" + lang::toString(width) + "&sh=" + lang::toString(height);
}

} // namespace glimmotv
