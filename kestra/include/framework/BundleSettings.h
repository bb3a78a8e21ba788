#pragma once

#include "util/JSON.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace framework {

// Settings of the application's configuration: fields of the bundle's Info.json, each overridden by
// the environment variable of the same name, so that a build's keys can be replaced without rebuilding.
class BundleSettings {
public:
    using Environment = std::function<const char*(const char*)>;

    // infoJson may be empty (no fields); throws lang::Exception when it is not JSON. A text that is
    // not an object has no fields.
    BundleSettings(const std::string& infoJson, Environment environment);
    // The bundle's Info.json (none when the file is missing) and the process environment.
    static BundleSettings fromBundle();

    // Throws lang::Exception "Setting <name> is missing".
    std::string text(const char* name) const;
    // A 32-byte key written as 64 hexadecimal digits; throws lang::Exception naming the setting.
    std::vector<uint8_t> key(const char* name) const;

    // The engine's stores under their keys: the registry (KESTRA_REGISTRY_KEY) and the keychain
    // (KESTRA_KEYCHAIN_KEY). Throws naming a missing or malformed one, before installing either.
    void installStoreKeys() const;

private:
    util::JSON m_info;
    Environment m_environment;
};

} // namespace framework
