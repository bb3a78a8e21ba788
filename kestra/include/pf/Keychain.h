#pragma once

#include "pf/KeychainAccessController.h"

#include <optional>
#include <string>

namespace pf {

// Strings kept in the keychain under text keys, through the shared controller. Writes throw
// lang::Exception with the keychain's status; reads never throw.
class Keychain {
public:
    static void setString(const std::string& value, const std::string& key);
    static void setString(const std::string& value, const std::string& key,
                          KeychainAccessibility accessibility);
    // Throws "Keychain could not delete item. Error code:-25300" when the key has no item.
    static void removeStringForKey(const std::string& key);
    static std::optional<std::string> stringForKey(const std::string& key);
    static std::string pathFromKey(const std::string& key);
};

} // namespace pf
