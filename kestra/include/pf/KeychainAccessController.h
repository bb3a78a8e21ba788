#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pf {

// When a keychain item may be read. Kept with the item; this platform has no lock state to check.
enum class KeychainAccessibility {
    WHEN_UNLOCKED,
    AFTER_FIRST_UNLOCK,
    ALWAYS,
    WHEN_PASSCODE_SET_THIS_DEVICE_ONLY,
    WHEN_UNLOCKED_THIS_DEVICE_ONLY,
    AFTER_FIRST_UNLOCK_THIS_DEVICE_ONLY,
    ALWAYS_THIS_DEVICE_ONLY,
};

// The one object that talks to the keychain. It keeps the strings it has seen or written in its
// value buffer, so a string stays readable for the rest of the run after its item is gone.
class KeychainAccessController {
public:
    static KeychainAccessController& sharedKeychainController();

    // The application's bundle identifier and the 32-byte key from its configuration; set at launch.
    static void setBundleIdentifier(const std::string& identifier);
    static void setKey(const std::vector<uint8_t>& key);

    // The bundle identifier with its last component replaced by "GenericKeychainSuite".
    std::string serviceName() const;
    // This platform has no keychain prefix: no value.
    std::optional<std::string> bundleSeedID() const;
    // No value without a prefix.
    std::optional<std::string> getAccessGroupName() const;

    // The item straight from the keychain; no value for a missing item or any error.
    std::optional<std::string> stringForKey(const std::string& key) const;
    // Adds, updates or (without a value) deletes the item; throws lang::Exception with the status.
    bool storeString(const std::optional<std::string>& value, const std::string& key);
    bool storeString(const std::optional<std::string>& value, const std::string& key,
                     KeychainAccessibility accessibility);

    // Key paths are "values." followed by the key; any other path throws lang::Exception.
    std::optional<std::string> valueForKeyPath(const std::string& path);
    void setValue(const std::optional<std::string>& value, const std::string& path);
    void setValue(const std::optional<std::string>& value, const std::string& path,
                  KeychainAccessibility accessibility);

    const std::map<std::string, std::string>& values() const { return m_valueBuffer; }

    static const char* accessibilityName(KeychainAccessibility accessibility);

private:
    KeychainAccessController() = default;

    std::map<std::string, std::string> m_valueBuffer;
};

} // namespace pf
