#pragma once

#include "lang/Object.h"
#include "lang/Ptr.h"
#include "lang/event/Event.h"
#include "lang/event/Link.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class GameVersion;
namespace game {
class Resources;
}
namespace nbx {
class Ads;
class Identity;
class IdentitySessionBase;
class TestDevice;
} // namespace nbx

namespace gamelua {

class GameLua;
class VeltraCloudManager;

// A game cloud service as the manager drives it: started once the identity is logged in, updated every
// frame and told of activation changes from the manager's construction on, before and after its start.
class IVeltraCloudService {
public:
    virtual ~IVeltraCloudService() = default;
    virtual void initialize() = 0;
    virtual void activate(bool active) = 0;
    virtual bool isShowingView() { return false; }
    // The service's key in the registry, compared byte for byte.
    virtual std::string getName() = 0;
    virtual bool isAvailable() { return true; }
    virtual void update(float) {}
    virtual void onDateUpdated() {}
    virtual void onGameVersionChanged(const GameVersion&, const GameVersion&) {}
};

// The "remoteNotifications" service as GameLua reaches it: asked to register the device with the push
// service again.
class RemoteNotificationsService : public IVeltraCloudService {
public:
    virtual void resetRegistration() = 0;
};

// The "Channel" service as the game reaches it: the links the application was opened with open the
// channel, and the ads service's ad manager takes the channel's ad links.
class ChannelService : public IVeltraCloudService {
public:
    // The view size in pixels.
    virtual void openChannelViewWithLink(const std::string& link, int width, int height) = 0;
    // Null links nothing.
    virtual void linkAds(nbx::Ads* ads) = 0;
};

// The "ads" service as the manager reaches it: its ad manager goes to the channel service at the start.
class AdsService : public IVeltraCloudService {
public:
    // Null before initialize.
    virtual nbx::Ads* getAds() const = 0;
};

// Lets the object go at the next turn of the default queue, not inside a callback of its own: a
// cloud client that goes waits for its running callbacks.
void releaseNextTurn(std::shared_ptr<const void> done);
// Takes the client of a finished request out of those held until their answers, and lets it go so.
template <class T> void releaseFinished(std::map<uint64_t, std::shared_ptr<T>>& held, uint64_t request) {
    const auto found = held.find(request);
    if (found == held.end()) return;
    releaseNextTurn(std::move(found->second));
    held.erase(found);
}

// The game's cloud identity, kept logged in: a login at once, then at most every 180 s of frame time
// while it is not, sooner after a return to the foreground. Also this device's registration as a test
// device of the app. Main thread only; answers arrive in later frames.
class CloudConfiguration {
public:
    // The identity from the application's parameters: the cloud base address (cloudDomain()), the client
    // id, the version, the secret, no locale, the customer string as distribution channel, the
    // definition and the client id again as build id.
    CloudConfiguration(VeltraCloudManager* manager, GameLua* game, const std::string& clientId,
                       const std::string& version, const std::string& clientSecret,
                       const std::string& customerString, const std::string& definition);
    // Over an identity session the caller keeps logged in: ready, and no login of its own.
    explicit CloudConfiguration(std::shared_ptr<nbx::IdentitySessionBase> session);
    virtual ~CloudConfiguration();
    CloudConfiguration(const CloudConfiguration&) = delete;
    CloudConfiguration& operator=(const CloudConfiguration&) = delete;

    // The identity holds an access token.
    bool isReady() const;
    // Null for a configuration over a given session.
    std::shared_ptr<nbx::Identity> getIdentity() const { return identity; }
    // The same identity as the library's clients take it.
    std::shared_ptr<nbx::IdentitySessionBase> getIdentitySession() const { return session; }

    // The login timer, once per frame.
    void update(float dt);
    // Active: the wait for the next login shrinks to a tenth.
    void activate(bool active);
    virtual void onGameVersionChanged() {}
    bool isServiceAvailable(const std::string& name) const;

    void startRegisterDevice();
    void startUnregisterDevice();
    // From the start of a test-device request until its answer.
    bool isRegisteringDevice() const { return registeringDevice; }
    // What the last finished request left, while none runs.
    bool isDeviceRegistered() const { return deviceRegistered && !registeringDevice; }
    // This device's six-character test-device id.
    std::string getTestDeviceId() const;

    float getLoginWait() const { return loginWait; }
    bool isLoginInProgress() const { return *loginInProgress; }

private:
    void runTestDeviceRequest(bool registering);
    void releaseTestDevice(uint64_t request);

    VeltraCloudManager* manager = nullptr;
    // Shared with the login's callbacks, which may outlive the configuration.
    std::shared_ptr<bool> loginInProgress = std::make_shared<bool>(false);
    bool registeringDevice = false;
    bool deviceRegistered = false;
    float loginWait = 0;
    GameLua* game = nullptr;
    std::shared_ptr<nbx::Identity> identity;
    std::shared_ptr<nbx::IdentitySessionBase> session;
    // Each test-device client lives until its answer: its callbacks are dropped when it goes.
    std::map<uint64_t, std::shared_ptr<nbx::TestDevice>> testDevices;
    uint64_t testDeviceRequests = 0;
};

// What a service maker is given: the manager's arguments and the shared configuration.
struct CloudServiceContext {
    VeltraCloudManager* manager;
    GameLua* game;
    game::Resources* resources;
    std::string audioFolder;
    std::vector<uint8_t> saveKey;
    std::shared_ptr<CloudConfiguration> configuration;
};

// Owner of the game's cloud services and of the cloud configuration, kept process-wide for the lookups.
// The services come from the process-wide table of makers the program installs; without one the
// manager holds none.
class VeltraCloudManager : public lang::Object {
public:
    using ServiceMaker = std::function<std::shared_ptr<IVeltraCloudService>(const CloudServiceContext&)>;

    // The client id, version and definition of the game's cloud identity.
    static constexpr const char* CLIENT_ID = "FenwhistleTidesFull";
    static constexpr const char* VERSION = "6.6.0";
    static constexpr const char* DEFINITION = "SD";

    // Makes the configuration and the services in table order, then listens to the frame and activation.
    VeltraCloudManager(GameLua* game, game::Resources* resources, const std::string& audioFolder,
                       std::vector<uint8_t> saveKey, const std::string& customerString);
    ~VeltraCloudManager() override;
    VeltraCloudManager(const VeltraCloudManager&) = delete;
    VeltraCloudManager& operator=(const VeltraCloudManager&) = delete;

    // A push notification for a cloud service: the service's id, the payload (JSON text) and whether the
    // game was active when it arrived. Queued for the frame after its arrival.
    static const lang::event::Event<void(const std::string&, const std::string&, bool)>
        EVENT_REMOTE_NOTIFICATION_RECEIVED;
    // The identity session the cloud analytics sends under from now on.
    static const lang::event::Event<void(std::shared_ptr<nbx::IdentitySessionBase>)> EVENT_IDENTITY_SESSION_CHANGED;
    // The player's age and gender as texts for ad targeting; empty when unknown.
    static const lang::event::Event<void(const std::string& age, const std::string& gender)>
        EVENT_AGE_GENDER_CHANGED;

    // The services managers made from now on are made of, in order.
    static void installServiceMakers(std::vector<ServiceMaker> makers);

    // The first live service of that class in key order; empty when none is.
    template <class T> static std::weak_ptr<T> getService() {
        for (const auto& [name, service] : registry())
            if (auto found = std::dynamic_pointer_cast<T>(service)) return found;
        return {};
    }
    // The service under exactly that name, or null; inserts nothing.
    static IVeltraCloudService* findService(const std::string& name);
    static bool isServiceAvailable(const std::string& name);
    // Throws lang::Exception "CloudConfiguration not available." when none exists.
    static std::shared_ptr<CloudConfiguration> getCloudConfiguration();
    // Installs the process-wide configuration (null removes it); for a configuration made elsewhere.
    static void setCloudConfiguration(std::shared_ptr<CloudConfiguration> configuration);

    void update(float dt);
    void activate(bool active);
    void onDateUpdated();
    void onGameVersionChanged(const GameVersion& from, const GameVersion& to);

    const std::string& getCustomerString() const { return customerString; }
    bool areServicesStarted() const { return servicesStarted; }

private:
    using Registry = std::map<std::string, std::shared_ptr<IVeltraCloudService>>;
    static Registry& registry();

    void registerService(const std::shared_ptr<IVeltraCloudService>& service);
    void startServices();
    // Empties the registry of this manager's services, then the holder of its configuration.
    void release();

    GameLua* game;
    bool servicesStarted = false;
    std::vector<lang::Ptr<lang::event::Link>> links;
    std::string customerString;
    std::shared_ptr<CloudConfiguration> configuration;
    // This manager's entries in the registry.
    std::vector<const IVeltraCloudService*> registered;
};

} // namespace gamelua
