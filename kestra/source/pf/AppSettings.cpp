/*
 * Answers typed settings queries from two layers, the user's JSON file and a set of registered
 * defaults held in memory, and builds and opens store links for an app. Both halves share one
 * mutex-guarded state object. configure() has to run before the user's file can count, because its
 * path is derived from the bundle identifier; until then lookups fall through to the registered
 * values. The file is read again on each lookup, so an edit to it shows without a reload.
 */
#include "pf/AppSettings.h"

#include "lang/Exception.h"
#include "lang/Log.h"
#include "pf/DeviceInfo.h"
#include "pf/Launcher.h"
#include "util/JSON.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace pf {
namespace {

// Settings files are small; anything larger is refused rather than read whole.
constexpr std::streamoff MAX_SETTINGS_BYTES = 1 << 20;

// The mutex guards the other fields, and it is not recursive: a function that holds it must not
// call another one here that locks it.
struct SettingsState {
    std::mutex lock;
    std::string bundleIdentifier;
    std::string version;
    util::JSON registered = util::JSON(util::JSON::Object);
    std::string legacyWebHost = "phobos.apple.com";
    std::string affiliateToken = "4hTbvR";
};

// Allocated on first use and never deleted, so the settings stay usable while other static objects
// are being destroyed.
SettingsState& state() {
    static SettingsState* shared = new SettingsState;
    return *shared;
}

// A JSON object read from a file; empty when the file is missing, too large or not an object.
util::JSON readObject(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return util::JSON(util::JSON::Object);
    // The size is taken from the end position before any content is read. tellg() gives -1 when it
    // fails, which is refused below along with files over 1,048,576 bytes; a file of exactly that
    // size is still read.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0 || size > MAX_SETTINGS_BYTES) {
        KESTRA_LOG("", lang::log::ERROR, "Settings file %s is too large", path.c_str());
        return util::JSON(util::JSON::Object);
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        util::JSON value = util::JSON::parse(text.str());
        if (value.getType() == util::JSON::Object) return value;
        KESTRA_LOG("", lang::log::ERROR, "Settings file %s does not hold an object", path.c_str());
    } catch (const std::exception& e) {
        KESTRA_LOG("", lang::log::ERROR, "Settings file %s is corrupt: %s", path.c_str(), e.what());
    }
    return util::JSON(util::JSON::Object);
}

// The identifier becomes a single directory name in userDefaultsPath(), so a separator or a dot
// name, which would lead to another directory, is refused along with control characters.
bool validBundleIdentifier(const std::string& id) {
    if (id.empty() || id == "." || id == "..") return false;
    // The cast matters where char is signed: bytes of UTF-8 text above 0x7F would be negative
    // there and count as control characters.
    for (char c : id)
        if (c == '/' || static_cast<unsigned char>(c) < ' ') return false;
    return true;
}

// The user's value over the registered one; null when neither has the key.
util::JSON lookUp(const std::string& key) {
    // Fetched before the lock below is taken, since userDefaultsPath() locks the same mutex.
    const std::string path = AppSettings::userDefaultsPath();
    if (!path.empty()) {
        const util::JSON user = readObject(path);
        // The type plays no part in the choice: with a user value of 5 and a registered "x",
        // getString() sees the number and returns an empty string.
        if (auto found = user.find(key)) return *found;
    }
    std::lock_guard guard(state().lock);
    if (auto found = state().registered.find(key)) return *found;
    return util::JSON();
}

} // namespace

// Compares part by part as numbers, so "7.10" is above "7.9". A missing part counts as 0, which
// makes "7" equal to "7.0", and characters other than digits are skipped, so "7.1b2" reads as 7
// and 12.
int compareVersions(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        auto part = [](const std::string& text, size_t& at) {
            // Digits stop counting once the value reaches 1000000000, so a part is at most
            // 9999999999 and cannot overflow, however long the text.
            long long value = 0;
            for (; at < text.size() && text[at] != '.'; ++at)
                if (text[at] >= '0' && text[at] <= '9' && value < 1000000000)
                    value = value * 10 + (text[at] - '0');
            // Steps over the dot. An exhausted string stays at its end and yields 0 from then on,
            // while the longer one keeps advancing and so ends the loop.
            if (at < text.size()) ++at;
            return value;
        };
        const long long x = part(a, i), y = part(b, j);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

AppSettings::AppSettings() = default;

// A null result means absent, so a key whose value is null does not count as present.
bool AppSettings::hasKey(const std::string& key) {
    return lookUp(key).getType() != util::JSON::Null;
}

bool AppSettings::hasString(const std::string& key) {
    return lookUp(key).getType() == util::JSON::String;
}

// Any number but 0 is true. Strings are matched exactly, so "True" or "on" gives false, as do a
// missing key, an array and an object.
bool AppSettings::getBool(const std::string& key) {
    const util::JSON value = lookUp(key);
    switch (value.getType()) {
    case util::JSON::Bool:
        return value.getBool();
    case util::JSON::Number:
        return value.getDouble() != 0;
    case util::JSON::String: {
        const std::string& text = value.getString();
        return text == "1" || text == "true" || text == "YES" || text == "yes";
    }
    default:
        return false;
    }
}

std::string AppSettings::getString(const std::string& key) {
    const util::JSON value = lookUp(key);
    return value.getType() == util::JSON::String ? value.getString() : std::string();
}

bool AppSettings::hasVersionString() {
    return true;
}

std::string AppSettings::getVersionString() {
    std::lock_guard guard(state().lock);
    return state().version;
}

std::string AppSettings::getBundleIdentifier() {
    std::lock_guard guard(state().lock);
    return state().bundleIdentifier;
}

void AppSettings::configure(const std::string& bundleIdentifier, const std::string& version) {
    std::lock_guard guard(state().lock);
    state().bundleIdentifier = bundleIdentifier;
    state().version = version;
}

// A file that cannot be read yields an empty object, so a failed load also clears what was
// registered before.
void AppSettings::registerDefaults(const std::string& path) {
    registerDefaults(readObject(path));
}

// Replaces the whole set rather than merging into it. Anything but an object becomes an empty one,
// so that lookUp() can count on searching an object.
void AppSettings::registerDefaults(util::JSON values) {
    if (values.getType() != util::JSON::Object) values = util::JSON(util::JSON::Object);
    std::lock_guard guard(state().lock);
    state().registered = std::move(values);
}

// Prefers XDG_CONFIG_HOME and falls back to .config under HOME; a relative value of either is
// ignored. With HOME=/home/user and the identifier com.example.game the result is
// /home/user/.config/com.example.game/defaults.json. An empty result means there is no user layer.
std::string AppSettings::userDefaultsPath() {
    std::string id;
    {
        std::lock_guard guard(state().lock);
        id = state().bundleIdentifier;
    }
    if (!validBundleIdentifier(id)) return {};
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string root;
    if (config && config[0] == '/')
        root = config;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        root = std::string(home) + "/.config";
    else
        return {};
    return root + "/" + id + "/defaults.json";
}

// Must accept the same variants as the branches of launch(), which throws for the rest.
bool AppStoreLauncher::isStoreVariantSupported(int variant) {
    return variant == APP_STORE_URL || (variant == STORE_PRODUCT_SHEET && Store::isSupported());
}

// Picks one of three link forms: the legacy host below 7.0, the review page from 7.1 on, and the
// plain app page otherwise. A request for reviews on 7.0 therefore gets the app page.
std::string AppStoreLauncher::storeLink(const std::string& appId, bool reviews,
                                        const std::string& systemVersion) {
    std::string legacyHost, token;
    {
        std::lock_guard guard(state().lock);
        legacyHost = state().legacyWebHost;
        token = state().affiliateToken;
    }
    std::string link;
    // Joins the trailing parameters to the link. The app page has no query yet, so "/app/id" and
    // 123 become "/app/id123?mt=8"; the other two forms already hold a '?' and need '&'.
    char separator = '?';
    if (compareVersions(systemVersion, "7.0") < 0) {
        link = "itms-apps://" + legacyHost + "/WebObjects/MZStore.woa/wa/" +
               (reviews ? "viewContentsUserReviews?type=Purple+Software&id=" : "viewSoftware?id=");
        separator = '&';
    } else if (reviews && compareVersions(systemVersion, "7.1") >= 0) {
        link = "itms-apps://" + Store::webHost() +
               "/WebObjects/MZStore.woa/wa/"
               "viewContentsUserReviews?onlyLatestVersion=true&pageNumber=0&sortOrdering=1&"
               "type=Purple+Software&id=";
        separator = '&';
    } else {
        link = "itms-apps://" + Store::webHost() + "/app/id";
    }
    return link + appId + separator + "mt=8&at=" + token;
}

// Returns true or throws. The listener is used only for the product sheet, and reviews only for
// the link.
bool AppStoreLauncher::launch(const std::string& appId, int variant, bool reviews, StoreListener* listener) {
    if (variant == APP_STORE_URL) {
        // Nothing here opens the store's own scheme; its web pages stand in.
        std::string link = storeLink(appId, reviews, DeviceInfo().getOSVersion());
        link.replace(0, link.find(':'), "https");
        Launcher().openURL(link);
    } else if (variant == STORE_PRODUCT_SHEET && Store::isSupported()) {
        Store::showProductInStore(appId, listener);
    } else {
        throw lang::Exception("AppStoreLauncher does not support this storeVariant");
    }
    return true;
}

// Takes effect with the next link built for a system version below 7.0.
void AppStoreLauncher::setLegacyWebHost(const std::string& host) {
    std::lock_guard guard(state().lock);
    state().legacyWebHost = host;
}

void AppStoreLauncher::setAffiliateToken(const std::string& token) {
    std::lock_guard guard(state().lock);
    state().affiliateToken = token;
}

} // namespace pf
