/*
 * Sends requests through HttpCloudClient to a local scripted server and checks what arrives there
 * and what comes back to the caller. A test queues answers with script(), makes a call with an
 * identity, then reads the recorded requests from seen() and the login count from the identity. A
 * 401 may lead to one login and one second try; an error status reaches the caller as an Exception
 * with that code and the body, and -1 stands for no status. The server's list of requests grows
 * during a test, so tests with several rounds count from its size before the round.
 */
#include "veltra/core/HttpCloudClient.h"
#include "CloudClientSupport.h"
#include "CoreTestSupport.h"
#include "RegistryRoots.h"
#include "veltra/core/Body.h"
#include "veltra/core/ServiceRequest.h"

#include <gtest/gtest.h>

#include <functional>

namespace nbx {
namespace {

using test::FakeIdentity;
using test::ScriptServer;

// Hands back a copy of the caught Exception, so one call can be checked for both code and text.
// When the call throws nothing, the test is marked as failed but goes on with an empty Exception;
// other exception types are not caught here.
template <class F> Exception thrownBy(F&& call) {
    try {
        call();
    } catch (const Exception& e) {
        return e;
    }
    ADD_FAILURE() << "nothing was thrown";
    return Exception("");
}

TEST(HttpCloudClientTest, SendsTheIdentityHeadersOnTheBuiltRequest) {
    ScriptServer server;
    FakeIdentity identity(server.base());
    AppRequest request("wallet", "3.0", "items");
    request.addParameter({"n", "1"});
    request.setBody(JsonBody(util::JSON(util::JSON::Object)));
    EXPECT_EQ(HttpCloudClient().post(identity, request).body, "ok");
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    // APP comes from the identity: an AppRequest puts apps and the app id between version and
    // path, while a plain ServiceRequest gives just /s/1.0/p.
    EXPECT_EQ(seen[0].path, "/wallet/3.0/apps/APP/items");
    EXPECT_EQ(seen[0].query, "n=1");
    EXPECT_EQ(seen[0].header("X-Access-Token"), "token-1");
    EXPECT_EQ(seen[0].header("Veltra-Sgs"), "seg");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].body, "{}");
}

TEST(HttpCloudClientTest, EmptyAccessTokenIsRefusedWithAWarningAndNothingSent) {
    ScriptServer server;
    FakeIdentity identity(server.base(), "");
    test::LogRecorder log;
    const ServiceRequest request("configuration", "1.0", "sessions/my");
    for (const auto& call :
         std::vector<std::function<void()>>{[&] { HttpCloudClient().get(identity, request); },
                                            [&] { HttpCloudClient().post(identity, request); },
                                            [&] { HttpCloudClient().del(identity, request); }}) {
        const Exception e = thrownBy(call);
        EXPECT_STREQ(e.what(), "HttpCloudClient: access token is empty");
        EXPECT_EQ(e.getCode(), -1);
    }
    EXPECT_TRUE(server.seen().empty());
    // The recorder has run since before the loop, so three refused calls must leave exactly three
    // warnings.
    int warnings = 0;
    for (const auto& record : log.records())
        if (record.tag == "HttpCloudClient" && record.level == lang::log::WARNING &&
            record.message == "Failed to send http request: access token is empty.")
            ++warnings;
    EXPECT_EQ(warnings, 3);
    EXPECT_EQ(identity.logins, 0);
}

TEST(HttpCloudClientTest, OneRenewalAfter401CarriesTheNewToken) {
    ScriptServer server;
    auto impl = std::make_shared<FakeIdentity>(server.base());
    Identity facade(impl);
    FakeIdentity plain(server.base());
    // The facade forwards its login to impl, so the count is read there afterwards. The first
    // round sees requests 0 and 1, the second starts at before = 2.
    for (IdentitySessionBase* identity : std::initializer_list<IdentitySessionBase*>{&facade, &plain}) {
        server.script({{401, "expired"}, {200, "second"}});
        const size_t before = server.seen().size();
        EXPECT_EQ(HttpCloudClient().get(*identity, ServiceRequest("s", "1.0", "p")).body, "second");
        const auto seen = server.seen();
        ASSERT_EQ(seen.size(), before + 2);
        EXPECT_EQ(seen[before].header("X-Access-Token"), "token-1");
        EXPECT_EQ(seen[before + 1].header("X-Access-Token"), "token-2");
        EXPECT_EQ(seen[before + 1].path, "/s/1.0/p");
    }
    EXPECT_EQ(impl->logins, 1);
    EXPECT_EQ(plain.logins, 1);
}

TEST(HttpCloudClientTest, StatusesOutside200To299ThrowWithTheBodyAndNeverATriedThirdTime) {
    ScriptServer server;
    // One row holds the answers in order, then the code and text the caller must get, the number
    // of requests and the number of logins. For 401 "first" then 403 "forbidden" the login and
    // second try happen, and the second answer is the one thrown: 2 requests, 1 login.
    struct Case {
        std::vector<ScriptServer::Answer> script;
        int code;
        std::string message;
        size_t requests;
        int logins;
    };
    const Case cases[] = {
        {{{401, "first"}, {401, "again"}}, 401, "again", 2, 1},
        {{{300, "high"}}, 300, "high", 1, 0},
        {{{500, ""}}, 500, "", 1, 0},
        {{{401, "first"}, {403, "forbidden"}}, 403, "forbidden", 2, 1},
    };
    for (const auto& c : cases) {
        // A new identity starts each case with no logins, while the server is shared and needs the
        // difference.
        FakeIdentity identity(server.base());
        server.script(c.script);
        const size_t before = server.seen().size();
        const Exception e = thrownBy([&] { HttpCloudClient().del(identity, ServiceRequest("s", "1", "p")); });
        EXPECT_EQ(e.getCode(), c.code);
        EXPECT_EQ(e.what(), c.message);
        EXPECT_EQ(server.seen().size() - before, c.requests) << c.code;
        EXPECT_EQ(identity.logins, c.logins) << c.code;
    }
    // A 1xx answer is interim in HTTP/1.1: alone, the transport refuses it and no renewal starts.
    {
        FakeIdentity identity(server.base());
        server.script({{199, "low"}});
        EXPECT_EQ(thrownBy([&] { HttpCloudClient().get(identity, ServiceRequest("s", "1", "p")); }).getCode(),
                  -1);
        EXPECT_EQ(identity.logins, 0);
    }
    FakeIdentity identity(server.base());
    server.script({{204, ""}});
    EXPECT_EQ(HttpCloudClient().get(identity, ServiceRequest("s", "1", "p")).status, 204);
    server.script({{299, "edge"}});
    EXPECT_EQ(HttpCloudClient().post(identity, ServiceRequest("s", "1", "p"), true).body, "edge");
}

TEST(HttpCloudClientTest, TransportFailureIsThrownAtOnceWithoutRenewal) {
    {
        net::test::RawServer raw("");
        FakeIdentity dropped(raw.url(""));
        const Exception e = thrownBy([&] { HttpCloudClient().get(dropped, ServiceRequest("s", "1", "p")); });
        EXPECT_EQ(e.getCode(), -1);
        // rfind with position 0 matches only at the start, so this checks the prefix and leaves
        // the transport's own code number open.
        EXPECT_EQ(std::string(e.what()).rfind("HTTP Exception: HTTP request failed with code ", 0), 0u)
            << e.what();
        EXPECT_EQ(dropped.logins, 0);
    }

    ScriptServer server;
    // The third field holds the answer back until release(), so the timeout ends the call before
    // the 401 arrives and nothing asks for a renewal.
    server.script({{401, "never seen", true}});
    FakeIdentity identity(server.base());
    ServiceRequest request("s", "1", "slow");
    request.setTimeout(200);
    EXPECT_EQ(thrownBy([&] { HttpCloudClient().get(identity, request); }).getCode(), -1);
    server.release();
    EXPECT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(identity.logins, 0);
}

// A session signs its renewal with the registry's installation id, so the registry needs its roots.
class HttpCloudClientSessionTest : public test::RegistryRoots {};

TEST_F(HttpCloudClientSessionTest, SessionIsRetriedOnlyWhenItsRenewedTokenIsValid) {
    ScriptServer server;
    const auto renewed = [](const std::string& token) {
        return ScriptServer::Answer{200, "{\"accessToken\":\"" + token + "\",\"accessTokenExpiresIn\":60}"};
    };
    // With expired set, the second renewal gets a 500, so the original 401 is thrown after 3
    // requests: renewal, request, renewal. Otherwise the renewed token is used for a second try,
    // which makes 4.
    for (bool expired : {false, true}) {
        Identity::Params params;
        params.serverUrl = server.base();
        params.clientId = "APP";
        Session session(params, "refresh", "id", nullptr);
        // The first renewal gives the token the request goes out with; the second follows the 401.
        server.script({renewed("session-1"), {401, "stale"}, expired ? ScriptServer::Answer{500, "down"} : renewed("session-2"),
                       {200, "fresh"}});
        const size_t before = server.seen().size();
        if (expired) {
            EXPECT_EQ(
                thrownBy([&] { HttpCloudClient().get(session, ServiceRequest("s", "1", "p")); }).getCode(),
                401);
            EXPECT_EQ(server.seen().size() - before, 3u);
            EXPECT_TRUE(session.getSessionToken().isExpired());
            server.script({});
        } else {
            EXPECT_EQ(HttpCloudClient().get(session, ServiceRequest("s", "1", "p")).body, "fresh");
            EXPECT_EQ(server.seen().back().header("X-Access-Token"), "session-2");
            EXPECT_EQ(server.seen().size() - before, 4u);
        }
        const auto seen = server.seen();
        // Counted from before, 0 is the first renewal, 1 the refused request and 2 the renewal
        // after the 401, in both rounds.
        EXPECT_EQ(seen[before + 2].path, "/session/1/apps/APP/sessions/refresh");
    }
}

TEST(HttpCloudClientTest, OtherIdentitiesAreNotRenewedAndLoginFailuresPassUnchanged) {
    ScriptServer server;
    // Has a token and headers but no login of its own, so the 401 goes straight to the caller
    // after one request.
    struct Bare : IdentitySessionBase {
        explicit Bare(std::string base) : base(std::move(base)) {}
        std::vector<std::string> getHeaders() const override { return {"X-Access-Token: bare"}; }
        std::string getAccessToken() const override { return "bare"; }
        std::vector<std::string> getAppParameters() const override { return {base, "APP"}; }
        std::string base;
    } bare(server.base());
    server.script({{401, "no"}});
    EXPECT_EQ(thrownBy([&] { HttpCloudClient().get(bare, ServiceRequest("s", "1", "p")); }).getCode(), 401);
    EXPECT_EQ(server.seen().size(), 1u);
    EXPECT_FALSE(HttpCloudClient::refreshLogin(nullptr, 401));

    FakeIdentity identity(server.base());
    identity.failLogin = true;
    server.script({{401, "no"}});
    const Exception e = thrownBy([&] { HttpCloudClient().post(identity, ServiceRequest("s", "1", "p")); });
    // The login's own text and code come through, not the 401 that started it.
    EXPECT_STREQ(e.what(), "login failed");
    EXPECT_EQ(e.getCode(), 403);
    // One request came from bare and one from identity; the failed login prevents a second try.
    EXPECT_EQ(server.seen().size(), 2u);
}

#ifndef NDEBUG
TEST(HttpCloudClientTest, TraceNeverShowsTheAccessToken) {
    ScriptServer server;
    FakeIdentity identity(server.base(), "very-secret-token");
    // All three tokens end in secret-token, so the one search below catches the first, the renewed
    // and the query token.
    identity.renewedToken = "renewed-secret-token";
    server.script({{401, "x"}, {200, "y"}});
    ServiceRequest request("s", "1", "p");
    request.addParameter({"access_token", "query-secret-token"});
    test::LogRecorder log;
    HttpCloudClient().get(identity, request);
    // Without this flag the test would also pass when no HttpClient trace was written at all.
    bool traced = false;
    for (const auto& record : log.records()) {
        traced |= record.tag == "HttpClient";
        EXPECT_EQ(record.message.find("secret-token"), std::string::npos) << record.message;
    }
    EXPECT_TRUE(traced);
}
#endif

} // namespace
} // namespace nbx
