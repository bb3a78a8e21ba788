#include "CoreTestSupport.h"
#include "DeviceLoginSupport.h"
#include "orbisk/veltra/social/RecordingService.h"
#include "util/JSON.h"
#include "veltra/core/CloudRegistry.h"
#include "veltra/core/HttpCloudClient.h"
#include "veltra/core/ServerLogger.h"
#include "veltra/core/ServiceRequest.h"
#include "veltra/core/Utils.h"
#include "veltra/identity/IdentityImpl.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace nbx::test {
namespace {

const std::string KEY = "VeltraIdentityRefreshToken";
const std::string SESSIONS = "/session/1/apps/APP/sessions";
const std::string PROFILE = R"({"accountId":"acc-1","publicAccountId":"pub-1"})";

// The game's identity over the fake backend; callbacks arrive through the frame pump.
class IdentityServiceTest : public DeviceLoginTest {
protected:
    void SetUp() override {
        DeviceLoginTest::SetUp();
        backend.addSessionLogin("APP");
        backend.addIdentityService();
        backend.addExternalAuth();
    }
    void TearDown() override {
        facade.reset();
        DeviceLoginTest::TearDown();
    }

    test::SocialServiceScope socialServices;

    std::shared_ptr<Identity> makeIdentity() {
        return std::make_shared<Identity>(Identity::Params{backend.base(), "APP", "1.2.0", SECRET, "en_GB", "", "", ""});
    }
    std::vector<Seen> sessions() const { return backend.seen("POST", SESSIONS); }

    // The callbacks of login calls, in the order they ran.
    struct Reports {
        std::vector<std::string> entries;
        Identity::SuccessCallback success(const std::string& name) {
            return [this, name] { entries.push_back(name + " ok"); };
        }
        Identity::FailureCallback failure(const std::string& name) {
            return [this, name](int32_t code, const std::string& message) {
                entries.push_back(name + " " + std::to_string(code) + " " + message);
            };
        }
    };
    void pumpUntil(const std::function<bool()>& done) {
        EXPECT_TRUE(eventually([&] {
            frame();
            return done();
        }));
    }
    void login(Reports& reports, const std::string& name, int32_t method = Identity::LOGIN_ACCOUNT) {
        const size_t before = reports.entries.size();
        facade->login(method, reports.success(name), reports.failure(name));
        pumpUntil([&] { return reports.entries.size() > before; });
    }

    std::shared_ptr<Identity> facade = makeIdentity();
};

TEST_F(IdentityServiceTest, StoredRefreshTokenIsAccepted) {
    const std::string stored = backend.addAccount("acc-1", PROFILE);
    CloudRegistry::setString(KEY, stored);
    backend.setSessionConfig(R"({"device.logLevel":"ERROR","flag":true})");
    Reports reports;
    login(reports, "a");
    EXPECT_EQ(reports.entries, std::vector<std::string>{"a ok"});
    ASSERT_EQ(sessions().size(), 1u);
    const util::JSON body = util::JSON::parse(sessions()[0].body);
    EXPECT_EQ(sessions()[0].body, body.toString()) << "compact, members in key order";
    EXPECT_EQ(body.at("refresh").toString(), "{\"token\":\"" + stored + "\"}");
    const util::JSON& access = body.at("access");
    for (const char* name : {"clientId", "clientSignature", "clientSalt", "clientVersion", "persistentGuid",
                             "installationId", "deviceType", "os", "osVersion", "sdkVersion", "kestraVersion",
                             "distributionChannel", "locale", "utcOffset"})
        EXPECT_EQ(access.at(name).getType(), util::JSON::String) << name;
    EXPECT_EQ(access.at("sdkVersion").getString(), "3030000");
    EXPECT_FALSE(sessions()[0].hasHeader("X-Access-Token"));

    EXPECT_TRUE(facade->isLoggedIn());
    EXPECT_EQ(facade->getAccountId(), "acc-1");
    EXPECT_EQ(facade->getHeaders()[1], "Veltra-Sgs: 3, 17");
    EXPECT_EQ(backend.findToken(facade->getAccessToken())->kind, "account");
    const std::string renewed = CloudRegistry::getString(KEY);
    EXPECT_FALSE(renewed.empty());
    EXPECT_NE(renewed, stored);
    EXPECT_EQ(CloudRegistry::getString("CloudUserProfile_default"), PROFILE);
    EXPECT_EQ(facade->getImpl()->getConfiguration().getStoredValue("flag"), "true");

    // A restart has the profile at once and logs in with the token the last login stored.
    facade = makeIdentity();
    EXPECT_EQ(facade->getAccountId(), "acc-1");
    EXPECT_FALSE(facade->isLoggedIn());
    login(reports, "b");
    EXPECT_EQ(util::JSON::parse(sessions().back().body).at("refresh").at("token").getString(), renewed);
    EXPECT_EQ(facade->getAccountId(), "acc-1");
}

TEST_F(IdentityServiceTest, RejectedTokenIsKeptAsideAndAnAnonymousAccountFollows) {
    CloudRegistry::setString(KEY, "refresh-token-nobody-issued");
    Reports reports;
    login(reports, "a");
    EXPECT_EQ(reports.entries, std::vector<std::string>{"a ok"});
    ASSERT_EQ(sessions().size(), 2u);
    EXPECT_EQ(util::JSON::parse(sessions()[1].body).at("refresh").toString(), R"({"token":null})");
    EXPECT_EQ(CloudRegistry::getString(KEY + ".rejected"), "refresh-token-nobody-issued");
    EXPECT_EQ(facade->getAccountId().rfind("anon-", 0), 0u);

    // Refused without a token too: code 401 and the body.
    facade = makeIdentity();
    CloudRegistry::setString(KEY, "");
    facade->getImpl()->clearAccessToken();
    backend.script("POST", SESSIONS, {{401, "who are you"}});
    login(reports, "b");
    EXPECT_EQ(reports.entries.back(), "b 401 Login failed: who are you");
}

// g++ 12's optimiser takes the strings of the case table below for uninitialised where they are
// destroyed; the table is whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST_F(IdentityServiceTest, FailuresAreReportedOnceWithTheirCodes) {
    struct Case {
        Answer answer;
        std::string report;
    };
    const Case cases[] = {
        {{400, "bad"}, "x 4 Client credentials are not valid"},
        {{403, "banned"}, "x 2 banned"},
        {{412, "upgrade"}, "x 3 upgrade"},
        {{500, "down"}, "x 500 Login failed: down"},
        {{200, R"({"profile":{},"segments":[],"userAuth":{"accessToken":"A","expiresIn":1,"refreshToken":"R"}})"},
         "x -1 Login failed: Invalid response string"},
        {{200, R"({"config":[],"profile":{},"segments":[],"userAuth":{"accessToken":"A","expiresIn":1,"refreshToken":"R"}})"},
         "x -1 Login failed: Invalid response string"},
        {{200, "not json"}, "x -1 Login failed: Invalid response string"},
    };
    // Each case has an identity of its own: a login's worker may still be ending after its report
    // came, and a later login call of the same identity would be handed what it still reports.
    std::deque<Reports> kept;
    for (const auto& c : cases) {
        facade = makeIdentity();
        backend.script("POST", SESSIONS, {c.answer});
        Reports& reports = kept.emplace_back();
        login(reports, "x");
        // Nothing more arrives later.
        for (int i = 0; i < 5; ++i)
            frame();
        EXPECT_EQ(reports.entries, std::vector<std::string>{c.report}) << c.answer.status;
        EXPECT_FALSE(facade->isLoggedIn());
        EXPECT_EQ(CloudRegistry::getString(KEY), "") << "nothing of a failed reply is stored";
    }
}

TEST_F(IdentityServiceTest, EachOfTwoQuickLoginCallsReportsItsOwnFailure) {
    // The second call comes while the first is still under way: each fails and reports once, to the
    // callback stored last; neither the first's report in the second's name nor a lost second report.
    backend.script("POST", SESSIONS, {{400, "bad"}, {403, "banned"}});
    Reports reports;
    facade->login(Identity::LOGIN_ACCOUNT, reports.success("a"), reports.failure("a"));
    facade->login(Identity::LOGIN_ACCOUNT, reports.success("b"), reports.failure("b"));
    pumpUntil([&] { return reports.entries.size() >= 2 && sessions().size() == 2; });
    for (int i = 0; i < 5; ++i)
        frame();
    std::sort(reports.entries.begin(), reports.entries.end());
    EXPECT_EQ(reports.entries, (std::vector<std::string>{"b 2 banned", "b 4 Client credentials are not valid"}));
}

TEST_F(IdentityServiceTest, ConcurrentLoginCallsShareOneRequest) {
    backend.script("POST", SESSIONS, {{200, "", true, 300}});
    Reports reports;
    facade->login(0, reports.success("a"), reports.failure("a"));
    facade->login(1, reports.success("b"), reports.failure("b"));
    pumpUntil([&] { return reports.entries.size() == 2; });
    std::sort(reports.entries.begin(), reports.entries.end());
    EXPECT_EQ(reports.entries, (std::vector<std::string>{"a ok", "b ok"}));
    EXPECT_EQ(sessions().size(), 1u);
    // Logged in already: success without a request.
    login(reports, "c");
    EXPECT_EQ(reports.entries.back(), "c ok");
    EXPECT_EQ(sessions().size(), 1u);
}

TEST_F(IdentityServiceTest, ServiceTriggeredLoginsRunOnTheirCallerAndReportToTheLastCall) {
    // An empty bundle: the cloud client's question for a token runs the account login right there.
    backend.endpoint("GET", "/things/1/list", FakeBackend::Access::Token, [](const Seen&) { return Reply{200, "[]"}; });
    EXPECT_EQ(HttpCloudClient().get(*facade, ServiceRequest("things", "1", "list")).body, "[]");
    EXPECT_EQ(sessions().size(), 1u);

    Reports reports;
    login(reports, "a");
    EXPECT_EQ(reports.entries, std::vector<std::string>{"a ok"});
    // The backend forgets the token; the renewal after the 401 is refused with 412.
    backend.revokeTokens();
    backend.script("POST", SESSIONS, {{412, "upgrade"}, {412, "again"}});
    const Exception e = thrownBy([&] { HttpCloudClient().get(*facade, ServiceRequest("things", "1", "list")); });
    EXPECT_EQ(e.getCode(), 412);
    EXPECT_THROW(facade->getAccessToken(), Exception);
    pumpUntil([&] { return reports.entries.size() == 2; });
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ(reports.entries, (std::vector<std::string>{"a ok", "a 3 upgrade"}));
}

TEST_F(IdentityServiceTest, SocialLoginRenewsTheAccountIdOnlyFromKindZeroToOne) {
    auto adapter = std::make_shared<test::RecordingService>();
    adapter->accessToken = "fb-token";
    socialServices.enter(Social::Facebook, adapter);
    // Kind 0 before: a public id, no e-mail, no external network.
    backend.setProfile("facebook:u1",
                       R"({"accountId":"acc-1","externalNetworks":[{"id":"u1","provider":"facebook"}],"publicAccountId":"pub-1"})");
    CloudRegistry::setString("CloudUserProfile_default", PROFILE);
    facade = makeIdentity();
    const std::string uuid = getAccountUUID();
    Reports reports;
    login(reports, "s", Identity::LOGIN_FACEBOOK);
    EXPECT_EQ(reports.entries, std::vector<std::string>{"s ok"});
    EXPECT_EQ(backend.findToken(facade->getImpl()->getStoredAccessToken())->subject, "facebook:u1");
    EXPECT_EQ(facade->getImpl()->getProfile()->getExternalNetwork().id, "u1");
    EXPECT_NE(getAccountUUID(), uuid);
    EXPECT_FALSE(CloudRegistry::getString(KEY).empty());

    // Again: kind 1 before, so the id stays.
    const std::string renewed = getAccountUUID();
    login(reports, "t", Identity::LOGIN_FACEBOOK);
    EXPECT_EQ(getAccountUUID(), renewed);

    // Logout leaves the network and clears everything.
    facade->getImpl()->clearTokens();
    EXPECT_EQ(adapter->calls.back(), "logout");
    EXPECT_FALSE(facade->isLoggedIn());
    EXPECT_EQ(CloudRegistry::getString(KEY) + CloudRegistry::getString("CloudUserProfile_default"), "");

    // A refused social login reports code 5 without any request.
    adapter->loginSucceeds = false;
    adapter->loggedIn = false;
    const size_t requests = backend.seen().size();
    login(reports, "u", Identity::LOGIN_FACEBOOK);
    EXPECT_EQ(reports.entries.back(), "u 5 Failed to login");
    EXPECT_EQ(backend.seen().size(), requests);
}

TEST_F(IdentityServiceTest, DeletingDuringALoginReturnsAtOnceAndNoCallbackRuns) {
    backend.script("POST", SESSIONS, {{200, "", true, 0, -1, true}});
    Reports reports;
    facade->login(0, reports.success("a"), reports.failure("a"));
    EXPECT_TRUE(eventually([&] { return !sessions().empty(); }));
    const auto start = std::chrono::steady_clock::now();
    facade.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "the stalled login holds 3 s";
    backend.release();
    for (int i = 0; i < 20; ++i)
        frame();
    EXPECT_TRUE(reports.entries.empty());
}

// The shutdown switches the log uploader off; a login whose answer comes after it must not switch it on
// again for an identity that is about to go.
TEST_F(IdentityServiceTest, ALoginAnsweredAfterTheShutdownLeavesTheLogUploaderOff) {
    backend.setSessionConfig(R"({"device.logLevel":"ERROR"})");
    ServerLogger& logger = ServerLogger::getInstance();
    Reports reports;
    login(reports, "a");
    ASSERT_TRUE(logger.isEnabled()) << "the reply's log level turns the uploader on";
    facade = makeIdentity();
    EXPECT_FALSE(logger.isEnabled());

    backend.script("POST", SESSIONS, {{200, "", true, 0, -1, true}});
    facade->login(0, reports.success("b"), reports.failure("b"));
    EXPECT_TRUE(eventually([&] { return sessions().size() == 2; }));
    const std::shared_ptr<identity::IdentityImpl> impl = facade->getImpl()->shared_from_this();
    impl->shutdown();
    backend.release();
    impl->waitForTasks();
    EXPECT_TRUE(impl->isLoggedIn()) << "the login itself ended";
    EXPECT_FALSE(logger.isEnabled());
}

} // namespace
} // namespace nbx::test
