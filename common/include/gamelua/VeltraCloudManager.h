#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GameVersion;
namespace game {
class Resources;
}

namespace gamelua {

class GameLua;

// Owner of the game's cloud services. Offline builds have none: no service and no cloud configuration.
class VeltraCloudManager {
public:
    VeltraCloudManager(GameLua* game, game::Resources* resources, const std::string& audioFolder,
                       std::vector<uint8_t> saveKey, const std::string& customerString);

    // The service of that class; empty when none runs.
    template <class T> std::weak_ptr<T> getService() const { return {}; }
    // Throws "CloudConfiguration not available." when no configuration exists.
    static void requireCloudConfiguration();

    void onDateUpdated();
    void onGameVersionChanged(const GameVersion& from, const GameVersion& to);

    const std::string& getCustomerString() const { return customerString; }

private:
    std::string customerString;
};

} // namespace gamelua
