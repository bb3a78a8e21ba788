#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GameVersion;
namespace game {
class Resources;
}
namespace nbx {
class IdentitySessionBase;
class TestDevice;
} // namespace nbx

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

// The cloud configuration: this device's registration as a test device of the app, on the
// configuration's identity. Answers arrive on the main thread in a later frame.
class CloudConfiguration {
public:
    explicit CloudConfiguration(std::shared_ptr<nbx::IdentitySessionBase> identity);
    virtual ~CloudConfiguration();
    CloudConfiguration(const CloudConfiguration&) = delete;
    CloudConfiguration& operator=(const CloudConfiguration&) = delete;

    // The device's six-character test-device id.
    std::string getTestDeviceName() const;
    // From the start of a registration or unregistration until its answer.
    bool isRegisteringTestDevice() const { return registering; }
    // Registered by a successful answer, and no registration running.
    bool isTestDeviceRegistered() const { return registered && !registering; }
    void startRegisterDevice();
    void startUnregisterDevice();

    virtual void onGameVersionChanged(const GameVersion&, const GameVersion&) {}

private:
    std::shared_ptr<nbx::IdentitySessionBase> identity;
    // The facade of the running request; replacing it drops the answer of the one before.
    std::unique_ptr<nbx::TestDevice> device;
    bool registering = false;
    bool registered = false;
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
