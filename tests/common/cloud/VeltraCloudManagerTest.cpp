/*
 * Drives the cloud manager and its configuration against a fake backend: session login and retry
 * timer, start of the services, calls passed on to them, lookups, test devices and app tracking.
 * The fixture sets process-wide cloud settings, then make() installs service makers and constructs
 * the manager, which calls them. A test then alternates fireUpdate, which hands over frame time
 * and may start a login, with awaitLogin, which turns the queue until that login has ended.
 * Services are initialized in the first update that finds the identity logged in, so a further
 * fireUpdate follows the wait. Recording services share one trace.
 */
#include "gamelua/VeltraCloudManager.h"

#include "CloudClientSupport.h"
#include "CoreTestSupport.h"
#include "DeviceLoginSupport.h"
#include "cloud/AppTrackService.h"
#include "cloud/Services.h"
#include "framework/App.h"
#include "framework/BundleSettings.h"
#include "gamelua/GameApp.h"
#include "gamelua/GameLuaConfig.h"
#include "lang/Exception.h"
#include "lang/event/EventProcessor.h"
#include "native/GameVersion.h"
#include "pf/KeychainAccessController.h"
#include "util/JSON.h"
#include "veltra/apptrack/AppTrackSdkRegistry.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/core/TestDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using gamelua::CloudConfiguration;
using gamelua::CloudServiceContext;
using gamelua::VeltraCloudManager;
using nbx::test::Answer;
using nbx::test::FakeBackend;
using Texts = std::vector<std::string>;

// Path of the session login. The timer test scripts failures for it, and logins() counts the
// requests that arrived there.
const std::string SESSIONS = std::string("/session/1/apps/") + VeltraCloudManager::CLIENT_ID + "/sessions";
const std::string CONFIGURATION = "/configuration/1.0/sessions/my";

// Every call a service hears, as "<name> <call>", in one trace for all services.
class RecordingService : public gamelua::IVeltraCloudService {
public:
    RecordingService(std::string name, Texts& trace) : name(std::move(name)), trace(trace) {}
    void initialize() override { trace.push_back(name + " initialize"); }
    void activate(bool active) override { trace.push_back(name + (active ? " active" : " inactive")); }
    std::string getName() override { return name; }
    bool isAvailable() override { return available; }
    void update(float) override { trace.push_back(name + " update"); }
    void onDateUpdated() override { trace.push_back(name + " date"); }
    void onGameVersionChanged(const GameVersion& from, const GameVersion& to) override {
        trace.push_back(name + " version " + from.getText() + ">" + to.getText());
    }
    // Public so that a lookup test can switch a registered service to unavailable without removing
    // it.
    bool available = true;

private:
    std::string name;
    // Refers to the fixture's trace, which therefore has to outlive the service.
    Texts& trace;
};

// The ads and channel services as the start links them.
class LinkedAds : public gamelua::AdsService {
public:
    LinkedAds(Texts& trace, nbx::Ads* made) : trace(trace), made(made) {}
    void initialize() override {
        // getAds() answers null until this has run. A test can therefore tell from the pointer the
        // channel receives whether the hand-over came before or after the ads service started.
        trace.push_back("ads initialize");
        ads = made;
    }
    void activate(bool) override {}
    std::string getName() override { return "ads"; }
    nbx::Ads* getAds() const override { return ads; }

private:
    Texts& trace;
    nbx::Ads* made;
    nbx::Ads* ads = nullptr;
};
class LinkedChannel : public gamelua::ChannelService {
public:
    explicit LinkedChannel(Texts& trace) : trace(trace) {}
    void initialize() override { trace.push_back("Channel initialize"); }
    void activate(bool) override {}
    std::string getName() override { return "Channel"; }
    void openChannelViewWithLink(const std::string&, int, int) override {}
    // Appends instead of overwriting, so a second hand-over or one with a null pointer stays
    // visible in the list.
    void linkAds(nbx::Ads* ads) override { linked.push_back(ads); }
    std::vector<nbx::Ads*> linked;

private:
    Texts& trace;
};

// One class per service: the registry refuses a second service of a class.
template <int N> class Service : public RecordingService {
    using RecordingService::RecordingService;
};

// The services in the order the manager makes them.
const Texts MADE = {"remoteNotifications", "ads", "AppTrack", "analytics", "Channel", "assets", "payment"};
// The same seven names sorted by character code: capitals come before small letters, so "Channel"
// stands ahead of "ads". Broadcasts follow this order and not the order of making.
const Texts KEY_ORDER = {"AppTrack", "Channel", "ads", "analytics", "assets", "payment", "remoteNotifications"};

// Expands to one maker per index, pairing the class Service<N> with the name MADE[N]: index 0
// gives remoteNotifications, index 3 analytics. A sequence of six therefore leaves out payment,
// the last name. The makers hold the trace by reference.
template <int... N> std::vector<VeltraCloudManager::ServiceMaker> rows(Texts& trace, std::integer_sequence<int, N...>) {
    return {[&trace](const CloudServiceContext&) { return std::make_shared<Service<N>>(MADE[N], trace); }...};
}

// The expected trace when one call reaches all seven services, such as "AppTrack update", "Channel
// update" and so on to "remoteNotifications update".
Texts each(const std::string& call) {
    Texts lines;
    for (const auto& name : KEY_ORDER)
        lines.push_back(name + " " + call);
    return lines;
}

// Goes through the default event processor instead of calling the manager, so the tests also cover
// that the manager listens for the event. No drawing context is needed, hence the null.
void fireUpdate(float dt) {
    lang::event::EventProcessor::getDefault()->fire(framework::App::EVENT_UPDATE, dt,
                                                    static_cast<gr::Context*>(nullptr));
}

// The game's cloud identity against the fake backend: its app, its session login and its configuration.
class CloudManagerTest : public nbx::test::DeviceLoginTest {
protected:
    void SetUp() override {
        DeviceLoginTest::SetUp();
        backend.addApp(VeltraCloudManager::CLIENT_ID, nbx::test::SECRET);
        backend.addSessionLogin(VeltraCloudManager::CLIENT_ID);
        // This endpoint asks for a token, so it answers after a successful session login. The
        // empty configuration object is enough for the configuration to become ready.
        backend.endpoint("GET", CONFIGURATION, FakeBackend::Access::Token,
                         [](const nbx::test::Seen&) { return nbx::test::Reply{200, R"({"config": {}})"}; });
        gamelua::setCloudDomain(backend.base());
        gamelua::setCloudClientSecret(nbx::test::SECRET);
        // The device id is kept in the keychain, as the program keeps it.
        pf::KeychainAccessController::setKey(std::vector<uint8_t>(32, 0x3c));
        // Once per process, as the shell sets it before any worker runs.
        static const bool named = [] {
            // The initializer of a function-local static runs the first time SetUp gets here;
            // fixtures set up later in the same process skip it.
            pf::KeychainAccessController::setBundleIdentifier("org.kestra.test");
            return true;
        }();
        (void)named;
    }
    void TearDown() override {
        // The manager goes before the fixture's members do: the trace is declared after it and
        // would otherwise be destroyed first, while services still refer to it.
        manager.reset();
        // The makers are static and their closures refer to this fixture or to locals of the test
        // body, so they must not be left for the next manager.
        VeltraCloudManager::installServiceMakers({});
        gamelua::setCloudDomain("");
        gamelua::setCloudClientSecret("");
        pf::KeychainAccessController::setKey({});
        // Answers still on their way go nowhere.
        nbx::test::frame(0);
        DeviceLoginTest::TearDown();
    }

    // The makers have to be installed first because the constructor runs them. If it throws, the
    // assignment does not happen and manager keeps its former value. A second call would construct
    // the new manager before destroying the old one, so a test that needs another resets the first
    // itself.
    VeltraCloudManager& make(std::vector<VeltraCloudManager::ServiceMaker> makers = {}) {
        VeltraCloudManager::installServiceMakers(std::move(makers));
        manager = std::make_unique<VeltraCloudManager>(nullptr, nullptr, "audio", std::vector<uint8_t>(32, 7), "store");
        return *manager;
    }
    // Throws when no manager exists, so tests call it between make() and the reset.
    std::shared_ptr<CloudConfiguration> configuration() { return VeltraCloudManager::getCloudConfiguration(); }
    // Turns of the queue, without updates, until the running login has ended.
    void awaitLogin() {
        // Ends on success and on failure alike, so callers check isReady() themselves. An
        // assertion that fails here leaves this helper but not the calling test.
        ASSERT_TRUE(nbx::test::eventually([&] {
            nbx::test::frame(0);
            return !configuration()->isLoginInProgress();
        }));
    }
    // Counts attempts as the backend saw them, including those it answered with an error.
    size_t logins() { return backend.seen("POST", SESSIONS).size(); }

    std::unique_ptr<VeltraCloudManager> manager;
    Texts trace;
};

TEST_F(CloudManagerTest, ServicesHearEveryCallInKeyOrderAndStartOnceInTheFirstLoggedInFrame) {
    make(rows(trace, std::make_integer_sequence<int, 7>()));
    // This update also starts the first login: the wait begins at zero, so no time has to pass.
    fireUpdate(0.1f);
    // Updated from the first frame on, before any login has succeeded.
    EXPECT_EQ(trace, each("update"));
    trace.clear();
    awaitLogin();
    // The login is complete, yet the trace must hold no initialize line: finishing a login starts
    // nothing by itself, the next update does.
    ASSERT_TRUE(configuration()->isReady());
    for (const auto& line : trace)
        EXPECT_EQ(line.find("initialize"), std::string::npos) << line;
    trace.clear();

    // The first frame that finds the identity logged in starts every service before updating any.
    fireUpdate(0.1f);
    // Fourteen lines in two blocks of seven. Were each service initialized and updated in turn,
    // the same lines would come out interleaved and the comparison would fail.
    Texts expected = each("initialize");
    for (const auto& line : each("update"))
        expected.push_back(line);
    EXPECT_EQ(trace, expected);
    EXPECT_TRUE(manager->areServicesStarted());

    trace.clear();
    // Activation arrives as an event, the next two calls directly on the manager. Each goes
    // through all services before the following one begins, which makes 21 lines: seven inactive,
    // seven date, seven version.
    lang::event::EventProcessor::getDefault()->fire(framework::App::EVENT_ACTIVATE, false);
    manager->onDateUpdated();
    manager->onGameVersionChanged(GameVersion("6.5.0"), GameVersion("6.6.0"));
    expected = each("inactive");
    for (const char* call : {"date", "version 6.5.0>6.6.0"})
        for (const auto& line : each(call))
            expected.push_back(line);
    EXPECT_EQ(trace, expected);

    // A lost login and a new one start nothing again.
    backend.revokeTokens();
    // The client forgets its token as well as the backend, and the next line makes sure that the
    // configuration no longer counts as logged in before the timer is moved.
    configuration()->getIdentity()->getIdentityBase().clearAccessToken();
    ASSERT_FALSE(configuration()->isReady());
    // More than the 180 seconds between login attempts, so this one update is enough to make the
    // second login due.
    fireUpdate(200);
    awaitLogin();
    ASSERT_TRUE(configuration()->isReady());
    trace.clear();
    fireUpdate(0.1f);
    // Seven update lines and no initialize line: the manager remembers that it has started its
    // services across the loss of the login.
    EXPECT_EQ(trace, each("update"));
    EXPECT_GE(logins(), 2u);
}

TEST_F(CloudManagerTest, TheStartHandsTheAdManagerTheAdsServiceMadeToTheChannel) {
    // Only compared, never used as an ad manager.
    nbx::Ads* const made = reinterpret_cast<nbx::Ads*>(&trace);
    // The test keeps its own pointer to the channel, so it can read what was linked while the
    // manager shares the same object.
    auto channel = std::make_shared<LinkedChannel>(trace);
    make({[&](const CloudServiceContext&) { return std::make_shared<LinkedAds>(trace, made); },
          [&](const CloudServiceContext&) { return channel; }});
    fireUpdate(0.1f);
    awaitLogin();
    fireUpdate(0.1f);
    // The makers list ads first, but the channel starts first because the capital sorts ahead.
    EXPECT_EQ(trace, (Texts{"Channel initialize", "ads initialize"}));
    // With the channel started before the ads service, a hand-over during the channel's own start
    // would have recorded null. Finding the made pointer shows that the manager links the two
    // after both are initialized.
    EXPECT_EQ(channel->linked, std::vector<nbx::Ads*>{made});
    fireUpdate(0.1f);
    EXPECT_EQ(channel->linked.size(), 1u) << "once, at the start";
}

TEST_F(CloudManagerTest, TheLoginCarriesTheGamesParameters) {
    make();
    // An update of no time is enough for the first login.
    fireUpdate(0);
    awaitLogin();
    ASSERT_EQ(logins(), 1u);
    const util::JSON access = util::JSON::parse(backend.seen("POST", SESSIONS)[0].body).at("access");
    // The distribution channel "store" is the last constructor argument that make() passes, so the
    // table also checks that this argument reaches the request.
    for (const auto& [field, value] : std::vector<std::pair<std::string, std::string>>{
             {"clientId", "FenwhistleTidesFull"},
             {"clientVersion", "6.6.0"},
             {"distributionChannel", "store"},
             {"definition", "SD"},
             {"buildId", "FenwhistleTidesFull"}})
        EXPECT_EQ(access.at(field).getString(), value) << field;
}

TEST_F(CloudManagerTest, TheLoginTimerCountsFrameTimeFromEachAttempt) {
    // Two scripted answers cover the first two attempts. The third falls through to the regular
    // session login and succeeds.
    backend.script("POST", SESSIONS, {{500, "down"}, {500, "down"}});
    make();
    struct Step {
        const char* what;
        float dt;
        int activate;  // -1 none, 0 inactive, 1 active
        size_t logins;
        float wait;
    };
    // The rows build on each other and cannot be reordered. Logins is the running total and wait
    // the seconds left after the row. An attempt sets the wait to 180; 179.5 leave 0.5, and the
    // next half second brings the second attempt. After 60 more seconds 120 are left, activation
    // cuts them to 12, and 11 and 1 use them up for the third.
    const std::vector<Step> steps = {
        {"the first update logs in", 0.5f, -1, 1, 180},
        {"none before 180 s", 179.5f, -1, 1, 0.5f},
        {"inactive changes nothing", 0, 0, 1, 0.5f},
        {"the next after 180 s", 0.5f, -1, 2, 180},
        {"120 s left", 60, -1, 2, 120},
        {"active: a tenth", 0, 1, 2, 12},
        {"11 s later none", 11, -1, 2, 1},
        {"then the third, which succeeds", 1, -1, 3, 180},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // A row either fires the activation event or passes time; in the first case its dt is not
        // used.
        if (step.activate >= 0)
            lang::event::EventProcessor::getDefault()->fire(framework::App::EVENT_ACTIVATE, step.activate == 1);
        else
            fireUpdate(step.dt);
        // No new login while one runs: updates of no time start none until it has ended.
        fireUpdate(0);
        // The request has to be answered before the counts are read, and the wait must already
        // have been set again by then.
        awaitLogin();
        EXPECT_EQ(logins(), step.logins);
        EXPECT_FLOAT_EQ(configuration()->getLoginWait(), step.wait);
    }
    EXPECT_TRUE(configuration()->isReady());
}

TEST_F(CloudManagerTest, AnIdentityLoggedInBeforeTheFirstUpdateStartsNoLogin) {
    make(rows(trace, std::make_integer_sequence<int, 1>()));
    bool done = false;
    // Both callbacks set the flag, so the loop below also ends when the login fails; the checks
    // after it then tell.
    configuration()->getIdentity()->login(0, [&] { done = true; }, [&](int32_t, const std::string&) { done = true; });
    ASSERT_TRUE(nbx::test::eventually([&] {
        nbx::test::frame(0);
        return done;
    }));
    fireUpdate(1);
    // The single login is the one the test made itself. The wait still being zero shows that the
    // manager began no attempt of its own.
    EXPECT_EQ(logins(), 1u);
    EXPECT_EQ(configuration()->getLoginWait(), 0.0f);
    // One update both initializes and updates, since the identity was already logged in when it
    // came.
    EXPECT_EQ(trace, (Texts{"remoteNotifications initialize", "remoteNotifications update"}));
}

TEST_F(CloudManagerTest, LookupsFindExactNamesOnly) {
    make(rows(trace, std::make_integer_sequence<int, 7>()));
    EXPECT_TRUE(VeltraCloudManager::isServiceAvailable("Channel"));
    EXPECT_FALSE(VeltraCloudManager::isServiceAvailable("channel"));
    EXPECT_FALSE(VeltraCloudManager::isServiceAvailable("unknown"));
    EXPECT_TRUE(configuration()->isServiceAvailable("ads"));
    ASSERT_NE(VeltraCloudManager::findService("assets"), nullptr);
    EXPECT_EQ(VeltraCloudManager::findService("assets")->getName(), "assets");
    // Lookup by class: rows() gave Service<3> the fourth name in MADE.
    EXPECT_EQ(VeltraCloudManager::getService<Service<3>>().lock()->getName(), "analytics");
    // A service named "AppTrack" is registered, but its class is Service<2>. A lookup by class
    // goes by the type and not by the name, so the returned weak pointer is empty.
    EXPECT_TRUE(VeltraCloudManager::getService<cloud::AppTrackService>().expired());
    // The cast holds because rows() makes nothing but classes derived from RecordingService.
    static_cast<RecordingService*>(VeltraCloudManager::findService("ads"))->available = false;
    EXPECT_FALSE(VeltraCloudManager::isServiceAvailable("ads"));

    manager.reset();
    // Without a manager the configuration lookup throws, while looking up a service by name
    // quietly gives null.
    EXPECT_THROW(VeltraCloudManager::getCloudConfiguration(), lang::Exception);
    for (const auto& name : MADE)
        EXPECT_EQ(VeltraCloudManager::findService(name), nullptr) << name;

    // A lookup of a missing name inserts nothing: no service hears the next frame.
    make(rows(trace, std::make_integer_sequence<int, 6>()));
    EXPECT_EQ(VeltraCloudManager::findService("payment"), nullptr);
    EXPECT_EQ(VeltraCloudManager::findService("payment"), nullptr);
    trace.clear();
    fireUpdate(0);
    EXPECT_EQ(trace.size(), 6u);
}

// Both services are Service<0> and differ in name alone, so the refusal is by class. The message
// carries the name of the second one, the service that was turned away.
TEST_F(CloudManagerTest, ASecondServiceOfOneClassIsRefused) {
    auto maker = [this](const std::string& name) -> VeltraCloudManager::ServiceMaker {
        return [this, name](const CloudServiceContext&) { return std::make_shared<Service<0>>(name, trace); };
    };
    try {
        make({maker("first"), maker("second")});
        ADD_FAILURE() << "nothing was thrown";
    } catch (const lang::Exception& e) {
        EXPECT_STREQ(e.what(), "Service with type second already registered.");
    }
    // A failed construction leaves nothing registered: the first service, accepted before the
    // throw, is gone again.
    EXPECT_EQ(VeltraCloudManager::findService("first"), nullptr);
    EXPECT_THROW(VeltraCloudManager::getCloudConfiguration(), lang::Exception);
}

TEST_F(CloudManagerTest, WithoutACloudAddressLoginsFailQuietlyAndNothingStarts) {
    gamelua::setCloudDomain("");
    make(rows(trace, std::make_integer_sequence<int, 7>()));
    nbx::test::LogRecorder log;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // 200 seconds exceed the wait of 180, so a login attempt is due in each of the three
        // passes.
        fireUpdate(200);
        awaitLogin();
    }
    EXPECT_FALSE(configuration()->isReady());
    EXPECT_FALSE(manager->areServicesStarted());
    for (const auto& line : trace)
        EXPECT_EQ(line.find("initialize"), std::string::npos) << line;
    // A lower level is more severe here, so greater than WARNING means that neither a warning nor
    // an error was logged.
    for (const auto& r : log.records())
        EXPECT_GT(r.level, lang::log::WARNING) << r.tag << ": " << r.message;
}

// Test devices over a session of the test's own, against the landed route.
class CloudTestDeviceTest : public nbx::test::RegistryRoots {
protected:
    void SetUp() override {
        RegistryRoots::SetUp();
        // Registering posts to the collection; unregistering deletes the entry of this device's id
        // below it. Neither route asks for a token.
        for (const auto& [method, path] : {std::pair<std::string, std::string>{"POST", DEVICES},
                                           {"DELETE", DEVICES + "/" + nbx::TestDevice::getTestDeviceId()}})
            backend.endpoint(method, path, FakeBackend::Access::Open,
                             [](const nbx::test::Seen&) { return nbx::test::Reply{200, "{}"}; });
    }
    void TearDown() override {
        // The configuration goes while the backend still exists, and the frame then delivers what
        // was still queued.
        configuration.reset();
        nbx::test::frame(0);
        RegistryRoots::TearDown();
    }
    void await() {
        ASSERT_TRUE(nbx::test::eventually([&] {
            nbx::test::frame(0);
            return !configuration->isRegisteringDevice();
        }));
    }

    const std::string DEVICES = "/session/1/apps/APP/test_devices";
    FakeBackend backend;
    // Members are initialized in the order of declaration, so the backend must stay above this
    // one, which needs its address.
    std::unique_ptr<CloudConfiguration> configuration = std::make_unique<CloudConfiguration>(
        std::make_shared<nbx::test::FakeIdentity>(backend.base()));
};

TEST_F(CloudTestDeviceTest, RegisteredIsTheOutcomeOfTheLastRequest) {
    struct Step {
        bool registering;
        int status;
        bool registered;
    };
    // The last two rows show that the flag follows the latest request and keeps no history: an
    // unregister answered with 500 reads as registered, even right after one that succeeded.
    for (const Step& step : {Step{true, 200, true}, Step{true, 500, false}, Step{true, 200, true},
                             Step{false, 200, false}, Step{false, 500, true}}) {
        SCOPED_TRACE(std::string(step.registering ? "register " : "unregister ") + std::to_string(step.status));
        const std::string path = step.registering ? DEVICES : DEVICES + "/" + configuration->getTestDeviceId();
        backend.script(step.registering ? "POST" : "DELETE", path, {Answer{step.status, "{}"}});
        step.registering ? configuration->startRegisterDevice() : configuration->startUnregisterDevice();
        EXPECT_TRUE(configuration->isRegisteringDevice());
        // While a request runs the device counts as not registered, also in the rows that follow a
        // successful registration.
        EXPECT_FALSE(configuration->isDeviceRegistered());
        await();
        EXPECT_EQ(configuration->isDeviceRegistered(), step.registered);
    }
    EXPECT_EQ(backend.seen("POST", DEVICES).size(), 3u);
    const std::string id = configuration->getTestDeviceId();
    // The id is six characters long and the same at each call, which the DELETE path above relies
    // on.
    EXPECT_EQ(id.size(), 6u);
    EXPECT_EQ(configuration->getTestDeviceId(), id);
}

TEST_F(CloudTestDeviceTest, AnAnswerAfterTheConfigurationIsGoneReachesNobody) {
    // The answer is held back until release(), which lets the test destroy the configuration
    // between request and answer.
    backend.script("POST", DEVICES, {Answer{200, "{}", false, 0, -1, true}});
    configuration->startRegisterDevice();
    ASSERT_TRUE(nbx::test::eventually([&] { return backend.seen("POST", DEVICES).size() == 1; }));
    configuration.reset();
    backend.release();
    // Nothing is compared here. The test passes if these turns deliver the late answer without
    // reaching into the destroyed configuration.
    for (int i = 0; i < 5; ++i)
        nbx::test::frame(0);
}

// The partner's tracking through the library, with an adapter of the test's own under the partner's name.
class Partner : public nbx::AppTrackSdkInterface {
public:
    explicit Partner(Texts& loads) : loads(loads) {}
    bool isEnabledByDefault() override { return true; }
    // Joins the arguments with a space and adds " debug" for a debug load, so the comparison in
    // the test also shows that debug was off.
    void load(const std::string& customerId, const std::string& publisherId, bool debug) override {
        loads.push_back(customerId + " " + publisherId + (debug ? " debug" : ""));
    }

private:
    Texts& loads;
};

const std::string KEY = "0123456789abcdef0123456789abcdef";

TEST_F(CloudManagerTest, AppTrackingStartsWithTheFirstLoginWithThePartnersSettings) {
    Texts loads;
    // The settings name the partner "Partner"; the adapter is found under that name with "Sdk"
    // appended. The factory refers to a local of this test, which is why the registration is
    // removed at the end.
    nbx::AppTrackSdkRegistry::add("PartnerSdk", [&loads] { return std::make_unique<Partner>(loads); });
    // The lookup given as second argument answers null for any name, so the values come from the
    // JSON text alone.
    const framework::BundleSettings settings(R"({"KESTRA_TRACKING_PARTNER": "Partner",
        "KESTRA_TRACKING_PARTNER_KEY": ")" + KEY + R"(", "KESTRA_TRACKING_PARTNER_APP_ID": "12345678"})",
                                             [](const char*) -> const char* { return nullptr; });
    cloud::installServices(settings);
    manager = std::make_unique<VeltraCloudManager>(nullptr, nullptr, "audio", std::vector<uint8_t>(32, 7), "");
    const auto service = VeltraCloudManager::getService<cloud::AppTrackService>().lock();
    ASSERT_TRUE(service);
    EXPECT_TRUE(VeltraCloudManager::isServiceAvailable("AppTrack"));
    EXPECT_EQ(service->getAppTrack(), nullptr);

    fireUpdate(0);
    awaitLogin();
    // The login has ended, but tracking is created when the services start, which takes the next
    // update.
    EXPECT_EQ(service->getAppTrack(), nullptr);
    fireUpdate(0);
    EXPECT_NE(service->getAppTrack(), nullptr);
    // Loading the adapter may take further turns of the queue after the service has its tracking
    // object.
    ASSERT_TRUE(nbx::test::eventually([&] {
        nbx::test::frame(0);
        return !loads.empty();
    }));
    // Params {name, key, app id}: the adapter loads with the app id as customer and the key as publisher.
    EXPECT_EQ(loads, Texts{"12345678 " + KEY});
    EXPECT_EQ(backend.seen("GET", CONFIGURATION).size(), 1u);
    nbx::AppTrackSdkRegistry::remove("PartnerSdk");
}

TEST(TrackingSettings, EmptyOrMalformedPartnerSettingsAreNamed) {
    struct Case {
        cloud::TrackingSettings settings;
        std::string faults;
    };
    // A name must be present, a key must be 32 hexadecimal digits in either case, and an app id
    // exactly eight digits. Cutting one character leaves a key of 31, the "g" keeps the length but
    // is no such digit, and "123456789" is one digit too long. Faults are listed in the order
    // name, key, app id.
    const std::vector<Case> cases = {
        {{"Partner", KEY, "12345678", "", ""}, ""},
        {{"Partner", "0123456789ABCDEF0123456789ABCDEF", "00000000", "", ""}, ""},
        {{"", KEY, "12345678", "", ""}, "KESTRA_TRACKING_PARTNER"},
        {{"Partner", KEY.substr(1), "12345678", "", ""}, "KESTRA_TRACKING_PARTNER_KEY"},
        {{"Partner", "g" + KEY.substr(1), "1234567x", "", ""},
         "KESTRA_TRACKING_PARTNER_KEY, KESTRA_TRACKING_PARTNER_APP_ID"},
        {{"Partner", KEY, "123456789", "", ""}, "KESTRA_TRACKING_PARTNER_APP_ID"},
        {{}, "KESTRA_TRACKING_PARTNER, KESTRA_TRACKING_PARTNER_KEY, KESTRA_TRACKING_PARTNER_APP_ID"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.settings.faults(), c.faults) << c.settings.partnerName << "/" << c.settings.partnerKey << "/"
                                                 << c.settings.partnerAppId;
}

TEST_F(CloudManagerTest, UnusablePartnerSettingsLeaveTrackingOffWithOneWarning) {
    // Name and key are absent and the app id has four digits instead of eight, so the warning must
    // list all three settings.
    cloud::installServices(framework::BundleSettings(R"({"KESTRA_TRACKING_PARTNER_APP_ID": "1234"})",
                                                     [](const char*) -> const char* { return nullptr; }));
    manager = std::make_unique<VeltraCloudManager>(nullptr, nullptr, "audio", std::vector<uint8_t>(32, 7), "");
    fireUpdate(0);
    awaitLogin();
    // Recording begins after the login, so the messages compared are those of the update that
    // starts the services.
    nbx::test::LogRecorder log;
    fireUpdate(0);
    const auto service = VeltraCloudManager::getService<cloud::AppTrackService>().lock();
    // Unusable settings turn off tracking alone: the service exists and the manager counts its
    // services as started.
    ASSERT_TRUE(service && manager->areServicesStarted());
    EXPECT_EQ(service->getAppTrack(), nullptr);
    Texts warnings;
    for (const auto& r : log.records())
        if (r.level <= lang::log::WARNING) warnings.push_back(r.tag + ": " + r.message);
    EXPECT_EQ(warnings, Texts{"AppTrack: App tracking is off: settings KESTRA_TRACKING_PARTNER, "
                              "KESTRA_TRACKING_PARTNER_KEY, KESTRA_TRACKING_PARTNER_APP_ID are empty or malformed"});
}

} // namespace
