/*
 * Checks that NetworkTime accepts a server time only with a matching signature and then runs it on
 * a local clock. sync() asks the server with the identity, the reply's signature is compared with
 * an HMAC of the whole seconds, and one of the two callbacks is called from a main-thread frame. A
 * failed sync leaves the stored time alone. The tests sign their replies with OpenSSL, queue them
 * on the scripted server and move the clock by hand.
 */
#include "veltra/core/NetworkTime.h"
#include "CloudClientSupport.h"
#include "CoreTestSupport.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace nbx {
namespace {

using test::ScriptServer;

const std::string SECRET = "0123456789abcdef0123456789ABCDEF";

// The test's identity with app id "A" and a secret of its own.
class SecretIdentity : public test::FakeIdentity {
public:
    // FakeIdentity takes base first, as a copy; base classes are built before members, so the text
    // is still there to be moved into m_base.
    SecretIdentity(std::string base, std::string secret)
        : FakeIdentity(base), m_base(std::move(base)), m_secret(std::move(secret)) {}
    std::vector<std::string> getAppParameters() const override { return {m_base, "A", "", m_secret}; }

private:
    std::string m_base;
    std::string m_secret;
};

// Standard Base64 of HMAC-SHA256, "=" fill kept, made independently of the code under test.
std::string sign(const std::string& key, const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &length);
    // A 32-byte digest becomes 44 characters, and EVP_EncodeBlock adds a zero byte that its
    // returned size leaves out.
    unsigned char encoded[64];
    const int size = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    return std::string(reinterpret_cast<char*>(encoded), size);
}

// Replies carry the signature without its fill: the 44 characters end in one "=", so 43 are left.
std::string unpadded(std::string text) {
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

// The time goes in as written, so tests can send -2000 or 1e300. The extra member "other" must not
// disturb the reader.
std::string reply(const std::string& time, const std::string& signature) {
    return R"({"time": )" + time + R"(, "signature": ")" + signature + R"(", "other": [1]})";
}

// Signs the decimal digits alone, such as "3000", and not the whole reply.
std::string signedReply(uint64_t seconds, const std::string& key = SECRET) {
    return reply(std::to_string(seconds), unpadded(sign(key, std::to_string(seconds))));
}

struct Outcome {
    bool success = false;
    uint64_t seconds = 0;
    int code = 0;
    std::string message;
};

class NetworkTimeTest : public ::testing::Test {
protected:
    std::unique_ptr<NetworkTime> makeTime(const std::string& secret = SECRET) {
        identity = std::make_shared<SecretIdentity>(server.base(), secret);
        // The clock function reads the fixture's atomic value, so a test can move the clock while
        // other threads may ask for it. identity stays in the fixture to let tests watch its use
        // count.
        return std::make_unique<NetworkTime>(identity, [this] { return clock.load(); });
    }

    // Runs one sync to its callback, pumping the main thread's frames.
    Outcome syncOnce(NetworkTime& time) {
        std::atomic<int> calls{0};
        Outcome outcome;
        const auto mainThread = std::this_thread::get_id();
        time.sync(
            [&](uint64_t seconds) {
                EXPECT_EQ(std::this_thread::get_id(), mainThread);
                outcome.success = true;
                outcome.seconds = seconds;
                ++calls;
            },
            [&](int code, const std::string& message) {
                EXPECT_EQ(std::this_thread::get_id(), mainThread);
                outcome.code = code;
                outcome.message = message;
                ++calls;
            });
        EXPECT_TRUE(test::eventually([&] {
            test::frame();
            return calls > 0;
        }));
        // Exactly one of the two callbacks may have run, and once.
        EXPECT_EQ(calls, 1);
        return outcome;
    }

    ScriptServer server;
    std::shared_ptr<SecretIdentity> identity;
    std::atomic<int64_t> clock{5'000'000};
};

TEST_F(NetworkTimeTest, SignedReplySetsTheTimeWhichRunsOnTheClock) {
    auto time = makeTime();
    EXPECT_EQ(time->getTime(), 0u);
    server.script({{200, signedReply(1'700'000'000)}});
    const Outcome outcome = syncOnce(*time);
    EXPECT_TRUE(outcome.success) << outcome.message;
    EXPECT_EQ(outcome.seconds, 1'700'000'000u);
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/session/1/apps/A/time");
    EXPECT_EQ(seen[0].header("X-Access-Token"), "token-1");

    EXPECT_EQ(time->getTime(), 1'700'000'000u);
    // The clock counts milliseconds: 9,999 add 9 whole seconds, and one more makes it 10.
    clock += 9'999;
    EXPECT_EQ(time->getTime(), 1'700'000'009u);
    clock += 1;
    EXPECT_EQ(time->getTime(), 1'700'000'010u);
}

TEST_F(NetworkTimeTest, FailedSyncsReportAndKeepTheStoredTime) {
    auto time = makeTime();
    // Stores 1000 first, so a case below that wrongly took its time would show in getTime().
    server.script({{200, signedReply(1000)}});
    ASSERT_TRUE(syncOnce(*time).success);
    const std::string good = unpadded(sign(SECRET, "2000"));
    struct Case {
        int status;
        std::string body;
        int code;
        std::string message; // "" for any text
    };
    // The first row is refused because its signature still has the "=" fill. A bad time gives 500
    // even where the signature belongs to it, as for -2000. 9223372036854776 seconds are
    // 9223372036854776000 milliseconds, just above the largest signed 64-bit value,
    // 9223372036854775807.
    const std::vector<Case> cases = {
        {200, reply("2000", sign(SECRET, "2000")), 400, "Signature didn't match"},
        {200, reply("2000", unpadded(sign("another secret", "2000"))), 400, "Signature didn't match"},
        {200, reply("2001", good), 400, "Signature didn't match"},
        {200, reply("2000", ""), 400, "Signature didn't match"},
        {200, reply("2000", good.substr(0, good.size() - 1)), 400, "Signature didn't match"},
        {200, R"({"time": 2000})", 500, "Key \"signature\" not found"},
        {200, R"({"signature": ")" + good + "\"}", 500, "Key \"time\" not found"},
        {503, "come back later", 503, "come back later"},
        {200, "", 500, ""},
        {200, "not json", 500, ""},
        {200, R"({"time": 20)", 500, ""},
        {200, "[2000]", 500, ""},
        {200, R"({"time": "2000", "signature": ")" + good + "\"}", 500, ""},
        {200, R"({"time": 2000, "signature": 12})", 500, ""},
        {200, R"({"time": 2000, "signature": null})", 500, ""},
        {200, reply("-2000", unpadded(sign(SECRET, "-2000"))), 500, ""},
        {200, reply("1e300", good), 500, ""},
        {200, reply("99999999999999999999", good), 500, ""},
        {200, reply("9223372036854776", good), 500, ""},
    };
    for (const auto& c : cases) {
        server.script({{c.status, c.body}});
        const Outcome outcome = syncOnce(*time);
        EXPECT_FALSE(outcome.success) << c.body;
        EXPECT_EQ(outcome.code, c.code) << c.body;
        if (c.message.empty())
            EXPECT_FALSE(outcome.message.empty()) << c.body;
        else
            EXPECT_EQ(outcome.message, c.message) << c.body;
        EXPECT_EQ(time->getTime(), 1000u) << c.body;
    }
}

TEST_F(NetworkTimeTest, FractionalTimeCountsItsWholeSeconds) {
    auto time = makeTime();
    // The fraction is cut before the signature check, so the signature is made over "2000".
    server.script({{200, reply("2000.75", unpadded(sign(SECRET, "2000")))}});
    const Outcome outcome = syncOnce(*time);
    EXPECT_TRUE(outcome.success) << outcome.message;
    EXPECT_EQ(time->getTime(), 2000u);
}

TEST_F(NetworkTimeTest, TransportFailureIsCodeMinusOne) {
    // Built by hand, not with makeTime(), because the address must be one where no server answers.
    identity = std::make_shared<SecretIdentity>("http://127.0.0.1:1/", SECRET);
    NetworkTime time(identity, [this] { return clock.load(); });
    const Outcome outcome = syncOnce(time);
    EXPECT_EQ(outcome.code, -1);
    EXPECT_NE(outcome.message.find("HTTP Exception"), std::string::npos) << outcome.message;
    EXPECT_EQ(time.getTime(), 0u);
}

TEST_F(NetworkTimeTest, ShortSecretIsFilledUpWithEquals) {
    // 30 characters get two "=" to reach 32; 32 and 34 characters stay as they are.
    EXPECT_EQ(NetworkTime::makeSigningKey(SECRET.substr(0, 30)), SECRET.substr(0, 30) + "==");
    EXPECT_EQ(NetworkTime::makeSigningKey(SECRET), SECRET);
    EXPECT_EQ(NetworkTime::makeSigningKey(SECRET + "xy"), SECRET + "xy");
    EXPECT_EQ(NetworkTime::makeSigningKey(""), std::string(32, '='));

    auto time = makeTime(SECRET.substr(0, 30));
    server.script({{200, signedReply(3000, SECRET.substr(0, 30) + "==")}});
    EXPECT_TRUE(syncOnce(*time).success);
    EXPECT_EQ(time->getTime(), 3000u);
}

TEST_F(NetworkTimeTest, DeletedFacadeCallsNothing) {
    auto time = makeTime();
    // The reply is held back, so the facade can be deleted while its request is still running.
    server.script({{200, signedReply(4000), true}});
    std::atomic<int> calls{0};
    time->sync([&](uint64_t) { ++calls; }, [&](int, const std::string&) { ++calls; });
    ASSERT_TRUE(test::eventually([&] { return server.seen().size() == 1; }));
    time.reset();
    server.release();
    // The implementation lets go of the identity once its job is over and it is deleted.
    ASSERT_TRUE(test::eventually([&] {
        test::frame();
        return identity.use_count() == 1;
    }));
    // One more frame gives a callback that was queued late the chance to show up.
    test::frame();
    EXPECT_EQ(calls, 0);
}

TEST_F(NetworkTimeTest, ConcurrentSyncsNeverMixTheirTimes) {
    auto time = makeTime();
    // The clock stands still here, so getTime() may give 0 or exactly one of these three; another
    // number would be a mix of replies.
    const std::set<uint64_t> times = {10'000, 20'000, 30'000};
    std::vector<ScriptServer::Answer> answers;
    for (const uint64_t t : times)
        answers.push_back({200, signedReply(t)});
    server.script(answers);

    std::atomic<int> successes{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            const uint64_t now = time->getTime();
            if (now != 0 && !times.count(now)) ADD_FAILURE() << now;
        }
    });
    for (size_t i = 0; i < times.size(); ++i)
        time->sync([&](uint64_t) { ++successes; }, [&](int, const std::string& m) { ADD_FAILURE() << m; });
    EXPECT_TRUE(test::eventually([&] {
        test::frame();
        return successes == 3;
    }));
    // The reader uses time, so it has to end before time is destroyed.
    stop = true;
    reader.join();
    // Which reply is stored last is not fixed, so any of the three will do.
    EXPECT_EQ(times.count(time->getTime()), 1u);
}

} // namespace
} // namespace nbx
