/*
 * Looks up named settings, first through an environment function and then in the bundle's
 * Info.json, and turns two of them into the keys of the registry and the keychain. A setting found
 * in neither place is an exception.
 */
#include "framework/BundleSettings.h"

#include "io/Roots.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "pf/KeychainAccessController.h"
#include "util/HexKey.h"
#include "util/RegistryAccessor.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace framework {

BundleSettings::BundleSettings(const std::string& infoJson, Environment environment)
    : m_environment(std::move(environment)) {
    if (!infoJson.empty()) m_info = util::JSON::parse(infoJson);
}

BundleSettings BundleSettings::fromBundle() {
    std::ifstream file(io::getBundleRoot() + "Info.json", std::ios::binary);
    std::string info;
    // A file that does not open leaves the text empty; the constructor then skips parsing, and
    // settings can come from the environment alone.
    if (file) info.assign(std::istreambuf_iterator<char>(file), {});
    return BundleSettings(info, [](const char* name) { return std::getenv(name); });
}

std::string BundleSettings::text(const char* name) const {
    // An empty variable counts as unset, so the lookup goes on to Info.json.
    if (const char* value = m_environment ? m_environment(name) : nullptr; value && *value) return value;
    if (m_info.getType() == util::JSON::Object)
        if (auto text = m_info.findString(name)) return *text;
    throw lang::Exception(lang::Format("Setting {0} is missing", name));
}

std::vector<uint8_t> BundleSettings::key(const char* name) const {
    return util::keyFromHex(text(name), lang::Format("Setting {0}", name).format());
}

void BundleSettings::installStoreKeys() const {
    // Both keys are read before either is installed: if one is missing, the exception leaves both
    // stores as they were.
    const std::vector<uint8_t> registry = key("KESTRA_REGISTRY_KEY");
    const std::vector<uint8_t> keychain = key("KESTRA_KEYCHAIN_KEY");
    util::RegistryAccessor::setKey(registry);
    pf::KeychainAccessController::setKey(keychain);
}

} // namespace framework
