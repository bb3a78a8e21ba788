/*
 * Stores strings in the linux keychain store under a service name derived from the bundle
 * identifier, and keeps the last known values in memory. The static Keychain functions turn a key
 * into a "values." path and pass it to the one shared controller, which strips the prefix again
 * and reads or writes the store. The bundle identifier has to be set before the first access,
 * because items written under one service name are not found under another.
 */
#include "pf/KeychainAccessController.h"

#include "lang/Exception.h"
#include "lang/Format.h"
#include "pf/Keychain.h"
#include "pf/linux/KeychainStore.h"

#include <iterator>

namespace pf {

namespace {

using Store = linux::KeychainStore;

const std::string VALUES_PREFIX = "values.";

// A local static, so it is ready even when first used during static initialisation elsewhere. It
// is empty until setBundleIdentifier() is called.
std::string& bundleIdentifier() {
    static std::string identifier;
    return identifier;
}

// The key of a "values." path; throws for any other path.
std::string keyOfPath(const std::string& path) {
    // Maps "values.token" to "token". A path shorter than the prefix compares as unequal and
    // throws, so the substr() below cannot go out of range.
    if (path.compare(0, VALUES_PREFIX.size(), VALUES_PREFIX) != 0)
        throw lang::Exception(lang::Format("Unknown keychain key path {0}", path));
    return path.substr(VALUES_PREFIX.size());
}

// The message is a format whose {0} takes the status code.
void check(int32_t status, const char* message) {
    if (status != Store::SUCCESS) throw lang::Exception(lang::Format(message, status));
}

} // namespace

KeychainAccessController& KeychainAccessController::sharedKeychainController() {
    static KeychainAccessController instance;
    return instance;
}

void KeychainAccessController::setBundleIdentifier(const std::string& identifier) {
    bundleIdentifier() = identifier;
}

void KeychainAccessController::setKey(const std::vector<uint8_t>& key) {
    Store::setKey(key);
}

// The names are indexed by the enum's numeric value, so their order has to follow the enum's.
const char* KeychainAccessController::accessibilityName(KeychainAccessibility accessibility) {
    static const char* const names[] = {"WhenUnlocked",
                                        "AfterFirstUnlock",
                                        "Always",
                                        "WhenPasscodeSetThisDeviceOnly",
                                        "WhenUnlockedThisDeviceOnly",
                                        "AfterFirstUnlockThisDeviceOnly",
                                        "AlwaysThisDeviceOnly"};
    // A negative value turns into a very large index here, so it too gets the first name,
    // "WhenUnlocked".
    const auto index = static_cast<size_t>(accessibility);
    return index < std::size(names) ? names[index] : names[0];
}

// Drops the last part of the identifier: com.example.game gives com.example.GenericKeychainSuite,
// so applications that differ only in that part have the same service name. An identifier without
// a dot is used whole.
std::string KeychainAccessController::serviceName() const {
    const std::string& identifier = bundleIdentifier();
    const size_t dot = identifier.rfind('.');
    return (dot == std::string::npos ? identifier : identifier.substr(0, dot)) + ".GenericKeychainSuite";
}

std::optional<std::string> KeychainAccessController::bundleSeedID() const {
    return std::nullopt;
}

// Has no result as long as bundleSeedID() has none.
std::optional<std::string> KeychainAccessController::getAccessGroupName() const {
    const auto seed = bundleSeedID();
    if (!seed) return std::nullopt;
    return *seed + "." + serviceName();
}

// Any status but success reads as no item, so a caller cannot tell a failed read from a missing
// key.
std::optional<std::string> KeychainAccessController::stringForKey(const std::string& key) const {
    Store::Item item;
    if (Store::copyMatching(serviceName(), key, &item) != Store::SUCCESS) return std::nullopt;
    return item.data;
}

bool KeychainAccessController::storeString(const std::optional<std::string>& value, const std::string& key) {
    return storeString(value, key, KeychainAccessibility::WHEN_UNLOCKED);
}

// No value means delete. Success is always reported as true and any other status as an exception,
// so the result never needs to be tested for false.
bool KeychainAccessController::storeString(const std::optional<std::string>& value, const std::string& key,
                                           KeychainAccessibility accessibility) {
    const std::string service = serviceName();
    if (!value) {
        check(Store::remove(service, key), "Keychain could not delete item. Error code:{0}");
        return true;
    }
    const Store::Item item{*value, accessibilityName(accessibility)};
    // The store has separate calls for new and existing items, so a lookup decides between them
    // first.
    if (stringForKey(key))
        check(Store::update(service, key, item), "Keychain could not update a string. Error code:{0}");
    else
        check(Store::add(service, key, item), "Keychain could not add a string. Error code:{0}");
    return true;
}

// The store is asked first and refreshes the buffer. When it gives nothing, the last buffered
// value is returned, so a value read or set earlier stays available while the store cannot be
// read.
std::optional<std::string> KeychainAccessController::valueForKeyPath(const std::string& path) {
    const std::string key = keyOfPath(path);
    if (const auto item = stringForKey(key)) m_valueBuffer[key] = *item;
    const auto found = m_valueBuffer.find(key);
    if (found == m_valueBuffer.end()) return std::nullopt;
    return found->second;
}

void KeychainAccessController::setValue(const std::optional<std::string>& value, const std::string& path) {
    setValue(value, path, KeychainAccessibility::WHEN_UNLOCKED);
}

void KeychainAccessController::setValue(const std::optional<std::string>& value, const std::string& path,
                                        KeychainAccessibility accessibility) {
    const std::string key = keyOfPath(path);
    // An unchanged item is not written again; a store that throws leaves the buffer as it was.
    const auto current = stringForKey(key);
    // With no current item the store is called whatever the new value is; with one, only a
    // different value or a removal gets there.
    if (!current || current != value) storeString(value, key, accessibility);
    if (value)
        m_valueBuffer[key] = *value;
    else
        m_valueBuffer.erase(key);
}

// Throws lang::Exception when the store refuses the write.
void Keychain::setString(const std::string& value, const std::string& key) {
    KeychainAccessController::sharedKeychainController().setValue(value, pathFromKey(key));
}

void Keychain::setString(const std::string& value, const std::string& key,
                         KeychainAccessibility accessibility) {
    KeychainAccessController::sharedKeychainController().setValue(value, pathFromKey(key), accessibility);
}

// Removes the item from the store and then from the buffer, so that a later read does not bring
// back the buffered copy.
void Keychain::removeStringForKey(const std::string& key) {
    KeychainAccessController::sharedKeychainController().setValue(std::nullopt, pathFromKey(key));
}

std::optional<std::string> Keychain::stringForKey(const std::string& key) {
    return KeychainAccessController::sharedKeychainController().valueForKeyPath(pathFromKey(key));
}

// The inverse of keyOfPath(), so any key survives the round trip, even an empty one or one that
// contains dots.
std::string Keychain::pathFromKey(const std::string& key) {
    return VALUES_PREFIX + key;
}

} // namespace pf
