/*
 * Keeps strings by key under one object node of the JSON tree that a RegistryAccessor hands out.
 * Reads go through a type-checked lookup, so a missing node, a missing key and a value of another
 * type all give callers an empty string. Writes index straight into the tree.
 */
#include "veltra/core/CloudRegistry.h"

#include "util/RegistryAccessor.h"

namespace nbx {

namespace {

const char* const NODE = "cloud";

// The string under key in the cloud node, or null.
util::JSON* findString(util::JSON& root, const std::string& key) {
    auto node = root.find(NODE);
    if (!node || node->getType() != util::JSON::Object) return nullptr;
    auto value = node->find(key);
    if (!value || value->getType() != util::JSON::String) return nullptr;
    return &*value;
}

void removeString(util::JSON& root, const std::string& key) {
    // Erases only what the lookup accepts, so a value of another type under the key stays.
    if (findString(root, key)) root[NODE].erase(key);
}

} // namespace

void CloudRegistry::setString(const std::string& key, const std::string& value) {
    util::RegistryAccessor accessor;
    accessor.getRegistry()[NODE][key] = util::JSON(value);
}

std::string CloudRegistry::getString(const std::string& key) {
    util::RegistryAccessor accessor;
    const util::JSON* value = findString(accessor.getRegistry(), key);
    return value ? value->getString() : std::string();
}

void CloudRegistry::remove(const std::string& key) {
    util::RegistryAccessor accessor;
    removeString(accessor.getRegistry(), key);
}

void CloudRegistry::replaceString(const std::string& removed, const std::string& key, const std::string& value) {
    util::RegistryAccessor accessor;
    util::JSON& root = accessor.getRegistry();
    // Removal comes first: if removed equals key, the new value survives.
    removeString(root, removed);
    root[NODE][key] = util::JSON(value);
}

} // namespace nbx
