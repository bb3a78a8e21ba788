/*
 * Drives session renewal end to end against an in-process fake backend and checks the request
 * sent, the token kept and the callbacks made. The fixture prepares one app and its parameters,
 * makeSession() builds a session from them, and queue() or renew() starts a renewal through the
 * implementation object. Callbacks come from a worker thread, so a test waits on a Signal before
 * it reads an Outcome. The backend can be scripted to fail or to hold a reply open, which fixes
 * the order of events in the tests on overlapping renewals. Reply parsing and signing are also
 * tested directly, without a session.
 */
#include "veltra/core/SessionImpl.h"
#include "CloudClientSupport.h"
#include "CoreTestSupport.h"
#include "RegistryRoots.h"
#include "lang/Signal.h"
#include "pf/InstallationID.h"
#include "util/BaseN.h"
#include "veltra/core/ServerLogger.h"
#include "veltra/core/Utils.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <optional>

namespace nbx {
namespace {

using test::FakeBackend;

// Twenty characters, so shorter than the 32 that signing fills up to; the tests below rely on
// twelve "=" being added.
const std::string SECRET = "0123456789abcdefghij";
// "APP" here must match the app added in SetUp() and params.clientId, or the request counts taken
// on this path would be zero.
const std::string REFRESH_PATH = "/session/1/apps/APP/sessions/refresh";

// What one queued renewal reported.
struct Outcome {
    // A finished renewal fills one of the two; both stay empty when the wait runs out or no
    // callback comes.
    std::optional<AccessToken> token;
    std::optional<Session::ErrorCode> error;
};

class SessionTest : public test::RegistryRoots {
protected:
    // The base class sets up first, then the backend must know the app and its refresh route
    // before a session sends anything. A test may still change params until it calls
    // makeSession().
    void SetUp() override {
        RegistryRoots::SetUp();
        backend.addApp("APP", SECRET);
        backend.addSessionRefresh("APP");
        params.serverUrl = backend.base();
        params.clientId = "APP";
        params.clientVersion = "1.2";
        params.clientSecret = SECRET;
        params.distributionChannel = "web";
        params.definition = "def";
        params.buildId = "b7";
    }

    // An empty refreshToken together with an empty source gives a session that has no way to get a
    // token. A non-empty refreshToken normally comes from backend.addSession(), so that the
    // backend accepts it.
    std::unique_ptr<Session> makeSession(const std::string& refreshToken, Session::TokenSource source = {},
                                         std::shared_ptr<IdentitySessionBase> logIdentity = nullptr) {
        return std::make_unique<Session>(params, refreshToken, "encoded", std::move(logIdentity), std::move(source));
    }

    // Queues one renewal whose callback fills the outcome, then sets the signal. The worker holds the
    // signal too: it may still be inside set() when the waiter has returned.
    static void queue(Session& session, Outcome& outcome, const std::shared_ptr<lang::Signal>& done) {
        // The outcome is captured by reference and must live until the signal is set. The value is
        // stored before set(), so a waiter that returns from wait() sees it complete.
        session.getImpl().updateAccessTokenInternal(
            [&outcome, done](const AccessToken& token) {
                outcome.token = token;
                done->set();
            },
            [&outcome, done](Session::ErrorCode error) {
                outcome.error = error;
                done->set();
            });
    }
    // One renewal, waited for.
    static Outcome renew(Session& session) {
        Outcome outcome;
        auto done = std::make_shared<lang::Signal>();
        queue(session, outcome, done);
        // The limit keeps a lost callback from hanging the run: after 20000 the expectation fails
        // and the outcome comes back empty.
        EXPECT_TRUE(done->wait(20000));
        return outcome;
    }

    FakeBackend backend;
    Identity::Params params;
};

// HMAC-SHA256 in standard Base64 without "=", computed by OpenSSL on the key as given.
std::string opensslSignature(const std::string& key, const std::string& message) {
    // EVP_MAX_MD_SIZE has room for the largest digest OpenSSL makes; length then gives the 32
    // bytes SHA-256 really wrote, and just those are encoded.
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &length);
    std::string text = util::Base64Standard::encode(std::string(reinterpret_cast<char*>(mac), length));
    // 32 bytes encode to 44 characters with one "=" at the end, so 43 remain.
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

TEST_F(SessionTest, SignedRenewalIsAcceptedAndDescribesTheApplicationAndDevice) {
    auto session = makeSession(backend.addSession("player"));
    // The session starts with no token, so this call does the renewal itself and blocks until it
    // is over; the single request checked below is its request.
    const std::string token = session->getAccessToken();
    const auto issued = backend.findToken(token);
    ASSERT_TRUE(issued) << token;
    EXPECT_EQ(issued->kind, "session");
    EXPECT_FALSE(session->getSessionToken().isExpired());
    EXPECT_EQ(session->getHeaders(), (std::vector<std::string>{"X-Access-Token: " + token, "Veltra-Sgs: "}));

    const auto seen = backend.seen("POST", REFRESH_PATH);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    const util::JSON body = util::JSON::parse(seen[0].body);
    const std::string env = body.at("env").getString();
    const std::string signature = body.at("signature").getString();
    EXPECT_NE(signature.back(), '=');
    // The key is the 20-character secret plus twelve "=", 32 in all. The message is the Base64
    // text in "env" as sent, not the JSON inside it.
    EXPECT_EQ(signature, opensslSignature(SECRET + "============", env));
    // The text signed is the compact description, members in key order, the offset a Number.
    const std::string description = util::Base64Standard::decode(env);
    const util::JSON parsed = util::JSON::parse(description);
    // Writing the parsed value again gives the same text only if the sent text already has the
    // member order and spacing of JSON::toString().
    EXPECT_EQ(parsed.toString(), description);
    EXPECT_EQ(description.find(' '), std::string::npos);
    // rfind() with position 0 can match at the start alone, so this is a prefix test. The
    // installation id is read at run time because it differs between machines.
    EXPECT_EQ(description.rfind("{\"app\":{\"appId\":\"APP\",\"buildId\":\"b7\",\"definition\":\"def\","
                                "\"distributionChannel\":\"web\",\"installationId\":\"" +
                                    pf::getInstallationID() +
                                    "\",\"quarlSdkVersion\":\"3.3.0.0\",\"version\":\"1.2\"},\"device\":{",
                                0),
              0u)
        << description;
    const util::JSON& device = parsed.at("device");
    EXPECT_EQ(device.at("os").getString(), "Linux");
    EXPECT_EQ(device.at("id").getString(), getDeviceId());
    EXPECT_EQ(device.at("utcOffset").getType(), util::JSON::Number);
    EXPECT_EQ(device.at("utcOffset").getInt(), getUtcOffset());
    // The plain text "encoded" given by makeSession() comes back in Base64 with its padding,
    // unlike the signature, which drops it.
    EXPECT_EQ(session->getEncodedId(), "ZW5jb2RlZA==");
    // The list is read by position: server, client id, version and secret come first, then
    // channel, definition and build id in places 5 to 7. A reordering would break callers that
    // index it.
    EXPECT_EQ(session->getAppParameters(),
              (std::vector<std::string>{backend.base(), "APP", "1.2", SECRET, "", "web", "def", "b7"}));
}

TEST_F(SessionTest, SigningKeyIsTheSecretFilledToThirtyTwoCharacters) {
    // 20 characters plus 12 fill characters make 32.
    EXPECT_EQ(SessionImpl::sign(SECRET, "env"), opensslSignature(SECRET + std::string(12, '='), "env"));
    const std::string longSecret(40, 'k');
    // A secret of 40 characters is already past 32, so it must be used whole: neither filled nor
    // cut.
    EXPECT_EQ(SessionImpl::sign(longSecret, "env"), opensslSignature(longSecret, "env"));
}

TEST_F(SessionTest, FailedRenewalsReportTheirCauseAndLeaveAnEmptyExpiredToken) {
    // 401 and 403 share one code, while 500 falls to ERROR_OTHER. The rows with status 200 show
    // that a good status is not enough: the expiry is missing, is a string, is too large for a
    // 32-bit count, or the body is not JSON.
    const struct {
        int status;
        std::string body;
        Session::ErrorCode code;
    } cases[] = {
        {400, "bad", Session::ERROR_BAD_REQUEST},
        {404, "none", Session::ERROR_NOT_FOUND},
        {410, "gone", Session::ERROR_GONE},
        {401, "who", Session::ERROR_FORBIDDEN},
        {403, "no", Session::ERROR_FORBIDDEN},
        {460, "invalid", Session::ERROR_INVALID_TOKEN},
        {500, "down", Session::ERROR_OTHER},
        {200, "{\"accessToken\":\"t\"}", Session::ERROR_OTHER},
        {200, "{\"accessToken\":\"t\",\"accessTokenExpiresIn\":\"60\"}", Session::ERROR_OTHER},
        {200, "{\"accessToken\":\"t\",\"accessTokenExpiresIn\":1e12}", Session::ERROR_OTHER},
        {200, "not json", Session::ERROR_OTHER},
    };
    auto session = makeSession(backend.addSession("player"));
    // One session serves all rows, so each row also proves that the session recovers from the
    // failure before it.
    for (const auto& c : cases) {
        // A good token first, so that the failure is seen to take it away.
        ASSERT_TRUE(renew(*session).token);
        // The script covers one reply. The next round's good renewal depends on the backend going
        // back to its normal answer once that reply is used up.
        backend.script("POST", REFRESH_PATH, {{c.status, c.body}});
        const Outcome outcome = renew(*session);
        EXPECT_FALSE(outcome.token) << c.status << " " << c.body;
        // An empty optional is unequal to any code, so a renewal that reported nothing fails here
        // too.
        EXPECT_EQ(outcome.error, c.code) << c.status << " " << c.body;
        // The stored token must be gone as well: a caller that reads it after a failure must not
        // find the one from the good renewal.
        EXPECT_EQ(session->getSessionToken().token, "") << c.body;
        EXPECT_EQ(session->getSessionToken().expiryTime, 0) << c.body;
    }
    // No server at all: a transport failure.
    params.serverUrl = "http://127.0.0.1:1";
    // The session has to be built after serverUrl is changed. Nothing is expected to listen on
    // that port, so the failure comes from the connection and not from a status.
    auto unreachable = makeSession("refresh");
    EXPECT_EQ(renew(*unreachable).error, Session::ERROR_NETWORK);
    EXPECT_EQ(unreachable->getSessionToken().expiryTime, 0);
    EXPECT_EQ(unreachable->getAccessToken(), "");
}

TEST_F(SessionTest, WithoutRefreshTokenTheSourceIsAskedOrTheTokenExpiresAtOnce) {
    auto bare = makeSession("");
    // The blocking form returns even though there is nothing to renew with; an expiry of 0 marks
    // the session token as expired.
    bare->updateAccessToken();
    EXPECT_EQ(bare->getSessionToken().expiryTime, 0);
    EXPECT_EQ(bare->getAccessToken(), "");

    std::atomic<int> asked{0};
    std::string reply = "{\"accessToken\":\"from-source\",\"accessTokenExpiresIn\":60}";
    auto sourced = makeSession("", [&] {
        // The source runs during a renewal and reads reply by reference, so the test can change
        // the answer later without building a new session.
        ++asked;
        return reply;
    });
    EXPECT_EQ(sourced->getAccessToken(), "from-source");
    EXPECT_FALSE(sourced->getSessionToken().isExpired());
    // A fresh token is not renewed again.
    EXPECT_EQ(sourced->getAccessToken(), "from-source");
    // Two getAccessToken() calls but one question to the source: the second was served from the
    // stored token, whose 60 seconds had not passed.
    EXPECT_EQ(asked, 1);
    reply = "{\"accessToken\":5}";
    // updateAccessToken() renews even while the stored token is fresh. The new reply has a number
    // as its token and no expiry, so it is refused and "from-source" is dropped with it.
    sourced->updateAccessToken();
    EXPECT_EQ(sourced->getSessionToken().token, "");
    EXPECT_EQ(sourced->getSessionToken().expiryTime, 0);
    // Covers both sessions: with no refresh token the backend is not contacted, neither before nor
    // after asking the source.
    EXPECT_TRUE(backend.seen().empty());
}

TEST_F(SessionTest, RenewalQueuedBesideARunningOneReusesItsToken) {
    auto session = makeSession(backend.addSession("player"));
    // The reply is held back until backend.release(), which keeps the first renewal running while
    // the second one is queued.
    backend.script("POST", REFRESH_PATH, {{200, "", true, 0, -1, true}});
    test::LogRecorder log;
    std::vector<Outcome> outcomes(2);
    auto first = std::make_shared<lang::Signal>(), second = std::make_shared<lang::Signal>();
    queue(*session, outcomes[0], first);
    // The request must have arrived before the second renewal is queued; otherwise the second
    // could get ahead of the first and the overlap would not be tested.
    ASSERT_TRUE(test::eventually([&] { return backend.seen().size() == 1; }));
    queue(*session, outcomes[1], second);
    // The second renewal is past its attempt at the renewal lock before the first one may end.
    ASSERT_TRUE(test::eventually([&] {
        // The log line is the one outside sign that the second renewal is waiting. Releasing
        // earlier could let the first finish before it, and the second would then be a renewal of
        // its own.
        for (const auto& record : log.records())
            if (record.message == "Waiting for the renewal in progress") return true;
        return false;
    }));
    backend.release();
    ASSERT_TRUE(first->wait(20000));
    ASSERT_TRUE(second->wait(20000));
    ASSERT_TRUE(outcomes[0].token && outcomes[1].token);
    EXPECT_EQ(outcomes[1].token->token, outcomes[0].token->token);
    // Two callbacks with the same token and one request: the second took the result of the renewal
    // it waited for.
    EXPECT_EQ(backend.seen("POST", REFRESH_PATH).size(), 1u);
}

// The caller of the second renewal asks for it because the token the first one gave was refused: that
// token must not come back. The callback also waits for the renewal it asked for.
TEST_F(SessionTest, ARenewalAskedForFromARenewalsCallbackTalksToTheBackend) {
    auto session = makeSession(backend.addSession("player"));
    Outcome first, second;
    auto done = std::make_shared<lang::Signal>();
    // The outer callback blocks its worker until the inner renewal is done. This can end only if
    // the renewal lock is no longer held during callbacks and another thread can run the inner
    // renewal.
    session->getImpl().updateAccessTokenInternal(
        [&](const AccessToken& token) {
            first.token = token;
            second = renew(*session);
            done->set();
        },
        [&](Session::ErrorCode error) {
            first.error = error;
            done->set();
        });
    // Twice the limit in renew(), so an inner timeout shows up there first and the locals captured
    // by reference are still alive.
    ASSERT_TRUE(done->wait(40000));
    ASSERT_TRUE(first.token && second.token);
    EXPECT_NE(second.token->token, first.token->token);
    // The inner renewal finished last, and finishing the outer callback must not put the first
    // token back.
    EXPECT_EQ(session->getSessionToken().token, second.token->token);
    EXPECT_EQ(backend.seen("POST", REFRESH_PATH).size(), 2u);
}

TEST_F(SessionTest, ReplyWithoutLogLevelSwitchesTheLogUploaderOff) {
    auto logIdentity = std::make_shared<test::FakeIdentity>(backend.base());
    ServerLogger& logger = ServerLogger::getInstance();
    // The logger is one object for the whole process and may have been left on by another test, so
    // the test sets its starting state.
    logger.disable();
    auto session = makeSession(backend.addSession("player"), {}, logIdentity);
    ASSERT_TRUE(renew(*session).token);
    EXPECT_FALSE(logger.isEnabled());
    // The level travels in the renewal reply, so the change shows only after the next renewal.
    backend.setDeviceLogLevel("DEBUG");
    ASSERT_TRUE(renew(*session).token);
    EXPECT_TRUE(logger.isEnabled());
    // Switched off again so that later tests in this process do not upload logs through this
    // identity.
    logger.disable();
}

TEST_F(SessionTest, ShutDownSessionCallsNothing) {
    auto session = makeSession(backend.addSession("player"));
    session->getImpl().shutdown();
    bool called = false;
    // After shutdown() neither callback is made, not even the error one, so a caller must not wait
    // for an answer here.
    session->getImpl().updateAccessTokenInternal([&](const AccessToken&) { called = true; },
                                                 [&](Session::ErrorCode) { called = true; });
    session->getImpl().refreshAccessToken([&](const AccessToken&) { called = true; },
                                          [&](Session::ErrorCode) { called = true; });
    // The blocking form returns as well, with nothing renewed.
    session->updateAccessToken();
    EXPECT_EQ(session->getAccessToken(), "");
    EXPECT_FALSE(called);
    EXPECT_TRUE(backend.seen().empty());
}

TEST(SessionReplyTest, MalformedRepliesThrowAndKeepTheirLogLevel) {
    // The level is expected for bad replies too: the row with "INFO" has no token and still gives
    // its level. A missing level, a reply that is no object and a cut-off text give "OFF". An
    // expiry of -5 is accepted, while 2147483648, one above the largest signed 32-bit value, is
    // refused.
    const struct {
        const char* body;
        bool good;
        const char* level;
    } cases[] = {
        {"{\"accessToken\":\"a\",\"accessTokenExpiresIn\":60,\"deviceLogLevel\":\"WARN\"}", true, "WARN"},
        {"{\"accessToken\":\"a\",\"accessTokenExpiresIn\":-5}", true, "OFF"},
        {"{\"deviceLogLevel\":\"INFO\"}", false, "INFO"},
        {"{\"accessToken\":null,\"accessTokenExpiresIn\":60}", false, "OFF"},
        {"{\"accessToken\":\"a\",\"accessTokenExpiresIn\":2147483648}", false, "OFF"},
        {"[1]", false, "OFF"},
        {"", false, "OFF"},
        {"{\"accessToken\":\"a\",\"accessTokenExpiresIn\":6", false, "OFF"},
    };
    for (const auto& c : cases) {
        // readReply() fills this through a reference before it throws, so the value survives the
        // exception and can be compared in both cases.
        std::string level;
        bool good = true;
        try {
            SessionImpl::readReply(c.body, level);
        } catch (const std::exception&) {
            good = false;
        }
        EXPECT_EQ(good, c.good) << c.body;
        EXPECT_EQ(level, c.level) << c.body;
    }
}

} // namespace
} // namespace nbx
