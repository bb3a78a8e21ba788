/*
 * Derives identifiers for the device from its WLAN address, a vendor identifier and an advertising
 * identifier. The vendor identifier is kept in both the keychain and the registry, so that it
 * survives the loss of either copy. Sentinel strings mark a source that has no answer, and the
 * public methods compare against them to choose a fallback or to leave an entry out.
 */
#include "pf/DeviceID.h"

#include "lang/Exception.h"
#include "lang/Log.h"
#include "pf/Keychain.h"
#include "pf/linux/SystemInfo.h"
#include "util/RegistryAccessor.h"
#include "util/Sha1.h"

#include <optional>

namespace pf {

namespace {

const char* const TAG = "DeviceID";
const char* const VENDOR_KEY = "Veltra_identifierForVendor";
const char* const UNAVAILABLE = "unavailable";
// An address equal to this counts as no address at all.
const char* const PLACEHOLDER_MAC = "02:00:00:00:00:00";

// Caching failures are logged and go no further.
template <class Write> void cacheVendorIdentifier(Write write) {
    try {
        write();
    } catch (const lang::Exception& e) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Failed to cache identifier for vendor. Error: %s", e.what());
    } catch (...) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Failed to cache identifier for vendor. Unknown error.");
    }
}

void cacheVendorIdentifierToRegistry(const std::string& key, const std::string& value) {
    cacheVendorIdentifier([&] {
        util::RegistryAccessor accessor;
        accessor.getRegistry()[key] = value;
    });
}

void cacheVendorIdentifierToKeychain(const std::string& key, const std::string& value) {
    cacheVendorIdentifier([&] { Keychain::setString(value, key); });
}

// The registry's copy; a value of another type counts as none.
std::optional<std::string> vendorIdentifierFromRegistry(const std::string& key) {
    util::RegistryAccessor accessor;
    if (const auto value = accessor.getRegistry().findString(key.c_str())) return std::string(*value);
    return std::nullopt;
}

// The keychain and the registry refill each other; the system's identifier is used only when both
// are empty, so a stored value is never replaced.
std::string getIdentifierForVendor() {
    std::optional<std::string> value;
    try {
        // The keychain has priority: its value overwrites the registry's copy, so after a
        // difference both hold the keychain's.
        value = Keychain::stringForKey(VENDOR_KEY);
        if (value) cacheVendorIdentifierToRegistry(VENDOR_KEY, *value);
        if (!value) {
            value = vendorIdentifierFromRegistry(VENDOR_KEY);
            if (value) cacheVendorIdentifierToKeychain(VENDOR_KEY, *value);
        }
        // Reached only when both stores are empty; the new value goes to each, and a failure to
        // write one does not stop the other.
        if (!value) {
            value = linux::identifierForVendor();
            if (value) {
                cacheVendorIdentifierToKeychain(VENDOR_KEY, *value);
                cacheVendorIdentifierToRegistry(VENDOR_KEY, *value);
            }
        }
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Error while retrieving identifier for vendor: %s", e.what());
    } catch (...) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Catched unknown error while retrieving identifier for vendor");
    }
    // Write failures are swallowed by the cache helpers, so an exception caught above came from a
    // lookup and leaves the value empty. It also ends the search: if the keychain throws, the
    // registry is not asked.
    return value ? *value : UNAVAILABLE;
}

} // namespace

struct DeviceID::Impl {};

DeviceID::DeviceID() : m_impl(std::make_unique<Impl>()) {}

DeviceID::~DeviceID() = default;

// The result is a hash whichever source is used, so callers see one format.
std::string DeviceID::getUniqueDeviceId() {
    const std::string mac = linux::wlanMacAddress();
    return util::sha1(mac == PLACEHOLDER_MAC ? getIdentifierForVendor() : mac);
}

// A source without an answer has no key in the map. Only the WLAN address is hashed; the other two
// are passed on as they are.
std::map<std::string, std::string> DeviceID::getDeviceIds() {
    std::map<std::string, std::string> ids;
    const std::string mac = linux::wlanMacAddress();
    if (mac != PLACEHOLDER_MAC) ids["WLAN_MAC"] = util::sha1(mac);
    const std::string vendor = getIdentifierForVendor();
    if (vendor != UNAVAILABLE) ids["IOS_IDFV"] = vendor;
    const std::string advertising = linux::advertisingIdentifier();
    if (advertising != UNAVAILABLE) ids["IOS_IDFA"] = advertising;
    return ids;
}

} // namespace pf
