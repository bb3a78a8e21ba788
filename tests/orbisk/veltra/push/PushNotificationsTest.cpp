/*
 * Drives PushNotifications against a scripted HTTP server and checks both the requests it sends
 * and the answers it gives back. A test makes a facade from an identity and a device token, starts
 * a registration or a withdrawal, and pumps frames until Outcomes has counted the answer, because
 * callbacks are expected on the test's own thread. The identity's share count serves as a second
 * gauge: once it is back to one, the work behind a facade has ended.
 */
#include "veltra/push/PushNotifications.h"

#include "CloudClientSupport.h"
#include "PushSupport.h"
#include "veltra/core/Exception.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace nbx::test {
namespace {

using Errors = std::vector<std::pair<int, std::string>>;

class PushNotificationsTest : public ::testing::Test {
protected:
    ScriptServer server;
    // The fixture is the sole owner while no facade is alive, which is why tests below read a use
    // count of 1 as "nothing holds the identity any more".
    std::shared_ptr<FakeIdentity> identity = std::make_shared<FakeIdentity>(server.base());
};

TEST_F(PushNotificationsTest, RegisterSendsTheFormInOrderWithTheStandardOffsetOfTheZone) {
    // Whatever the date, one of the two zones with daylight saving time is in its summer.
    const std::pair<const char*, const char*> zones[] = {
        {"UTC0", "0"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "3600"},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", "36000"},
        {"EST5EDT,M3.2.0,M11.1.0", "-18000"},
    };
    // POSIX zone strings count hours west of Greenwich as positive, so the sign flips: AEST-10
    // gives 10 * 3600 = 36000 and EST5 gives -5 * 3600 = -18000.
    for (const auto& [zone, offset] : zones) {
        SCOPED_TRACE(zone);
        TimeZone tz(zone);
        // The server keeps the requests of the earlier zones, so each round is measured against
        // the count it started with.
        const size_t before = server.seen().size();
        // The token holds characters that would break a form: a bare & or = would split the field,
        // so they must arrive as %26 and %3D, and the space as %20.
        PushNotifications push(identity, "0A1B 2C+/&=");
        Outcomes outcomes;
        push.registerDevice(outcomes.success(), outcomes.error());
        pumpUntil(outcomes, 1);
        EXPECT_EQ(outcomes.successes, 1);
        EXPECT_TRUE(outcomes.errors.empty());
        EXPECT_FALSE(outcomes.offMainThread);
        const auto seen = server.seen();
        ASSERT_EQ(seen.size(), before + 1);
        EXPECT_EQ(seen.back().method, "POST");
        EXPECT_EQ(seen.back().path, "/push/1.0/register");
        EXPECT_EQ(seen.back().body,
                  std::string("messageToken=0A1B%202C%2B%2F%26%3D&utcOffset=") + offset + "&serviceIds=channel");
        EXPECT_EQ(seen.back().header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(seen.back().header("X-Access-Token"), "token-1");
    }
}

TEST_F(PushNotificationsTest, UnregisterSendsNoBody) {
    PushNotifications push(identity, "0A1B");
    Outcomes outcomes;
    push.unregisterDevice(outcomes.success(), outcomes.error());
    pumpUntil(outcomes, 1);
    EXPECT_EQ(outcomes.successes, 1);
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/push/1.0/unregister");
    EXPECT_EQ(seen[0].body, "");
    EXPECT_EQ(seen[0].header("X-Access-Token"), "token-1");
}

TEST_F(PushNotificationsTest, RefusalsReachOnErrorWithTheServersStatusAndBody) {
    PushNotifications push(identity, "0A1B");
    server.script({{500, "push store down"}});
    Outcomes refused;
    push.registerDevice(refused.success(), refused.error());
    pumpUntil(refused, 1);
    EXPECT_EQ(refused.errors, (Errors{{500, "push store down"}}));
    EXPECT_EQ(refused.successes, 0);
    EXPECT_FALSE(refused.offMainThread);

    // A 401 renews the login once and sends the request again with the renewed token.
    server.script({{401, "expired"}});
    Outcomes renewed;
    push.unregisterDevice(renewed.success(), renewed.error());
    pumpUntil(renewed, 1);
    // Only the 401 was scripted, so the repeated request gets the server's default reply, which
    // counts as success.
    EXPECT_EQ(renewed.successes, 1);
    EXPECT_TRUE(renewed.errors.empty());
    EXPECT_EQ(identity->logins, 1);
    const auto seen = server.seen();
    // The refused registration was not sent again after its 500; the withdrawal went out twice,
    // first with the old token and then with the renewed one.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].header("X-Access-Token"), "token-1");
    EXPECT_EQ(seen[2].header("X-Access-Token"), "token-2");
    EXPECT_EQ(seen[2].path, "/push/1.0/unregister");
}

// An identity whose token cannot be read, as a locked keychain would have it.
class BrokenIdentity : public FakeIdentity {
public:
    using FakeIdentity::FakeIdentity;
    std::string getAccessToken() const override { throw std::runtime_error("keychain is locked"); }
};

TEST_F(PushNotificationsTest, FailuresBeforeAnyReplyReachOnErrorWithTheirText) {
    net::test::RawServer dropping("");
    struct Case {
        std::shared_ptr<IdentitySessionBase> identity;
        int code;
        std::string prefix;
    };
    // None of these failures has an HTTP status to pass on, so each reports -1 and the text tells
    // them apart.
    const Case cases[] = {
        {std::make_shared<FakeIdentity>(server.base(), ""), -1, "HttpCloudClient: access token is empty"},
        {std::make_shared<FakeIdentity>(dropping.url("")), -1, "HTTP Exception: HTTP request failed with code "},
        // Not a cloud error, and still an answer.
        {std::make_shared<BrokenIdentity>(server.base()), -1, "keychain is locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        PushNotifications push(c.identity, "0A1B");
        Outcomes outcomes;
        push.registerDevice(outcomes.success(), outcomes.error());
        pumpUntil(outcomes, 1);
        EXPECT_EQ(outcomes.successes, 0);
        ASSERT_EQ(outcomes.errors.size(), 1u);
        EXPECT_EQ(outcomes.errors[0].first, c.code);
        // Searching backwards from position 0 matches at the very start or nowhere, so this
        // compares the prefix and leaves the rest of the message open.
        EXPECT_EQ(outcomes.errors[0].second.rfind(c.prefix, 0), 0u) << outcomes.errors[0].second;
    }
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(PushNotificationsTest, AnEmptyCallbackSendsNothingAndAnIdentityIsRequired) {
    {
        // The block ends the facade's life, without which its share would keep the identity's use
        // count above one.
        PushNotifications push(identity, "0A1B");
        Outcomes outcomes;
        push.registerDevice(outcomes.success(), nullptr);
        push.registerDevice(nullptr, outcomes.error());
        push.unregisterDevice(outcomes.success(), nullptr);
        push.unregisterDevice(nullptr, outcomes.error());
    }
    // The Impl is deleted only after its queued jobs ran, and gives its share of the identity back then.
    ASSERT_TRUE(eventually([&] { return identity.use_count() == 1; }));
    // Checked after the share is back, when no queued job is left that could still send something.
    EXPECT_TRUE(server.seen().empty());

    try {
        PushNotifications push(nullptr, "0A1B");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "PushNotifications: Identity is null.");
    }
}

TEST_F(PushNotificationsTest, AFacadeGoneRightAfterRegisteringStillSendsButCallsNothingBack) {
    // The third member holds the reply back until release(), which keeps the job running while the
    // facade is already destroyed.
    server.script({{200, "ok", true}});
    Outcomes outcomes;
    {
        PushNotifications push(identity, "0A1B");
        push.registerDevice(outcomes.success(), outcomes.error());
    }
    ASSERT_TRUE(eventually([&] { return server.seen().size() == 1; }));
    // The job still runs, so the Impl and the identity it shares are still there.
    EXPECT_GT(identity.use_count(), 1);
    server.release();
    // The Impl goes once its worker is joined, and with it its share of the identity.
    EXPECT_TRUE(eventually([&] { return identity.use_count() == 1; }));
    // A callback queued for the main thread would run in these frames and raise the count.
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ(outcomes.count(), 0u);
    EXPECT_EQ(server.seen()[0].formValue("messageToken"), "0A1B");
}

} // namespace
} // namespace nbx::test
