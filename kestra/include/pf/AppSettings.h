#pragma once

#include "lang/Object.h"
#include "pf/Store.h"
#include "util/JSON.h"

#include <string>

namespace pf {

// Compares dotted versions by their numbers ("7.10" is above "7.9"; missing parts count as 0); <0, 0, >0.
int compareVersions(const std::string& a, const std::string& b);

// The user's settings of the application: the values in $XDG_CONFIG_HOME/<bundle id>/defaults.json
// over the defaults registered at launch. Absent values read as false or empty; a corrupt file is
// logged and read as empty.
class AppSettings : public lang::Object {
public:
    AppSettings();

    bool hasKey(const std::string& key);
    bool hasString(const std::string& key);
    bool getBool(const std::string& key);
    std::string getString(const std::string& key);

    static bool hasVersionString();
    static std::string getVersionString();

    // The bundle's identifier given at launch; empty before.
    static std::string getBundleIdentifier();
    // Set at launch from the bundle: its identifier names the user's settings folder.
    static void configure(const std::string& bundleIdentifier, const std::string& version);
    // A JSON object of registered defaults; an unreadable file is logged and registers nothing.
    static void registerDefaults(const std::string& path);
    // The same from values already read: an object (anything else registers nothing).
    static void registerDefaults(util::JSON values);
    // The user's settings file; empty when there is no valid bundle identifier or home.
    static std::string userDefaultsPath();
};

// Opens the store page of an application as a product sheet or as a store link.
class AppStoreLauncher {
public:
    enum StoreVariant { STORE_PRODUCT_SHEET = 2, APP_STORE_URL = 3 };

    static bool isSupported() { return true; }
    static bool isStoreVariantSupported(int variant);
    // Throws lang::Exception for a variant this platform cannot open.
    static bool launch(const std::string& appId, int variant, bool reviews, StoreListener* listener);

    // The store link for a system version, with the store's own application scheme.
    static std::string storeLink(const std::string& appId, bool reviews, const std::string& systemVersion);

    // Settings of the links; the main web host is the store's (pf::Store::setWebHost).
    static void setLegacyWebHost(const std::string& host);
    static void setAffiliateToken(const std::string& token);
};

} // namespace pf
