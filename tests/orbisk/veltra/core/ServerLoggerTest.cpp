/*
 * Drives the process-wide logger against a scripted HTTP server and reads back what it uploads.
 * Records that pass the configured level are buffered and go up as a JSON "logs" array, either
 * when ten have gathered or on a flush every five seconds of frame time. Time moves only as the
 * tests step frames, but uploads finish on their own, so the tests poll for the server's view of
 * them. As the logger outlives each test, the fixture has to switch it off and let its scheduled
 * flush run out.
 */
#include "CloudClientSupport.h"
#include "CoreTestSupport.h"

#include "lang/Log.h"
#include "lang/UTFConverter.h"
#include "util/JSON.h"
#include "veltra/core/ServerLogger.h"
#include "veltra/core/TestDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace nbx {
namespace {

using test::eventually;
using test::frame;

// The uploads the server has seen, each as its parsed "logs" array.
std::vector<util::JSON> uploads(test::ScriptServer& server) {
    std::vector<util::JSON> result;
    for (const auto& seen : server.seen())
        result.push_back(util::JSON::parse(seen.body).at("logs"));
    return result;
}

std::vector<std::string> messages(const util::JSON& logs) {
    std::vector<std::string> result;
    for (const auto& record : logs.getArray())
        result.push_back(record.at("message").getString());
    return result;
}

// Five seconds of frames and the frame after, in which calls due by then run.
void fiveSeconds() {
    frame(5.0f);
    frame(0.0f);
}

// Set once a test of this process has been through the logger.
bool loggerUsed = false;

// The logger is one per process; each test leaves it disabled with its periodic flush gone.
class ServerLogging : public ::testing::Test {
protected:
    void TearDown() override {
        loggerUsed = true;
        // Release comes first because disable waits for a running upload, which could not end
        // while its reply is held back. The frames come last, so that a flush still scheduled
        // falls due while the logger is off and not in the next test.
        server.release();
        logger.disable();
        fiveSeconds();
        fiveSeconds();
    }

    void logMany(int count, const char* prefix, int level = lang::log::INFO) {
        for (int i = 0; i < count; ++i)
            KESTRA_LOG("T", level, "%s %d", prefix, i);
    }

    ServerLogger& logger = ServerLogger::getInstance();
    // Must stay ahead of identity, which is built from this server's base address; members are
    // initialized in the order they are declared.
    test::ScriptServer server;
    test::FakeIdentity identity{server.base()};
};

// Needs a logger that was never given an identity, as when ctest runs the test alone.
TEST_F(ServerLogging, ANullIdentityOnAFreshLoggerStartsNothing) {
    // The logger cannot be made fresh again, so after another test in the same process this one
    // has nothing to check.
    if (loggerUsed) GTEST_SKIP() << "the logger has had an identity in this process";
    logger.configure(nullptr, "DEBUG");
    EXPECT_FALSE(logger.isEnabled());
    // Twelve records are more than the ten that set off an upload, so neither that path nor the
    // periodic flush may send them.
    logMany(12, "lost");
    fiveSeconds();
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(ServerLogging, SendsRecordsUpToTheLevelOnThePeriodicFlush) {
    logger.configure(&identity, "INFO");
    ASSERT_TRUE(logger.isEnabled());
    // The two stamps bracket the calls, so the time in an uploaded record can be checked without
    // knowing it exactly.
    const int64_t before = lang::log::detail::timeStamp();
    KESTRA_LOG("T", lang::log::DEBUG, "debug");
    KESTRA_LOG("T", lang::log::INFO, "info");
    KESTRA_LOG("T", lang::log::WARNING, "warn");
    KESTRA_LOG("Lua", lang::log::ERROR, "error %d", 7);
    KESTRA_LOG("", lang::log::AUDIT, "audit");
    KESTRA_LOG("T", lang::log::VERBOSE, "verbose");
    const int64_t after = lang::log::detail::timeStamp();
    frame(4.9f);
    frame(0.0f);
    EXPECT_TRUE(server.seen().empty()) << "nothing before five seconds";
    // Brings the clock to 4.9 + 0.2 = 5.1 seconds, just past the flush. The empty frame after it
    // is the one in which the due call runs.
    frame(0.2f);
    frame(0.0f);
    ASSERT_TRUE(eventually([&] { return server.seen().size() == 1; }));

    const auto seen = server.seen()[0];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/session/1/apps/APP/test_devices/" + TestDevice::getTestDeviceId() + "/logs");
    EXPECT_EQ(seen.header("X-Access-Token"), "token-1");
    const auto logs = util::JSON::parse(seen.body).at("logs");
    // At INFO the DEBUG and VERBOSE records are dropped, while the more severe ones and AUDIT pass
    // in the order they were logged.
    EXPECT_EQ(messages(logs), (std::vector<std::string>{"info", "warn", "error 7", "audit"}));
    const auto& error = logs.at(2);
    EXPECT_EQ(error.at("level").getString(), "ERROR");
    EXPECT_EQ(error.at("tag").getString(), "Lua");
    EXPECT_GE(error.at("time").getInt(), before);
    EXPECT_LE(error.at("time").getInt(), after);
    EXPECT_EQ(logs.at(0).at("level").getString(), "INFO");
    EXPECT_EQ(logs.at(1).at("level").getString(), "WARN");
    // An AUDIT record is uploaded under the level name "OFF", and WARNING above is shortened to
    // "WARN".
    EXPECT_EQ(logs.at(3).at("level").getString(), "OFF");
    EXPECT_EQ(logs.at(3).at("tag").getString(), "");
    // Parsing and writing the body again gives the same text only if it was already in the
    // writer's own form.
    EXPECT_EQ(util::JSON::parse(seen.body).toString(), seen.body) << "compact, members in key order";
}

TEST_F(ServerLogging, TenRecordsGoUpAtOnceAndThePeriodicFlushReschedules) {
    logger.configure(&identity, "DEBUG");
    test::LogRecorder trace;
    logMany(10, "burst");
    ASSERT_TRUE(eventually([&] { return server.seen().size() == 1; }));
    EXPECT_EQ(uploads(server)[0].getArray().size(), 10u);

    fiveSeconds();
    EXPECT_EQ(server.seen().size(), 1u) << "the periodic flush found nothing";
    KESTRA_LOG("T", lang::log::INFO, "later");
    // This flush comes only if the one before, which had nothing to send, scheduled the next.
    fiveSeconds();
    ASSERT_TRUE(eventually([&] { return server.seen().size() == 2; }));
    EXPECT_EQ(messages(uploads(server)[1]), std::vector<std::string>{"later"});
    // The quiet uploads leave no trace that would itself be uploaded.
    for (const auto& record : trace.records())
        EXPECT_EQ(record.tag, "T") << record.message;
}

TEST_F(ServerLogging, AFailedUploadStopsUploadingUntilConfiguredAgain) {
    server.script({{500, "broken"}});
    logger.configure(&identity, "INFO");
    logMany(10, "first");
    // The 500 reply arrives on its own time, so wait until the logger has switched itself off
    // before logging records that must be lost.
    ASSERT_TRUE(eventually([&] { return !logger.isEnabled(); }));
    logMany(10, "dropped");
    fiveSeconds();

    logger.configure(&identity, "INFO");
    logMany(10, "again");
    // The two requests are the failed one and the one after the second configure. Had the dropped
    // records been buffered, they would stand ahead of "again 0".
    ASSERT_TRUE(eventually([&] { return server.seen().size() == 2; }));
    EXPECT_EQ(messages(uploads(server)[1]).front(), "again 0") << "records were kept while disabled";
}

TEST_F(ServerLogging, OtherLevelNamesGiveLevelZero) {
    // Names are matched exactly, so lower-case "info" is as unknown as the empty name, and a
    // logger that is off stays off.
    for (const char* name : {"OFF", "VERBOSE", "", "info"}) {
        logger.configure(&identity, name);
        EXPECT_FALSE(logger.isEnabled()) << name;
    }
    // Running, level 0 lets only AUDIT records through.
    logger.configure(&identity, "DEBUG");
    // On a running logger the same name only lowers the level and does not stop it, unlike in the
    // loop above, where the logger was off.
    logger.configure(&identity, "OFF");
    EXPECT_TRUE(logger.isEnabled());
    KESTRA_LOG("T", lang::log::ERROR, "error");
    KESTRA_LOG("T", lang::log::AUDIT, "audit");
    fiveSeconds();
    ASSERT_TRUE(eventually([&] { return server.seen().size() == 1; }));
    EXPECT_EQ(messages(uploads(server)[0]), std::vector<std::string>{"audit"});
}

TEST_F(ServerLogging, AnIdentityWithoutAnAppStartsNothing) {
    struct NoParameters : test::FakeIdentity {
        using FakeIdentity::FakeIdentity;
        std::vector<std::string> getAppParameters() const override { return {}; }
    } lost(server.base());
    logger.configure(&lost, "DEBUG");
    EXPECT_FALSE(logger.isEnabled());
    logMany(10, "lost");
    fiveSeconds();
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(ServerLogging, AwkwardMessagesGoUpAsValidJson) {
    logger.configure(&identity, "INFO");
    // These four and the one below make five records, fewer than ten, so they all go up together
    // in one periodic flush.
    const std::string awkward[] = {"bad \xff\xfe utf-8 \xc3", "control \x01\x1f\x7f\t\n\r",
                                   "quote \" backslash \\", std::string(100000, 'x')};
    for (const auto& text : awkward)
        KESTRA_LOG("T", lang::log::INFO, "%s", text.c_str());
    // An encoded surrogate of three bytes, an overlong slash of two, and a proper euro sign. The
    // tag ends in a lead byte with nothing after it.
    KESTRA_LOG("tag \xe9", lang::log::INFO, "%s", "\xed\xa0\x80 \xc0\xaf \xe2\x82\xac");
    fiveSeconds();
    ASSERT_TRUE(eventually([&] { return server.seen().size() == 1; }));
    // Each byte that is not UTF-8 (surrogates and overlong forms included) goes up as U+FFFD.
    const std::string body = server.seen()[0].body;
    EXPECT_EQ(body.find("\xff"), std::string::npos);
    // The conversion leaves well-formed text as it is, so equality shows that the whole body is
    // valid UTF-8.
    EXPECT_EQ(lang::toWellFormedUTF8(body), body);
    const auto logs = uploads(server)[0];
    ASSERT_EQ(logs.getArray().size(), 5u);
    const std::string bad = "\xEF\xBF\xBD";
    EXPECT_EQ(logs.at(0).at("message").getString(), "bad " + bad + bad + " utf-8 " + bad);
    // Replacement goes byte by byte: three marks for the surrogate, two for the overlong form, and
    // the euro sign untouched.
    EXPECT_EQ(logs.at(4).at("message").getString(), bad + bad + bad + " " + bad + bad + " \xe2\x82\xac");
    EXPECT_EQ(logs.at(4).at("tag").getString(), "tag " + bad);
    EXPECT_EQ(logs.at(2).at("message").getString(), "quote \" backslash \\");
    // Only the first 1000 of the 100000 characters are compared, so the test does not fix how much
    // of a long message is kept.
    EXPECT_EQ(logs.at(3).at("message").getString().substr(0, 1000), std::string(1000, 'x'));
}

TEST_F(ServerLogging, DisableWaitsForTheRunningUpload) {
    server.script({{200, "ok", true}});
    logger.configure(&identity, "INFO");
    logMany(10, "slow");
    ASSERT_TRUE(eventually([&] { return server.seen().size() == 1; }));
    // The thread copies released into waited as soon as disable returns. If disable came back
    // before the upload ended, it would read false.
    std::atomic<bool> released{false}, returned{false}, waited{false};
    std::thread disabler([&] {
        logger.disable();
        waited = released.load();
        returned = true;
    });
    // Gives disable time to return too early. Without this, released could be set before the
    // thread even started, and a disable that does not wait would pass.
    for (int i = 0; i < 100000 && !returned; ++i)
        std::this_thread::yield();
    // Must be set before the reply is let go, or a disable that waited properly could still read
    // false.
    released = true;
    server.release();
    disabler.join();
    EXPECT_TRUE(waited);
    EXPECT_FALSE(logger.isEnabled());
}

TEST_F(ServerLogging, LoggingFromManyThreadsWhileUploading) {
    logger.configure(&identity, "INFO");
    std::vector<std::thread> threads;
    // Eight threads of 200 records give the 1600 expected below, so a record lost or sent twice
    // while the buffer is being uploaded changes the sum.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                KESTRA_LOG("T", lang::log::INFO, "thread %d record %d", t, i);
        });
    for (auto& thread : threads)
        thread.join();
    fiveSeconds();
    size_t total = 0;
    // Each poll counts all uploads afresh, hence the reset. The last ones may still be on their
    // way when the frames are done.
    ASSERT_TRUE(eventually([&] {
        total = 0;
        for (const auto& logs : uploads(server))
            total += logs.getArray().size();
        return total == 1600;
    })) << total;
}

} // namespace
} // namespace nbx
