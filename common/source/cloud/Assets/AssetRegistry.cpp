/*
 * Keeps one record per asset, its remote hash and the game version it came with, plus the
 * requirePackUpdates flag, and carries them between memory and the JSON registry under
 * tides/assets. load() and save() open the registry through an accessor and pass its root to
 * read() and write(). migrate() clears out folders of older versions and raises the flag when the
 * game version changes.
 */
#include "cloud/Assets/AssetRegistry.h"

#include "cloud/Assets/InstallRecord.h"
#include "io/AppDataFileSystem.h"
#include "lang/Log.h"
#include "native/GameVersion.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"

#include <algorithm>
#include <vector>

namespace CloudAssets {

namespace {

constexpr const char* TAG = "CloudAssetManager";
using util::JSON;

// The Object member of that name, made one when it is missing or of another type.
JSON& objectMember(JSON& parent, const char* key) {
    JSON& member = parent[key];
    if (member.getType() != JSON::Object) member = JSON(JSON::Object);
    return member;
}

// Reading goes through here too, so even read() turns a root or member of another type into an
// empty object.
JSON& node(JSON& root) {
    if (root.getType() != JSON::Object) root = JSON(JSON::Object);
    return objectMember(objectMember(root, "tides"), "assets");
}

bool isString(const JSON& object, const char* key) {
    const auto found = object.find(key);
    return found && found->getType() == JSON::String;
}

// The first three parts only, as the versions of the folders are told apart.
int compare(const GameVersion& a, const GameVersion& b) {
    for (const auto& [x, y] : {std::pair{a.getMajor(), b.getMajor()}, std::pair{a.getMinor(), b.getMinor()},
                               std::pair{a.getPatch(), b.getPatch()}})
        if (x != y) return x < y ? -1 : 1;
    return 0;
}

void removeQuietly(const char* folder) {
    try {
        if (io::AppDataFileSystem::exists(folder)) io::AppDataFileSystem::remove(folder);
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Cannot remove %s: %s", folder, e.what());
    }
}

} // namespace

// The flag and the map are taken independently: a flag of another type keeps the current value,
// and a missing map keeps the records already held.
void AssetRegistry::read(JSON& root) {
    JSON& assets = node(root);
    const auto flag = assets.find("requirePackUpdates");
    if (flag && flag->getType() == JSON::Bool) requirePackUpdates = flag->getBool();
    const auto map = assets.find("assetsMap");
    if (!map || map->getType() != JSON::Object) return;
    meta.clear();
    for (const auto& member : map->getObject()) {
        if (!isSegmentName(member.key)) {
            KESTRA_LOG(TAG, lang::log::ERROR, "Skipping the asset record of %s: not a file name", member.key.c_str());
            continue;
        }
        const JSON& value = member.value;
        if (value.getType() != JSON::Object || !isString(value, "remoteHash") || !isString(value, "receivedGameVersion")) {
            KESTRA_LOG(TAG, lang::log::WARNING, "Dropping the asset record of %s: not two texts", member.key.c_str());
            continue;
        }
        meta[member.key] = {member.key, value.find("remoteHash")->getString(),
                            value.find("receivedGameVersion")->getString()};
    }
}

void AssetRegistry::write(JSON& root) const {
    JSON& assets = node(root);
    assets["requirePackUpdates"] = JSON(requirePackUpdates);
    JSON& map = objectMember(assets, "assetsMap");
    auto& members = map.getObject();
    // Members without a record go first, or assets dropped from memory would come back with the
    // next load().
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [this](const JSON::Member& m) { return !meta.count(m.key); }),
                  members.end());
    for (const auto& [name, record] : meta) {
        JSON entry(JSON::Object);
        entry["remoteHash"] = JSON(record.remoteHash);
        entry["receivedGameVersion"] = JSON(record.receivedGameVersion);
        map[name] = std::move(entry);
    }
}

void AssetRegistry::load() {
    util::RegistryAccessor accessor;
    read(accessor.getRegistry());
}

void AssetRegistry::save() const {
    util::RegistryAccessor accessor;
    write(accessor.getRegistry());
}

void AssetRegistry::migrate(const GameVersion& from, const GameVersion& to) {
    if (compare(from, GameVersion("5.0.0")) <= 0) removeQuietly("cloud_assets");
    if (compare(to, GameVersion("5.1.0")) >= 0 && compare(from, GameVersion("5.1.0")) < 0) {
        removeQuietly("cloud_data");
        removeQuietly("assets_service");
    }
    // Versions that differ only after the third part count as equal, and then the stored flag
    // stays as it was. A step down counts as a change as well.
    if (compare(from, to) == 0) return;
    requirePackUpdates = true;
    save();
}

} // namespace CloudAssets
