#include "gamelua/VeltraCloudManager.h"

#include "lang/Exception.h"

namespace gamelua {

namespace {

std::shared_ptr<CloudConfiguration>& configurationSetting() {
    static std::shared_ptr<CloudConfiguration> configuration;
    return configuration;
}

} // namespace

// The game, its resources, the audio folder and the save key serve the services only.
VeltraCloudManager::VeltraCloudManager(GameLua*, game::Resources*, const std::string&, std::vector<uint8_t>,
                                       const std::string& customerString)
    : customerString(customerString) {}

CloudConfiguration& VeltraCloudManager::getCloudConfiguration() {
    if (!configurationSetting()) throw lang::Exception("CloudConfiguration not available.");
    return *configurationSetting();
}

void VeltraCloudManager::setCloudConfiguration(std::shared_ptr<CloudConfiguration> configuration) {
    configurationSetting() = std::move(configuration);
}

void VeltraCloudManager::onDateUpdated() {
    for (const auto& service : services)
        service->onDateUpdated();
}

void VeltraCloudManager::onGameVersionChanged(const GameVersion& from, const GameVersion& to) {
    if (configurationSetting()) configurationSetting()->onGameVersionChanged(from, to);
    for (const auto& service : services)
        service->onGameVersionChanged(from, to);
}

} // namespace gamelua
