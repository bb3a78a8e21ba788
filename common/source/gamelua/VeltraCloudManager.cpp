#include "gamelua/VeltraCloudManager.h"

#include "lang/Exception.h"
#include "veltra/core/TestDevice.h"

namespace gamelua {

namespace {

std::shared_ptr<CloudConfiguration>& configurationSetting() {
    static std::shared_ptr<CloudConfiguration> configuration;
    return configuration;
}

} // namespace

CloudConfiguration::CloudConfiguration(std::shared_ptr<nbx::IdentitySessionBase> identity)
    : identity(std::move(identity)) {}

CloudConfiguration::~CloudConfiguration() = default;

std::string CloudConfiguration::getTestDeviceName() const {
    return nbx::TestDevice::getTestDeviceId();
}

void CloudConfiguration::startRegisterDevice() {
    device = std::make_unique<nbx::TestDevice>(identity);
    registering = true;
    // Only a successful answer registers: a failed one leaves the device unregistered.
    device->registerDevice(getTestDeviceName(), [this](bool ok) {
        registering = false;
        registered = ok;
    });
}

void CloudConfiguration::startUnregisterDevice() {
    device = std::make_unique<nbx::TestDevice>(identity);
    registering = true;
    device->unregisterDevice(getTestDeviceName(), [this](bool ok) {
        registering = false;
        registered = !ok;
    });
}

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
