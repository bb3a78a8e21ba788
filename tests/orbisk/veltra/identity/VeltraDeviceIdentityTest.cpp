/*
 * Logs devices in against a fake HTTP backend and checks the form they send, what they keep from
 * the reply and when they log in again. A test builds a device with makeDevice and triggers a
 * login, either directly through login() or through getValidAccessToken(), which reuses a stored
 * token while it is fresh enough. The requests recorded by the backend come back through logins(),
 * oldest first, and are compared with the device's stored tokens. Scripted answers stand in for
 * the backend's own reply where a failure is wanted, and the test clock moves token expiry without
 * waiting.
 */
#include "DeviceLoginSupport.h"
#include "pf/DeviceInfo.h"
#include "veltra/core/HttpClient.h"
#include "veltra/core/HttpCloudClient.h"
#include "veltra/core/Language.h"
#include "veltra/core/ServiceRequest.h"
#include "veltra/core/Tokens.h"
#include "veltra/core/Utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nbx::test {
namespace {

// The names keep the order in which form() yields them, so comparing the result with a list checks
// the order of the fields as well as their presence.
std::vector<std::string> names(const Seen& seen) {
    std::vector<std::string> list;
    for (const auto& [name, value] : seen.form())
        list.push_back(name);
    return list;
}

TEST_F(DeviceLoginTest, FormNamesInOrderWithTheOptionalOnesOnlyWhenGiven) {
    const std::vector<std::string> always = {"clientId",       "clientSignature", "clientSalt", "clientVersion",
                                             "persistentGuid", "installationId",  "deviceType", "os",
                                             "osVersion",      "sdkVersion",      "kestraVersion"};
    struct Case {
        const char* locale;
        const char* definition;
        const char* buildId;
        std::vector<std::string> optional;
    };
    // The channel is passed empty in these cases, yet distributionChannel is expected, because a
    // default fills it. An empty definition or buildId leaves its field out instead. With "demo"
    // and no build id, the form is the eleven fixed names, then the channel, locale and offset,
    // then definition: fifteen fields.
    const Case cases[] = {
        {"en_GB", "", "", {"distributionChannel", "locale", "utcOffset"}},
        {"en_GB", "demo", "", {"distributionChannel", "locale", "utcOffset", "definition"}},
        {"en_GB", "", "b7", {"distributionChannel", "locale", "utcOffset", "buildId"}},
        {"en_GB", "demo", "b7", {"distributionChannel", "locale", "utcOffset", "definition", "buildId"}},
    };
    for (const auto& c : cases) {
        makeDevice(c.locale, "", c.definition, c.buildId)->login();
        std::vector<std::string> expected = always;
        expected.insert(expected.end(), c.optional.begin(), c.optional.end());
        // The backend keeps the logins of the earlier cases, so back() picks the one this case has
        // just made.
        EXPECT_EQ(names(logins().back()), expected) << c.definition << "/" << c.buildId;
    }
}

TEST_F(DeviceLoginTest, FormValuesAndNoIdentityHeaders) {
    auto device = makeDevice("en_GB", "", "demo", "b7");
    device->login();
    ASSERT_EQ(logins().size(), 1u);
    const Seen login = logins()[0];
    pf::DeviceInfo info;
    // The salt and the signature are missing from this table because they change with each login.
    // The signature is recomputed below from the salt that was sent.
    const std::pair<const char*, std::string> expected[] = {
        {"clientId", "APP"},
        {"clientVersion", "1.2.0"},
        {"persistentGuid", getDeviceId()},
        {"installationId", getAccountUUID()},
        {"deviceType", info.getModel()},
        {"os", "Linux"},
        {"osVersion", info.getOSVersion()},
        {"sdkVersion", "3030000"},
        {"kestraVersion", "66860"},
        {"distributionChannel", "Apple"},
        {"locale", "en_GB"},
        {"utcOffset", getUtcOffsetString()},
        {"definition", "demo"},
        {"buildId", "b7"},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(login.formValue(name), value) << name;
    EXPECT_EQ(login.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(login.hasHeader("X-Access-Token"));
    EXPECT_FALSE(login.hasHeader("Veltra-Sgs"));
    // The backend's own computation from the salt and its copy of the secret.
    EXPECT_EQ(login.formValue("clientSignature"),
              FakeBackend::clientSignature(SECRET, "APP", login.formValue("clientSalt")));

    const auto issued = backend.findToken(device->getStoredAccessToken());
    // Stops the test here if the backend never issued the stored token, because the next lines
    // dereference the result.
    ASSERT_TRUE(issued);
    EXPECT_EQ(issued->kind, "access");
    EXPECT_EQ(issued->subject, getDeviceId());
    EXPECT_EQ(backend.findToken(device->getStoredRefreshToken())->kind, "refresh");
    EXPECT_TRUE(device->isLoggedIn());
}

TEST_F(DeviceLoginTest, ParametersAndTheirDefaults) {
    setPreferredLanguages([] { return std::vector<std::string>{"pt"}; });
    auto device = makeDevice("", "", "", "");
    // The language source is replaced before the parameters are read, so "pt_BR" can only pass if
    // the device settled its locale while it was being built.
    setPreferredLanguages({});
    EXPECT_EQ(device->getParams().locale, "pt_BR");
    EXPECT_EQ(device->getParams().distributionChannel, "Apple");
    EXPECT_EQ(device->getAppParameters(), (std::vector<std::string>{backend.base(), "APP", "1.2.0", SECRET,
                                                                      "pt_BR", "Apple", "", ""}));
    device->login();
    EXPECT_EQ(logins()[0].formValue("locale"), "pt_BR");

    auto named = makeDevice("de", "Steam", "def", "42");
    EXPECT_EQ(named->getAppParameters(),
              (std::vector<std::string>{backend.base(), "APP", "1.2.0", SECRET, "de", "Steam", "def", "42"}));
    // The default channel is static and outlives the device and the test. It is put back to
    // "Apple" below because other tests in this program expect that value.
    IdentityLevel1::setDefaultDistributionChannel("Direct");
    EXPECT_EQ(makeDevice()->getParams().distributionChannel, "Direct");
    IdentityLevel1::setDefaultDistributionChannel("Apple");
}

TEST_F(DeviceLoginTest, EveryLoginHasItsOwnSaltAndSignature) {
    auto device = makeDevice();
    device->login();
    // Copied now because the next login overwrites the stored token.
    const std::string first = device->getStoredAccessToken();
    device->login();
    ASSERT_EQ(logins().size(), 2u);
    EXPECT_NE(logins()[0].formValue("clientSalt"), logins()[1].formValue("clientSalt"));
    EXPECT_NE(logins()[0].formValue("clientSignature"), logins()[1].formValue("clientSignature"));
    EXPECT_EQ(logins()[1].formValue("clientSalt").size(), 40u);
    EXPECT_NE(device->getStoredAccessToken(), first);
}

TEST_F(DeviceLoginTest, SecretsOfAnyLengthSign) {
    for (const std::string& secret : {std::string(), std::string(100, 'k')}) {
        // The backend gets the same secret under the same app id, so the login passes only if both
        // sides compute the same signature from it. After the loop the backend holds the
        // 100-character secret, which "wrong" does not match.
        backend.addApp("APP", secret);
        auto device = makeDevice("en", "", "", "", secret);
        EXPECT_NO_THROW(device->login()) << secret.size();
        EXPECT_TRUE(device->isLoggedIn());
    }
    // A secret the backend does not share is refused there.
    const Exception e = thrownBy([&] { makeDevice("en", "", "", "", "wrong")->login(); });
    EXPECT_STREQ(e.what(), "Login level 1 failure: 403");
    EXPECT_EQ(e.getCode(), 403);
}

TEST_F(DeviceLoginTest, SegmentsOfTheReplyGoIntoTheHeaders) {
    backend.setSegment("a, b");
    auto device = makeDevice();
    device->getValidAccessToken();
    EXPECT_EQ(device->getHeaders(),
              (std::vector<std::string>{"X-Access-Token: " + device->getStoredAccessToken(), "Veltra-Sgs: a, b"}));
    // A later reply without segments keeps them.
    backend.setSegment("");
    // login() is called directly because getValidAccessToken() would return the token that is
    // still fresh and send no request.
    device->login();
    EXPECT_EQ(device->getSegments(), "a, b");
}

// g++ 12's optimiser takes the strings of the case table below for uninitialised where they are
// destroyed; the table is whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST_F(DeviceLoginTest, FailuresKeepTheBundleButTheClearedAccessToken) {
    // This is a complete, well-formed reply. With status 201 it must fail on the status alone, and
    // in the last two rows it fails because the transfer breaks off, not because of what it says.
    const std::string cutBody = R"({"accessToken":"A","expiresIn":3600,"refreshToken":"R"})";
    struct Case {
        Answer answer;
        std::string message;
        int code;
    };
    // A refused status is passed on as the exception's code, while a reply that cannot be used or
    // does not arrive whole gives -1. The parser is strict about types: expiresIn as the string
    // "7" is a parse error. An empty refresh token is reported with the same message as an empty
    // access token.
    const Case cases[] = {
        {{403, "{}"}, "Login level 1 failure: 403", 403},
        {{500, "oops"}, "Login level 1 failure: 500", 500},
        {{201, cutBody}, "Login level 1 failure: 201", 201},
        {{200, "<html>"}, "JSON parse error when parsing access response", -1},
        {{200, R"({"accessToken":"A","expiresIn":"7","refreshToken":"R"})"},
         "JSON parse error when parsing access response", -1},
        {{200, R"({"accessToken":"A","expiresIn":7,"refreshToken":""})"}, "Server responded with empty access token",
         -1},
        {{200, cutBody, false, 0, 10}, "HTTP Exception: ", -1},
        {{200, cutBody, true, 0, 0}, "HTTP Exception: ", -1},
    };
    for (const auto& c : cases) {
        auto device = makeDevice();
        // The old bundle has 10 seconds left, little enough for getValidAccessToken() to ask for a
        // new login, which then meets the scripted answer.
        device->setTokens(Tokens("old", "old-refresh", uint64_t(TestWallClock::read() + 10), "5"));
        backend.script("POST", LOGIN_PATH, {c.answer});
        const Exception e = thrownBy([&] { device->getValidAccessToken(); });
        // Just the start is compared, because the text after "HTTP Exception: " comes from the
        // transport and may vary.
        EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << c.answer.status;
        EXPECT_EQ(e.getCode(), c.code) << c.message;
        // The failed attempt must not leave the old access token in use, but the refresh token and
        // the segments of the old bundle stay.
        EXPECT_EQ(device->getStoredAccessToken(), "") << c.message;
        EXPECT_FALSE(device->isLoggedIn());
        EXPECT_EQ(device->getStoredRefreshToken(), "old-refresh") << c.message;
        EXPECT_EQ(device->getSegments(), "5") << c.message;
    }
}

TEST_F(DeviceLoginTest, StalledServerEndsAtTheClientsDefaultTimeout) {
    HttpClient::setDefaultTimeout(300);
    // The answer is held back rather than sent, so the client's own timeout has to end the call.
    backend.script("POST", LOGIN_PATH, {{200, "{}", false, 0, -1, true}});
    auto device = makeDevice();
    const Exception e = thrownBy([&] { device->login(); });
    // The default is shared by later clients, so it is reset before anything is checked. thrownBy
    // has already caught the exception, which is why this line is reached.
    HttpClient::setDefaultTimeout(0);
    EXPECT_EQ(std::string(e.what()).rfind("HTTP Exception: ", 0), 0u) << e.what();
    EXPECT_EQ(e.getCode(), -1);
    EXPECT_FALSE(device->isLoggedIn());
}

TEST_F(DeviceLoginTest, ExpiryOnTheWallClockLogsInAgain) {
    backend.setTokenLifetime(3600);
    auto device = makeDevice();
    const std::string first = device->getValidAccessToken();
    // Renewal starts when 600 seconds are left. After 2999 of 3600 seconds 601 remain and the
    // token is reused; one second later 600 remain and the next call logs in.
    clock.advance(2999);
    EXPECT_EQ(device->getValidAccessToken(), first);
    clock.advance(1);
    const std::string second = device->getValidAccessToken();
    EXPECT_NE(second, first);
    EXPECT_EQ(logins().size(), 2u);

    // A lifetime inside the renewal margin serves until half of it has passed.
    backend.setTokenLifetime(60);
    // The token from the step above still has nearly an hour, so a direct login is needed to
    // obtain one with the short lifetime.
    device->login();
    const std::string brief = device->getValidAccessToken();
    EXPECT_EQ(device->getValidAccessToken(), brief);
    EXPECT_EQ(logins().size(), 3u);
    // Half of 60 seconds is 30. With the fixed margin of 600 seconds such a token would count as
    // due from the start and each call would log in.
    clock.advance(30);
    EXPECT_NE(device->getValidAccessToken(), brief);
    EXPECT_EQ(logins().size(), 4u);
}

TEST_F(DeviceLoginTest, RefusedTokenLogsInOnceAndTheRequestIsRepeated) {
    backend.endpoint("GET", "/things/1/list", FakeBackend::Access::Token,
                     [](const Seen&) { return Reply{200, "[1]"}; });
    auto device = makeDevice();
    device->getValidAccessToken();
    // The backend forgets every token, as after a restart of its own.
    backend.revokeTokens();
    // By the clock the device's token is still fresh, so it is sent as it is. The backend's
    // refusal is what makes the client log in and repeat the request.
    const auto response = HttpCloudClient().get(*device, ServiceRequest("things", "1", "list"));
    EXPECT_EQ(response.body, "[1]");
    const auto calls = backend.seen("GET", "/things/1/list");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].header("X-Access-Token"), calls[1].header("X-Access-Token"));
    EXPECT_EQ(calls[1].header("X-Access-Token"), device->getStoredAccessToken());
    // One login came from the call at the start and one from the refusal.
    EXPECT_EQ(logins().size(), 2u);
}

} // namespace
} // namespace nbx::test
