/*
 * Sets up the cloud services of the game and drives them through the app's events. A manager
 * builds a configuration holding the identity, publishes it for static access, and lets the
 * installed makers create services into a registry shared by the whole process. Frame updates push
 * the login forward, and once the configuration is ready the services are initialized, a single
 * time. Makers must therefore be installed before the manager is constructed. On destruction the
 * manager takes out just the services it registered itself.
 */
#include "gamelua/VeltraCloudManager.h"

#include "framework/App.h"
#include "gamelua/GameApp.h"
#include "gamelua/GameLuaConfig.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "lang/event/EventProcessor.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/core/TestDevice.h"

#include <algorithm>
#include <typeinfo>

namespace gamelua {

namespace {

// Seconds between the starts of two logins.
constexpr float LOGIN_INTERVAL = 180;

// A static inside the function is created at first use, so it is ready however early other static
// objects ask for it.
std::shared_ptr<CloudConfiguration>& configurationHolder() {
    static std::shared_ptr<CloudConfiguration> configuration;
    return configuration;
}

std::vector<VeltraCloudManager::ServiceMaker>& serviceMakers() {
    static std::vector<VeltraCloudManager::ServiceMaker> makers;
    return makers;
}

std::shared_ptr<nbx::Identity> makeIdentity(const std::string& clientId, const std::string& version,
                                            const std::string& clientSecret, const std::string& customerString,
                                            const std::string& definition) {
    return std::make_shared<nbx::Identity>(nbx::Identity::Params{
        cloudDomain(), clientId, version, clientSecret, "", customerString, definition, clientId});
}

} // namespace

// session is copied from identity, which works only while identity is declared before session in
// the class: members are initialized in declaration order.
CloudConfiguration::CloudConfiguration(VeltraCloudManager* manager, GameLua* game, const std::string& clientId,
                                       const std::string& version, const std::string& clientSecret,
                                       const std::string& customerString, const std::string& definition)
    : manager(manager), game(game),
      identity(makeIdentity(clientId, version, clientSecret, customerString, definition)), session(identity) {}

// Without an identity there is nothing to log in: update does no more than count down, and isReady
// asks just whether a session was given.
CloudConfiguration::CloudConfiguration(std::shared_ptr<nbx::IdentitySessionBase> session)
    : session(std::move(session)) {}

CloudConfiguration::~CloudConfiguration() = default;

bool CloudConfiguration::isReady() const {
    return identity ? identity->isLoggedIn() : session != nullptr;
}

// The wait counts from the start of an attempt, not from its failure. A login that fails after 10
// s is tried again about 170 s later, and one still in progress blocks a new one however long it
// takes.
void CloudConfiguration::update(float dt) {
    if (loginWait > 0) loginWait -= dt;
    if (!identity || identity->isLoggedIn()) return;
    if (*loginInProgress || loginWait > 0) return;
    loginWait = LOGIN_INTERVAL;
    *loginInProgress = true;
    // A failure is tried again after the wait; nobody else hears of it.
    const std::shared_ptr<bool> inProgress = loginInProgress;
    identity->login(
        nbx::Identity::LOGIN_ACCOUNT, [inProgress] { *inProgress = false; },
        [inProgress](int32_t, const std::string&) { *inProgress = false; });
}

void CloudConfiguration::activate(bool active) {
    // Coming back to the app shortens the remaining wait to a tenth: 150 s become 15 s.
    if (active) loginWait *= 0.1f;
}

bool CloudConfiguration::isServiceAvailable(const std::string& name) const {
    return VeltraCloudManager::isServiceAvailable(name);
}

std::string CloudConfiguration::getTestDeviceId() const {
    return nbx::TestDevice::getTestDeviceId();
}

void CloudConfiguration::startRegisterDevice() {
    runTestDeviceRequest(true);
}

void CloudConfiguration::startUnregisterDevice() {
    runTestDeviceRequest(false);
}

void CloudConfiguration::runTestDeviceRequest(bool registering) {
    const auto device = std::make_shared<nbx::TestDevice>(session);
    // Each request gets its own number, so overlapping requests keep separate clients in
    // testDevices and an answer releases just its own.
    const uint64_t request = ++testDeviceRequests;
    testDevices[request] = device;
    registeringDevice = true;
    // Runs only while its client lives, which this configuration holds until then.
    const auto answered = [this, request, registering](bool ok) {
        registeringDevice = false;
        // A failed unregistration leaves the device registered.
        deviceRegistered = registering ? ok : !ok;
        // Comes last, as it lets go of the client whose answer is being handled.
        releaseTestDevice(request);
    };
    if (registering)
        device->registerDevice(getTestDeviceId(), answered);
    else
        device->unregisterDevice(getTestDeviceId(), answered);
}

void CloudConfiguration::releaseTestDevice(uint64_t request) {
    releaseFinished(testDevices, request);
}

// The queued callback does nothing but own the object. The object thus outlives the current call
// and can be released from within its own callback.
void releaseNextTurn(std::shared_ptr<const void> done) {
    lang::event::EventProcessor::getDefault()->enqueue(0, [done = std::move(done)] {}, 0.0f);
}

// Named, so that listening to them is not taken for a mistake.
const lang::event::Event<void(const std::string&, const std::string&, bool)>
    VeltraCloudManager::EVENT_REMOTE_NOTIFICATION_RECEIVED(lang::event::newEventId(),
                                                           "VeltraCloudManager::EVENT_REMOTE_NOTIFICATION_RECEIVED");
const lang::event::Event<void(std::shared_ptr<nbx::IdentitySessionBase>)>
    VeltraCloudManager::EVENT_IDENTITY_SESSION_CHANGED(lang::event::newEventId(),
                                                       "VeltraCloudManager::EVENT_IDENTITY_SESSION_CHANGED");
const lang::event::Event<void(const std::string&, const std::string&)>
    VeltraCloudManager::EVENT_AGE_GENDER_CHANGED(lang::event::newEventId(),
                                                 "VeltraCloudManager::EVENT_AGE_GENDER_CHANGED");

VeltraCloudManager::VeltraCloudManager(GameLua* game, game::Resources* resources, const std::string& audioFolder,
                                       std::vector<uint8_t> saveKey, const std::string& customerString)
    : game(game), customerString(customerString) {
    configuration = std::make_shared<CloudConfiguration>(this, game, CLIENT_ID, VERSION, cloudClientSecret(),
                                                         customerString, DEFINITION);
    // Published before the makers run, so a service can already call getCloudConfiguration while
    // it is being constructed.
    configurationHolder() = configuration;
    const CloudServiceContext context{this, game, resources, audioFolder, std::move(saveKey), configuration};
    try {
        for (const auto& make : serviceMakers())
            registerService(make(context));
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so services
        // registered so far would stay in the shared registry with a dangling manager.
        release();
        throw;
    }

    auto* processor = lang::event::EventProcessor::getDefault();
    // Listening starts after the services exist, so the first update finds the registry filled.
    links.push_back(processor->doListen(
        framework::App::EVENT_UPDATE, [this](float dt, gr::Context*) { update(dt); }, true));
    links.push_back(processor->doListen(
        framework::App::EVENT_ACTIVATE, [this](bool active) { activate(active); }, true));
}

VeltraCloudManager::~VeltraCloudManager() {
    release();
    links.clear();
}

void VeltraCloudManager::release() {
    // The services go in key order; only this manager's, should another have been made meanwhile.
    auto& services = registry();
    for (auto it = services.begin(); it != services.end();) {
        if (std::find(registered.begin(), registered.end(), it->second.get()) != registered.end())
            it = services.erase(it);
        else
            ++it;
    }
    registered.clear();
    // setCloudConfiguration may have put another configuration in the holder; that one is left in
    // place.
    if (configurationHolder() == configuration) configurationHolder().reset();
    configuration.reset();
}

void VeltraCloudManager::installServiceMakers(std::vector<ServiceMaker> makers) {
    serviceMakers() = std::move(makers);
}

VeltraCloudManager::Registry& VeltraCloudManager::registry() {
    static Registry services;
    return services;
}

// A null service is ignored. The concrete class must be unique across the registry, even under
// another name, so a second manager making the same classes throws while the first one's services
// are registered. A different class under a name already in use replaces the entry.
void VeltraCloudManager::registerService(const std::shared_ptr<IVeltraCloudService>& service) {
    if (!service) return;
    const std::string name = service->getName();
    const IVeltraCloudService& made = *service;
    for (const auto& [key, existing] : registry()) {
        const IVeltraCloudService* other = existing.get();
        if (other && typeid(*other) == typeid(made))
            throw lang::Exception(lang::Format("Service with type {0} already registered.", name));
    }
    registry()[name] = service;
    registered.push_back(service.get());
}

// The pointer does not own the service and is valid only while the registry or another owner keeps
// it.
IVeltraCloudService* VeltraCloudManager::findService(const std::string& name) {
    const auto found = registry().find(name);
    return found == registry().end() ? nullptr : found->second.get();
}

bool VeltraCloudManager::isServiceAvailable(const std::string& name) {
    IVeltraCloudService* service = findService(name);
    return service && service->isAvailable();
}

// Throws instead of returning null, so callers can use the result directly, but they need a
// configuration to have been published.
std::shared_ptr<CloudConfiguration> VeltraCloudManager::getCloudConfiguration() {
    if (!configurationHolder()) throw lang::Exception("CloudConfiguration not available.");
    return configurationHolder();
}

void VeltraCloudManager::setCloudConfiguration(std::shared_ptr<CloudConfiguration> configuration) {
    configurationHolder() = std::move(configuration);
}

// Readiness is checked before the configuration's own update, so a login completed there starts
// the services in the next frame. Services are updated from the first frame on, even before
// initialize, and have to cope with that.
void VeltraCloudManager::update(float dt) {
    if (!servicesStarted && configuration->isReady()) startServices();
    configuration->update(dt);
    for (const auto& [name, service] : registry())
        service->update(dt);
}

void VeltraCloudManager::startServices() {
    for (const auto& [name, service] : registry())
        service->initialize();
    // Ad links can open the channel from now on.
    auto* ads = dynamic_cast<AdsService*>(findService("ads"));
    auto* channel = dynamic_cast<ChannelService*>(findService("Channel"));
    if (ads && channel) channel->linkAds(ads->getAds());
    servicesStarted = true;
}

void VeltraCloudManager::activate(bool active) {
    // Goes to the published configuration, which may have been replaced or emptied, unlike update,
    // which uses the manager's own.
    if (configurationHolder()) configurationHolder()->activate(active);
    for (const auto& [name, service] : registry())
        service->activate(active);
}

void VeltraCloudManager::onDateUpdated() {
    for (const auto& [name, service] : registry())
        service->onDateUpdated();
}

void VeltraCloudManager::onGameVersionChanged(const GameVersion& from, const GameVersion& to) {
    if (configurationHolder()) configurationHolder()->onGameVersionChanged();
    for (const auto& [name, service] : registry())
        service->onGameVersionChanged(from, to);
}

} // namespace gamelua
