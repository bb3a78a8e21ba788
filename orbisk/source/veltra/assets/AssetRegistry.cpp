/*
 * Keeps a text value for each asset file in CloudRegistry, under keys that share a prefix.
 */
#include "veltra/assets/AssetRegistry.h"

#include "io/AppDataFileSystem.h"
#include "veltra/assets/AssetFiles.h"
#include "veltra/core/CloudRegistry.h"

namespace nbx::assets {

std::string AssetRegistry::get(const std::string& fileName) const {
    // An entry counts only while its file exists, so a value left behind by a deleted file reads
    // as empty. Writing and removing make no such check.
    if (!io::AppDataFileSystem::exists(localPath(fileName))) return {};
    return CloudRegistry::getString(m_prefix + fileName);
}

void AssetRegistry::set(const std::string& name, const std::string& value) {
    CloudRegistry::setString(m_prefix + name, value);
}

void AssetRegistry::replace(const std::string& removed, const std::string& name, const std::string& value) {
    CloudRegistry::replaceString(m_prefix + removed, m_prefix + name, value);
}

void AssetRegistry::remove(const std::string& name) {
    CloudRegistry::remove(m_prefix + name);
}

} // namespace nbx::assets
