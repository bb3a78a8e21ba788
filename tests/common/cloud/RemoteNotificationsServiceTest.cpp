/*
 * Checks how a device's push token is registered or withdrawn and how received notifications
 * become events for other services. The pf functions play the platform, handing in tokens and
 * payloads, while the fake push service takes the requests. An update starts a request when there
 * is a login, a token and an unhandled registration, and later frames bring the answer. Tests
 * count the requests the backend recorded, so they see both that one was sent and that no second
 * one followed.
 */
#include "cloud/RemoteNotifications/RemoteNotificationsService.h"

#include "CloudServiceFixture.h"
#include "lang/event/EventProcessor.h"
#include "orbisk/veltra/fakebackend/PushService.h"
#include "pf/RemoteNotifications.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using nbx::test::PushService;
using Heard = std::tuple<std::string, std::string, bool>;

class RemoteNotificationsServiceTest : public cloud_test::CloudServiceTest {
protected:
    // The service holds a plain pointer to the base fixture's game, so it has to go first.
    void TearDown() override {
        service.reset();
        CloudServiceTest::TearDown();
    }

    cloud::RemoteNotificationsService& makeService() {
        service = std::make_unique<cloud::RemoteNotificationsService>(nullptr, game.get());
        return *service;
    }
    // Counts requests as they reached the backend, whatever the answer was, so a registration
    // answered with 500 counts as well.
    size_t registrations() { return backend.seen("POST", PushService::REGISTER).size(); }
    size_t withdrawals() { return backend.seen("POST", PushService::UNREGISTER).size(); }
    // Frames until that many requests reached the push service.
    void awaitRequests(size_t count) {
        // The count is the total of both kinds since the test began, not the number of new
        // requests. A failed assertion here ends only this helper; the calling test goes on.
        ASSERT_TRUE(nbx::test::eventually([&] {
            nbx::test::frame(0);
            return registrations() + withdrawals() >= count;
        }));
        // Their answers arrive in a later frame.
        for (int i = 0; i < 3; ++i)
            nbx::test::frame(0);
    }

    PushService push{backend};
    std::unique_ptr<cloud::RemoteNotificationsService> service;
};

TEST_F(RemoteNotificationsServiceTest, TheFirstTokenIsRegisteredOnceAfterTheLoginAndAgainWhenAsked) {
    // Before the service exists: the platform tells it at once.
    pf::notifyRemoteNotificationToken("0A1B2C3D");
    makeService();
    EXPECT_EQ(service->getDeviceToken(), "0A1B2C3D");
    // A token that comes while one is held does not replace it.
    pf::notifyRemoteNotificationToken("FFFF0000");
    EXPECT_EQ(service->getDeviceToken(), "0A1B2C3D");

    service->update(0);
    awaitRequests(1);
    // The registration is handled by now, so further updates must leave the count at one.
    service->update(0);
    service->update(0);
    nbx::test::frame(0);
    EXPECT_EQ(registrations(), 1u);
    // The backend records a request before its service has handled it.
    ASSERT_TRUE(nbx::test::eventually([&] { return push.devices().size() == 1u; }));
    EXPECT_EQ(push.devices()[0].messageToken, "0A1B2C3D");

    // Marks the registration as open again, and the next update sends the same token a second
    // time.
    service->resetRegistration();
    service->update(0);
    awaitRequests(2);
    EXPECT_EQ(registrations(), 2u);
    EXPECT_EQ(push.devices()[0].messageToken, "0A1B2C3D");
}

TEST_F(RemoteNotificationsServiceTest, OnlyASettingOfFalseWithdrawsTheDevice) {
    pf::notifyRemoteNotificationToken("0A1B2C3D");
    makeService();
    struct Case {
        const char* settings;
        bool registers;
    };
    // Only the boolean false withdraws. A string, the number 0, a missing entry and a missing
    // settings table all register the device.
    const std::vector<Case> cases = {
        {"gamelua.settings = {remoteNotificationsEnabled = true}", true},
        {"gamelua.settings = {remoteNotificationsEnabled = false}", false},
        {"gamelua.settings = {}", true},
        {"gamelua.settings = {remoteNotificationsEnabled = 'no'}", true},
        {"gamelua.settings = {remoteNotificationsEnabled = 0}", true},
        {"gamelua.settings = nil", true},
    };
    // Running total over all cases, as awaitRequests expects; each case adds exactly one request
    // of either kind.
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        run(c.settings);
        EXPECT_EQ(service->readNotificationSetting(), c.registers);
        // The backend's record grows from case to case, so each case compares with the counts from
        // before its own update.
        const size_t registered = registrations(), withdrawn = withdrawals();
        // Without this the second case would send nothing, since the first has already handled the
        // registration.
        service->resetRegistration();
        service->update(0);
        awaitRequests(++sent);
        EXPECT_EQ(registrations() - registered, c.registers ? 1u : 0u);
        EXPECT_EQ(withdrawals() - withdrawn, c.registers ? 0u : 1u);
    }
}

TEST_F(RemoteNotificationsServiceTest, WithoutATokenAPassSendsNothingUntilOneArrives) {
    makeService();
    // The platform keeps the last token for the process; ctest gives each test a process of its own.
    if (!service->getDeviceToken().empty()) GTEST_SKIP() << "an earlier test of this process gave a token";
    service->update(0);
    // With no token the pass still counts as handled; the arrival of a token is what opens it
    // again, as checked below.
    EXPECT_TRUE(service->isRegistrationHandled());
    for (int i = 0; i < 3; ++i)
        nbx::test::frame(0);
    EXPECT_EQ(registrations() + withdrawals(), 0u);

    pf::notifyRemoteNotificationToken("ABCDEF01");
    EXPECT_FALSE(service->isRegistrationHandled());
    service->update(0);
    awaitRequests(1);
    EXPECT_EQ(registrations(), 1u);
}

TEST_F(RemoteNotificationsServiceTest, NothingIsSentBeforeTheLoginAndAFailureIsLogged) {
    pf::notifyRemoteNotificationToken("0A1B2C3D");
    makeService();
    // An identity that has not logged in.
    gamelua::VeltraCloudManager::setCloudConfiguration(std::make_shared<gamelua::CloudConfiguration>(
        nullptr, nullptr, "APP", "1.0", "client-secret", "", "SD"));
    EXPECT_FALSE(service->isAvailable());
    service->update(0);
    // An update without a login leaves the registration open, so it can still happen once a login
    // is there. The same holds when there is no configuration at all.
    EXPECT_FALSE(service->isRegistrationHandled());
    gamelua::VeltraCloudManager::setCloudConfiguration(nullptr);
    EXPECT_FALSE(service->isAvailable());
    service->update(0);
    EXPECT_FALSE(service->isRegistrationHandled());

    gamelua::VeltraCloudManager::setCloudConfiguration(
        std::make_shared<gamelua::CloudConfiguration>(identity));
    EXPECT_TRUE(service->isAvailable());
    // The next registration is answered with a server error in place of the push service's own
    // answer.
    backend.script("POST", PushService::REGISTER, {nbx::test::Answer{500, "down"}});
    service->update(0);
    EXPECT_TRUE(nbx::test::eventually([&] {
        nbx::test::frame(0);
        return logged(lang::log::ERROR, cloud::RemoteNotificationsService::TAG,
                      "Registering to push notifications failed with error code: 500 and message: ");
    }));
    // Nobody tries again on their own.
    service->update(0);
    nbx::test::frame(0);
    // A failed registration stays handled, so a later update does not repeat it.
    EXPECT_EQ(registrations(), 1u);
}

TEST_F(RemoteNotificationsServiceTest, NotificationsReachTheOtherServicesInTheNextFrame) {
    // Declared before the link, so that it is destroyed after the listener that writes to it.
    std::vector<Heard> heard;
    const auto link = lang::event::EventProcessor::getDefault()->doListen(
        gamelua::VeltraCloudManager::EVENT_REMOTE_NOTIFICATION_RECEIVED,
        [&heard](const std::string& id, const std::string& payload, bool active) {
            heard.emplace_back(id, payload, active);
        },
        true);
    makeService();
    const std::string ads = R"({"service":{"id":"ads"}})";
    // Correctly nested but 100000 levels deep: the payload must neither break the reading of the
    // id nor be lost.
    const std::string deep = cloud_test::join(std::string(100000, '['), std::string(100000, ']'));
    const std::string big =
        cloud_test::join(R"({"service":{"id":"channel","content":")", std::string(1 << 20, 'x'), "\"}}");
    // The active flag is fixed when a notification is received. This one comes while the game is
    // inactive and is delivered with false, although the game is active again by the time the
    // frame runs.
    game->notifyActivation(false);
    pf::notifyRemoteNotificationReceived(ads);
    EXPECT_TRUE(heard.empty());
    game->notifyActivation(true);
    for (const std::string& payload : {std::string("not json"), std::string(R"({"service":{"id":7}})"),
                                       std::string(R"({"service":[1]})"), deep, big})
        pf::notifyRemoteNotificationReceived(payload);
    nbx::test::frame(0);
    // Delivery keeps the order of arrival, and a payload whose service id can't be read as a
    // string is passed on whole with an empty id.
    const std::vector<Heard> expected = {
        {"ads", ads, false},
        {"", "not json", true},
        {"", R"({"service":{"id":7}})", true},
        {"", R"({"service":[1]})", true},
        {"", deep, true},
        {"channel", big, true},
    };
    EXPECT_EQ(heard, expected);

    // Gone from the platform's listeners with the service.
    service.reset();
    heard.clear();
    pf::notifyRemoteNotificationReceived(ads);
    nbx::test::frame(0);
    EXPECT_TRUE(heard.empty());
}

} // namespace
