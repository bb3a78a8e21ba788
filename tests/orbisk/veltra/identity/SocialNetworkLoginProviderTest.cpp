#include "DeviceLoginSupport.h"
#include "CoreTestSupport.h"
#include "orbisk/veltra/social/RecordingService.h"
#include "util/JSON.h"
#include "veltra/identity/IdentityImpl.h"
#include "veltra/identity/SocialNetworkLoginProvider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace nbx::test {
namespace {

TEST(SocialTablesTest, MethodsServicesAndNetworks) {
    EXPECT_EQ(SocialNetworkLoginProvider::serviceForLoginMethod(2), Social::Facebook);
    EXPECT_EQ(SocialNetworkLoginProvider::serviceForLoginMethod(3), Social::Platform);
    EXPECT_EQ(SocialNetworkLoginProvider::serviceForLoginMethod(4), Social::Digits);
    // Methods outside the three known ones give 0, which stands for no service, negative numbers
    // included.
    for (int method : {0, 1, 5, -1})
        EXPECT_EQ(SocialNetworkLoginProvider::serviceForLoginMethod(method), 0) << method;
    EXPECT_EQ(toSocialService(User::GAMECENTER), Social::Platform);
    EXPECT_EQ(toSocialService(User::NONE), 0);
    EXPECT_EQ(fromSocialService(Social::Digits), User::DIGITS);
    // Converting back is not total: a service without a counterpart among the user's networks
    // becomes NONE.
    EXPECT_EQ(fromSocialService(Social::Others), User::NONE);
}

TEST(SocialTablesTest, ExchangeBodies) {
    Social::GetUserProfileResponse facebook;
    facebook.service = Social::Facebook;
    facebook.accessToken = "T";
    facebook.user.userId = "U";
    facebook.appId = "A";
    EXPECT_EQ(SocialNetworkLoginProvider::makeAuthBody(facebook).toString(),
              R"({"externalAttributes":{"accessToken":"T","clientId":"A","userId":"U"},"provider":"facebook"})");
    // Empty values are left out of the body altogether, not sent as empty strings; the user id
    // remains.
    facebook.accessToken.clear();
    facebook.appId.clear();
    EXPECT_EQ(SocialNetworkLoginProvider::makeAuthBody(facebook).toString(),
              R"({"externalAttributes":{"userId":"U"},"provider":"facebook"})");

    Social::GetUserProfileResponse digits;
    digits.service = Social::Digits;
    digits.accessToken = "plain";
    // For Digits the token in the body comes from the authorization parameter, so the plain
    // accessToken set above must not appear. The provider address travels along as a separate
    // attribute.
    digits.user.customParams = {{"X-Auth-Service-Provider", "https://verify"},
                                {"X-Verify-Credentials-Authorization", "OAuth x"}};
    EXPECT_EQ(SocialNetworkLoginProvider::makeAuthBody(digits).toString(),
              R"({"externalAttributes":{"accessToken":"OAuth x","digitsServiceProviderUrl":"https://verify"},)"
              R"("provider":"digits"})");
}

// Social logins against the fake's exchange, sent for a device-logged-in account identity.
class SocialLoginTest : public DeviceLoginTest {
protected:
    void SetUp() override {
        DeviceLoginTest::SetUp();
        // The fake needs both services: one for the device's identity, one to answer the exchange.
        backend.addIdentityService();
        backend.addExternalAuth();
        adapter->accessToken = "fb-token";
        adapter->appId = "fb-app";
        socialServices.enter(Social::Facebook, adapter);
    }
    void TearDown() override {
        DeviceLoginTest::TearDown();
    }

    struct Outcome {
        bool success = false;
        Tokens tokens;
    };
    // Waits for the one answer of a login; the exchange answers on its own thread.
    Outcome run(SocialNetworkLoginProvider& provider, int32_t method) {
        std::mutex mutex;
        Outcome outcome;
        std::atomic<int> answers{0};
        provider.login(method, [&](bool success, const Tokens& tokens) {
            // The lock guards outcome, which is written on the exchange's thread. The counter
            // rises only after outcome is filled, so a waiter that sees it above 0 and then takes
            // the lock reads a complete result.
            std::lock_guard lock(mutex);
            outcome = {success, tokens};
            ++answers;
        });
        EXPECT_TRUE(eventually([&] { return answers > 0; }));
        std::lock_guard lock(mutex);
        return outcome;
    }
    std::vector<Seen> exchanges() const { return backend.seen("POST", "/identity/2.0/external/auth"); }

    SocialServiceScope socialServices;
    std::shared_ptr<RecordingService> adapter = std::make_shared<RecordingService>();
    // Built with the fixture, hence before SetUp adds the backend's services; the device login
    // happens only once a token is needed.
    identity::IdentityImpl account{makeDevice(), Social::getInstance()};
};

TEST_F(SocialLoginTest, RefusedSocialLoginSendsNothing) {
    adapter->loginSucceeds = false;
    SocialNetworkLoginProvider provider(account, Social::getInstance());
    const Outcome outcome = run(provider, Identity::LOGIN_FACEBOOK);
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.tokens.accessToken + outcome.tokens.refreshToken, "");
    // The unfiltered list would show a device login as well, so a refusal must come before the
    // provider asks for any token.
    EXPECT_TRUE(backend.seen().empty());
    // A service with nothing behind it is refused by the social layer itself.
    EXPECT_FALSE(run(provider, Identity::LOGIN_DIGITS).success);
    EXPECT_TRUE(backend.seen().empty());
}

TEST_F(SocialLoginTest, ExchangeGivesTheBackendsTokens) {
    SocialNetworkLoginProvider provider(account, Social::getInstance());
    const Outcome outcome = run(provider, Identity::LOGIN_FACEBOOK);
    ASSERT_TRUE(outcome.success);
    // The token is looked up in the backend, which proves that it was issued there for this
    // network and user, and not passed on from the adapter.
    EXPECT_EQ(backend.findToken(outcome.tokens.accessToken)->subject, "facebook:u1");
    // The order matters: the profile is asked for only after the network's login has succeeded.
    EXPECT_EQ(adapter->calls, (std::vector<std::string>{"login", "getUserProfile"}));
    ASSERT_EQ(exchanges().size(), 1u);
    EXPECT_EQ(exchanges()[0].body,
              R"({"externalAttributes":{"accessToken":"fb-token","clientId":"fb-app","userId":"u1"},)"
              R"("provider":"facebook"})");
    EXPECT_EQ(exchanges()[0].header("Content-Type"), "application/json");
    // Not logged in yet as an account: the exchange goes out with the device's token.
    EXPECT_EQ(exchanges()[0].header("X-Access-Token"), account.getLevel1Identity()->getStoredAccessToken());

    // Logged in to the network already: straight to its profile.
    run(provider, Identity::LOGIN_FACEBOOK);
    // The adapter's list keeps growing over both runs, so the second run added a single
    // getUserProfile and no login.
    EXPECT_EQ(adapter->calls, (std::vector<std::string>{"login", "getUserProfile", "getUserProfile"}));
}

TEST_F(SocialLoginTest, FailedExchangesGiveNoTokens) {
    SocialNetworkLoginProvider provider(account, Social::getInstance());
    const std::string path = "/identity/2.0/external/auth";
    // A 401 renews the sender's login once and is asked again: refused twice, it fails.
    const std::vector<std::vector<Answer>> scripts = {
        {{401, "no"}, {401, "still no"}},
        {{500, "down"}},
        {{200, R"({"accessToken":"","expiresIn":1,"refreshToken":"R"})"}},
        {{200, "not json"}},
    };
    // The cases are a repeated refusal, a server error, a well-formed answer whose access token is
    // empty, and a body that is not JSON. The third shows that status 200 alone is not enough for
    // success.
    for (const auto& script : scripts) {
        backend.script("POST", path, script);
        const Outcome outcome = run(provider, Identity::LOGIN_FACEBOOK);
        EXPECT_FALSE(outcome.success) << script[0].status << script[0].body;
        EXPECT_EQ(outcome.tokens.accessToken, "");
    }
    // Now the profile request fails, while the adapter is still logged in from the first run.
    // Without a profile there is nothing to exchange, so the number of requests must stay as it
    // was.
    adapter->profileResult = 2;
    const size_t before = exchanges().size();
    EXPECT_FALSE(run(provider, Identity::LOGIN_FACEBOOK).success);
    EXPECT_EQ(exchanges().size(), before);
}

} // namespace
} // namespace nbx::test
