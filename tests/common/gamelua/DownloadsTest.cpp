/*
 * Runs downloads against a local server and checks what the Lua callbacks receive. startURLThread
 * fetches on a worker, awaitWorkers waits until the outcomes are stored, and deliverUrlResponses
 * hands them to the scripts, so a test takes these steps in that order. The recording scripts
 * append each delivery to the global got, which is read back as one string. The last two tests
 * cover string checksums and sums of number lists instead.
 */
#include "GameLuaFixture.h"
#include "TestServer.h"

#include "gamelua/Downloads.h"
#include "lua/LuaException.h"

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace {

// A GameLua whose scripts record every delivery in the global `got`, and a server with the replies
// downloads meet: bodies, a count, 404, a stall the test holds and a body with zero bytes.
class DownloadsTest : public gamelua_test::GameLuaTest {
protected:
    void SetUp() override {
        GameLuaTest::SetUp();
        auto& http = server.server();
        http.Get(R"(/body/(\w+))", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("body-" + request.matches[1].str(), "text/plain");
        });
        http.Get("/count", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content("n=" + std::to_string(++count), "text/plain");
        });
        http.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("gone", "text/plain");
        });
        http.Get("/zero", [](const httplib::Request&, httplib::Response& response) {
            // The explicit length keeps both zero bytes; built from the literal alone, the string
            // would end after 'a'.
            response.set_content(std::string("a\0b\0", 4), "application/octet-stream");
        });
        http.Get("/far", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(closedPortUrl());
        });
        http.Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
            {
                // The lock is let go before the stall, since the test takes the same mutex while
                // the handler is still held.
                std::lock_guard<std::mutex> lock(mutex);
                stalling = true;
            }
            changed.notify_all();
            server.stallUntilReleased();
            response.set_content("late", "text/plain");
            std::lock_guard<std::mutex> lock(mutex);
            stallAnswered = true;
        });
        server.start();
    }
    void TearDown() override {
        // The stalled handler is released first, or awaitWorkers would wait for a reply that
        // cannot come. awaitWorkers is static, so it still works once the game is gone, and it
        // keeps workers from running on into the next test.
        server.released = true;
        game.reset();
        gamelua::Downloads::awaitWorkers();
        GameLuaTest::TearDown();
    }

    gamelua::Downloads& downloads() { return *game->downloads; }

    // Makes the game with scripts that record deliveries; failures too when asked.
    void makeRecording(bool withFailures) {
        make();
        // Deliveries are written as url=body and failures as url!status:message, so one string
        // shows order, kind and content.
        run("got = {}\n"
            "function gamelua.nativecallback_urlResponse(url, body)\n"
            "  got[#got + 1] = url .. '=' .. body\n"
            "end\n");
        if (withFailures)
            run("function gamelua.nativecallback_urlFailed(url, status, message)\n"
                "  got[#got + 1] = url .. '!' .. status .. ':' .. message\n"
                "end\n");
    }
    // Starts the downloads and waits until all have left their outcome.
    void download(std::initializer_list<std::string> urls) {
        for (const std::string& url : urls)
            downloads().startURLThread(url);
        gamelua::Downloads::awaitWorkers();
    }
    std::string eval(const std::string& expression) {
        const std::string chunk = "result = tostring(" + expression + ")";
        run(chunk);
        return state->getGlobals()->get<std::string>("result");
    }
    std::string got() { return eval("table.concat(got, '|')"); }

    static std::string closedPortUrl() { return net::test::closedPortUrl("/x"); }

    net::test::TestServer server;
    std::atomic<int> count{0};
    std::mutex mutex;
    std::condition_variable changed;
    bool stalling = false;
    bool stallAnswered = false;
};

TEST_F(DownloadsTest, aBodyArrivesInTheFrameAndTheUrlRunsUntilStopped) {
    makeRecording(false);
    const std::string url = server.url("/body/one");
    EXPECT_FALSE(downloads().isURLThreadRunning(url));
    run("gamelua.native_startURLThread('" + url + "')");
    gamelua::Downloads::awaitWorkers();
    // Finished, but nothing reaches the scripts outside the frame.
    EXPECT_EQ(got(), "");
    EXPECT_EQ(eval("gamelua.native_isURLThreadRunning('" + url + "')"), "true");
    downloads().deliverUrlResponses();
    EXPECT_EQ(got(), url + "=body-one");
    // A second frame delivers nothing more, yet the URL counts as running until it is stopped.
    downloads().deliverUrlResponses();
    EXPECT_EQ(got(), url + "=body-one");
    EXPECT_TRUE(downloads().isURLThreadRunning(url));
    run("gamelua.native_stopURLThread('" + url + "')");
    EXPECT_EQ(eval("gamelua.native_isURLThreadRunning('" + url + "')"), "false");
}

TEST_F(DownloadsTest, aSecondStartOfOneUrlWaitsForTheFirstAndOnlyTheLaterBodyIsDelivered) {
    makeRecording(false);
    const std::string url = server.url("/count");
    downloads().startURLThread(url);
    // Both requests are made before any frame, so the second body replaces the first and the
    // script does not see n=1.
    downloads().startURLThread(url);
    gamelua::Downloads::awaitWorkers();
    EXPECT_EQ(count.load(), 2);
    downloads().deliverUrlResponses();
    EXPECT_EQ(got(), url + "=n=2");
}

TEST_F(DownloadsTest, finishedUrlsArriveInAscendingByteOrder) {
    makeRecording(false);
    // Started as c, a, B and delivered as B, a, c: capital B is byte 66, before a at 97.
    download({server.url("/body/c"), server.url("/body/a"), server.url("/body/B")});
    downloads().deliverUrlResponses();
    EXPECT_EQ(got(), server.url("/body/B") + "=body-B|" + server.url("/body/a") + "=body-a|" +
                         server.url("/body/c") + "=body-c");
}

TEST_F(DownloadsTest, aBodyWithZeroBytesReachesTheScriptWhole) {
    makeRecording(false);
    download({server.url("/zero")});
    // The callback is replaced after the download and still takes effect, since it is looked up at
    // delivery. The body is a, 0, b, 0, so its size is 4 and byte 3 is 'b'.
    run("function gamelua.nativecallback_urlResponse(url, body) size = #body; last = body:byte(3) end");
    downloads().deliverUrlResponses();
    EXPECT_EQ(eval("size"), "4");
    EXPECT_EQ(eval("last"), std::to_string(int('b')));
}

TEST_F(DownloadsTest, failuresAreReportedAndEndTheDownload) {
    // The header promises 100 bytes and only 9 follow, so the body is cut short.
    net::test::RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this");
    makeRecording(true);
    struct Case {
        std::string url;
        std::string expected;
    };
    // A 404 keeps its status, while failures without a usable final answer carry status 0. Each
    // expected text is compared only as a beginning, which leaves the rest of the message open.
    const Case cases[] = {
        {server.url("/missing"), "!404:Creating HttpFileInputStream failed with status: 404"},
        {cut.url("/cut"), "!0:"},
        {closedPortUrl(), "!0:"},
        {server.url("/far"), "!0:"},
        {"not a url at all", "!0:"},
        {"", "!0:"},
    };
    for (const Case& c : cases) {
        run("got = {}");
        download({c.url});
        // Even a failed download counts as running until the frame has reported it.
        ASSERT_TRUE(downloads().isURLThreadRunning(c.url)) << c.url;
        downloads().deliverUrlResponses();
        EXPECT_EQ(got().rfind(c.url + c.expected, 0), 0u) << got();
        EXPECT_FALSE(downloads().isURLThreadRunning(c.url)) << c.url;
    }
}

TEST_F(DownloadsTest, withoutAFailureCallbackOnlyTheHostIsLogged) {
    makeRecording(false);
    const std::string url = server.url("/missing") + "?token=secret";
    download({url});
    downloads().deliverUrlResponses();
    EXPECT_EQ(got(), "");
    EXPECT_TRUE(log.has(lang::log::WARNING, "Download from 127.0.0.1 failed (status 404)"));
    EXPECT_FALSE(downloads().isURLThreadRunning(url));
}

TEST_F(DownloadsTest, whenACallbackRaisesTheRestComeInTheNextFrame) {
    makeRecording(false);
    download({server.url("/body/a"), server.url("/body/b"), server.url("/body/c")});
    run("function gamelua.nativecallback_urlResponse(url, body)\n"
        "  got[#got + 1] = body\n"
        "  if body == 'body-a' then error('refused') end\n"
        "end\n");
    // The error leaves the frame after the first delivery. That outcome counts as delivered, so
    // the next frame goes on with b and c and does not repeat a.
    EXPECT_THROW(downloads().deliverUrlResponses(), lua::LuaException);
    EXPECT_EQ(got(), "body-a");
    downloads().deliverUrlResponses();
    EXPECT_EQ(got(), "body-a|body-b|body-c");
}

TEST_F(DownloadsTest, aCallbackThatIsNoFunctionIsAScriptErrorOfTheFrame) {
    make();
    run("gamelua.nativecallback_urlResponse = 5");
    download({server.url("/body/a")});
    EXPECT_THROW(downloads().deliverUrlResponses(), lua::LuaException);
}

TEST_F(DownloadsTest, aStartWithANumberIsATypeError) {
    make();
    // The number is not converted to a string, unlike in Lua's own string functions.
    EXPECT_THROW(run("gamelua.native_startURLThread(5)"), lua::LuaException);
}

TEST_F(DownloadsTest, destroyingTheGameDuringAStallReturnsAtOnceAndTheLateBodyGoesNowhere) {
    makeRecording(false);
    downloads().startURLThread(server.url("/stall"));
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Waiting for the flag ensures the request is inside the handler when the game is
        // destroyed; the predicate also covers a notification sent before the wait began.
        changed.wait(lock, [this] { return stalling; });
    }
    game.reset();
    {
        // Still stalled: the teardown did not wait for the download.
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_FALSE(stallAnswered);
    }
    server.released = true;
    gamelua::Downloads::awaitWorkers();
}

TEST_F(DownloadsTest, checksumsOfStrings) {
    make();
    // The checksums are SHA-1 in upper-case hex. Given two arguments, the second is the one
    // hashed.
    EXPECT_EQ(eval("gamelua.native_getChecksumForString('abc')"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(eval("gamelua.native_getChecksumForString('ignored', 'abc')"),
              "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(eval("gamelua.native_getChecksumForString('')"), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    EXPECT_THROW(eval("gamelua.native_getChecksumForString(5)"), lua::LuaException);
    EXPECT_THROW(eval("gamelua.native_getChecksumForString()"), lua::LuaException);
}

TEST_F(DownloadsTest, sumsOfNumberLists) {
    make();
    // Each entry is rounded down before adding: 1.5, 2.5 and -3 give 1 + 2 - 3 = 0, and -0.5 gives
    // -1. Numeric strings count, but the sum ends at the first nil or non-numeric string, so {3,
    // '4', nil, 5} is 3 + 4 = 7. 16777217 is 2^24 + 1, which a float cannot hold. Values too large
    // stop at the signed 64-bit limits, and NaN counts as 0.
    const std::pair<const char*, const char*> cases[] = {
        {"{1.5, 2.5, -3}", "0"},
        {"{3, '4', nil, 5}", "7"},
        {"{}", "0"},
        {"{-0.5}", "-1"},
        {"{1, 'x', 5}", "1"},
        {"{16777217, 1}", "16777218"},
        {"{1e300, 1e300}", "9223372036854775807"},
        {"{-1e300}", "-9223372036854775808"},
        {"{0/0, 2}", "2"},
    };
    for (const auto& [list, sum] : cases)
        EXPECT_EQ(eval(std::string("gamelua.native_sumLuaIntegerTableToString(") + list + ")"), sum) << list;
    EXPECT_THROW(eval("gamelua.native_sumLuaIntegerTableToString('1')"), lua::LuaException);
}

} // namespace
