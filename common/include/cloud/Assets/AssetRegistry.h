#pragma once

#include <string>
#include <unordered_map>

class GameVersion;
namespace util {
class JSON;
}

namespace CloudAssets {

// The remote hash of one asset as the asset service last announced it, and the game version that ran then.
struct AssetMeta {
    std::string name;
    std::string remoteHash;
    std::string receivedGameVersion;
};

using AssetMetaTable = std::unordered_map<std::string, AssetMeta>;

// The asset manager's node "tides"/"assets" of the persistent registry: requirePackUpdates and assetsMap
// (per asset {"remoteHash", "receivedGameVersion"}).
class AssetRegistry {
public:
    bool requirePackUpdates = false;
    AssetMetaTable meta;

    // Reads the node of a registry root, making "tides" and "assets" Objects where they are not. A record
    // that is not an Object of two Strings is dropped with a WARNING, one under a name that is no file
    // name with an ERROR; the rest loads. Without an Object "assetsMap" the table stays as it was.
    void read(util::JSON& root);
    // Writes the flag and the table: records of names no longer in the table are removed.
    void write(util::JSON& root) const;

    // The same through the engine's registry, which saves when its accessor goes.
    void load();
    void save() const;

    // The folders an update between the two versions retires ("cloud_assets" up to 5.0.0, "cloud_data" and
    // "assets_service" across 5.1.0); any change of version sets requirePackUpdates. Saves when it did.
    void migrate(const GameVersion& from, const GameVersion& to);
};

} // namespace CloudAssets
