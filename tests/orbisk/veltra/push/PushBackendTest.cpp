#include "veltra/push/PushNotifications.h"

#include "DeviceLoginSupport.h"
#include "PushSupport.h"
#include "orbisk/veltra/fakebackend/PushService.h"
#include "veltra/core/IdentitySessionBase.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nbx::test {
namespace {

// The game's identity over the fake backend, logged in on the first request.
class PushBackendTest : public DeviceLoginTest {
protected:
    void SetUp() override {
        DeviceLoginTest::SetUp();
        backend.addSessionLogin("APP");
    }

    PushService service{backend};
    std::shared_ptr<Identity> identity =
        std::make_shared<Identity>(Identity::Params{backend.base(), "APP", "1.2.0", SECRET, "en_GB", "", "", ""});
};

TEST_F(PushBackendTest, TheDeviceIsRegisteredForTheAccountAndWithdrawn) {
    TimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
    PushNotifications push(identity, "0A1B2C3D");
    Outcomes outcomes;
    push.registerDevice(outcomes.success(), outcomes.error());
    pumpUntil(outcomes, 1);
    ASSERT_EQ(outcomes.successes, 1);
    const auto devices = service.devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].messageToken, "0A1B2C3D");
    EXPECT_EQ(devices[0].utcOffset, "3600");
    EXPECT_EQ(devices[0].serviceIds, "channel");
    EXPECT_FALSE(devices[0].subject.empty());

    push.unregisterDevice(outcomes.success(), outcomes.error());
    pumpUntil(outcomes, 2);
    EXPECT_EQ(outcomes.successes, 2);
    EXPECT_TRUE(service.devices().empty());
}

TEST_F(PushBackendTest, TenRegistrationsAtOnceRunOnThreeWorkers) {
    PushNotifications push(identity, "0A1B2C3D");
    service.hold();
    Outcomes outcomes;
    for (int i = 0; i < 10; ++i)
        push.registerDevice(outcomes.success(), outcomes.error());
    // One at a time: each request let through makes room for exactly one more, and requests of
    // surplus workers would have the whole time to arrive.
    for (int passed = 0; passed < 10; ++passed) {
        ASSERT_TRUE(eventually([&] { return service.arrivals() >= std::min(10, passed + 3); }));
        service.letOneGo();
    }
    pumpUntil(outcomes, 10);
    EXPECT_EQ(outcomes.successes, 10);
    EXPECT_TRUE(outcomes.errors.empty());
    EXPECT_EQ(service.arrivals(), 10);
    EXPECT_EQ(service.mostAtOnce(), 3);
    EXPECT_FALSE(outcomes.offMainThread);
}

} // namespace
} // namespace nbx::test
