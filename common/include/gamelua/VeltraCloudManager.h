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

// A cloud service the manager owns; told of new server dates and version changes.
class CloudService {
public:
    virtual ~CloudService() = default;
    virtual void onDateUpdated() {}
    virtual void onGameVersionChanged(const GameVersion&, const GameVersion&) {}
};

// The "remoteNotifications" service: asked to register the device token with the push service again.
class RemoteNotificationsService : public CloudService {
public:
    virtual void requestRegistration() = 0;
};

// The cloud configuration's test-device registration.
class CloudConfiguration {
public:
    virtual ~CloudConfiguration() = default;
    virtual std::string getTestDeviceName() = 0;
    virtual bool isRegisteringTestDevice() = 0;
    // Registered and no registration running.
    virtual bool isTestDeviceRegistered() = 0;
    virtual void startRegisterDevice() = 0;
    virtual void startUnregisterDevice() = 0;
    virtual void onGameVersionChanged(const GameVersion&, const GameVersion&) {}
};

// Owner of the game's cloud services. Offline builds have none: no service and no cloud configuration
// until one is installed.
class VeltraCloudManager {
public:
    VeltraCloudManager(GameLua* game, game::Resources* resources, const std::string& audioFolder,
                       std::vector<uint8_t> saveKey, const std::string& customerString);

    // The service of that class; empty when none runs.
    template <class T> std::weak_ptr<T> getService() const {
        for (const auto& service : services)
            if (auto found = std::dynamic_pointer_cast<T>(service)) return found;
        return {};
    }
    void addService(std::shared_ptr<CloudService> service) { services.push_back(std::move(service)); }

    // The process-wide configuration; throws "CloudConfiguration not available." when none exists.
    static CloudConfiguration& getCloudConfiguration();
    static void requireCloudConfiguration() { getCloudConfiguration(); }
    // Installs the process-wide configuration (null removes it).
    static void setCloudConfiguration(std::shared_ptr<CloudConfiguration> configuration);

    void onDateUpdated();
    void onGameVersionChanged(const GameVersion& from, const GameVersion& to);

    const std::string& getCustomerString() const { return customerString; }

private:
    std::string customerString;
    std::vector<std::shared_ptr<CloudService>> services;
};

} // namespace gamelua
