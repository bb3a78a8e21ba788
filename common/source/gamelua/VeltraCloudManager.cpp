#include "gamelua/VeltraCloudManager.h"

#include "lang/Exception.h"

namespace gamelua {

// The game, its resources, the audio folder and the save key serve the services only.
VeltraCloudManager::VeltraCloudManager(GameLua*, game::Resources*, const std::string&, std::vector<uint8_t>,
                                       const std::string& customerString)
    : customerString(customerString) {}

void VeltraCloudManager::requireCloudConfiguration() {
    throw lang::Exception("CloudConfiguration not available.");
}

// Without services nobody listens to the date or the version.
void VeltraCloudManager::onDateUpdated() {}

void VeltraCloudManager::onGameVersionChanged(const GameVersion&, const GameVersion&) {}

} // namespace gamelua
