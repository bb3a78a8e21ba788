/*
 * Runs HTTP tasks against a local echo server and checks callback delivery, error codes, cookies,
 * sessions and the mapping of curl results. A started task is transferred in the background, and
 * its outcome then waits in the queue's ring until deliver is called on it. Tests on the default
 * queue reach that point by pumping EventProcessor::updateDefault, while tests with a queue of
 * their own wait for the transfers to end and pop the ring themselves. Where timing matters, the
 * stalling flag tells a test that a request has arrived, and server.released lets the held answer
 * go.
 */
#include "TestServer.h"

#include "HttpTaskQueueImpl.h"
#include "curl/Error.h"
#include "lang/event/EventProcessor.h"
#include "net/HttpRequest.h"
#include "net/HttpTask.h"
#include "net/HttpTaskQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

#include <unistd.h>

using net::HttpTask;
using net::HttpTaskQueue;
using testing::HasSubstr;

namespace {

// Handlers run on the server's threads and the test body on the main one, so what they share has
// to be atomic. The handlers are registered before the server starts.
struct HttpTaskTest : testing::Test {
    void SetUp() override {
        net::test::addEchoHandlers(server.server());
        // Cookies live in one jar for the whole process: these stay under their own path.
        server.server().Get("/jar/set", [](const httplib::Request&, httplib::Response& response) {
            // Header fields are kept in a multimap, so the second set_header adds another
            // Set-Cookie line and does not replace this one. This cookie has no expiry and the
            // next one has a fixed date, which gives the test both kinds to compare.
            response.set_header("Set-Cookie", "session=abc; Path=/jar");
            response.set_header("Set-Cookie", "kept=1; Path=/jar; Expires=Wed, 01 Jan 2042 00:00:00 GMT");
            response.set_content("ok", "text/plain");
        });
        server.server().Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
            server.stallUntilReleased();
            response.set_content("late", "text/plain");
        });
        // The word matched in the path becomes the cookie's value: /race/set/old answers with
        // racing=old.
        server.server().Get(
            R"(/race/set/(\w+))", [](const httplib::Request& request, httplib::Response& response) {
                response.set_header("Set-Cookie", "racing=" + request.matches[1].str() + "; Path=/race");
                response.set_content("ok", "text/plain");
            });
        server.server().Get("/race/drop", [](const httplib::Request&, httplib::Response& response) {
            // A Max-Age of 0 makes the cookie expire at once, which is how a server deletes it.
            response.set_header("Set-Cookie", "racing=; Path=/race; Max-Age=0");
            response.set_content("ok", "text/plain");
        });
        server.server().Get("/race/stall", [this](const httplib::Request&, httplib::Response& response) {
            // Set before blocking, so a test that sees the flag knows that the request has arrived
            // with whatever Cookie field it carries.
            stalling = true;
            server.stallUntilReleased();
            response.set_content("late", "text/plain");
        });
        server.server().Get("/race/echo", [](const httplib::Request& request, httplib::Response& response) {
            // A request without a Cookie field is answered with an empty body, so tests can read
            // the absence of cookies from it.
            response.set_content(request.get_header_value("Cookie"), "text/plain");
        });
        server.start();
    }

    // Pumps the main loop until done() holds, for at most two seconds.
    template <class F> bool updateUntil(F done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // done is called on each pass and once more for the result, so it must be cheap and free
        // of side effects.
        while (!done() && std::chrono::steady_clock::now() < end) {
            lang::event::EventProcessor::updateDefault(0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    // Waits until the transport has handed every task of the queue over, without updating.
    static void waitUntilFinished(HttpTaskQueue& queue) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Running out of time is not reported here. The loop just ends, and the caller's own
        // expectations have to notice a task that is still running.
        while (queue.impl().runningCount() > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // Delivers what a test's own queue has finished, as its draining thread would.
    static void drain(HttpTaskQueue& queue) {
        net::HttpTaskQueueImpl::Finished finished;
        // An entry pairs the finished task with an optional error. deliver takes that error by
        // pointer, so a transfer that succeeded passes null. The callbacks run on the calling
        // thread, before this function returns.
        while (queue.impl().ring().tryPop(finished))
            finished.first->deliver(finished.second ? &*finished.second : nullptr);
    }

    // Stores racing=old, then starts a transfer on queue that carries it and stalls; meanwhile a
    // blocking GET of path changes the cookie. Returns once the transfer has ended.
    void whileATransferHoldsTheOldCookie(HttpTaskQueue& queue, const std::string& path) {
        // The order matters: the cookie has to be in the jar before the slow transfer starts, or
        // that transfer would not carry the old value.
        net::HttpRequest request;
        request.get(server.url("/race/set/old"));
        HttpTask slow(HttpTask::GET, server.url("/race/stall"), 0);
        slow.start(queue);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Waiting for the handler's flag ensures that the slow request has been sent before the
        // cookie changes. The flag is not reset afterwards, so this helper works once per fixture.
        while (!stalling && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        request.get(server.url(path));
        // Released only after the blocking request has returned, so the slow transfer ends last
        // and has its chance to disturb the newer state of the jar.
        server.released = true;
        waitUntilFinished(queue);
    }

    net::test::TestServer server;
    std::atomic<bool> stalling{false};
};

// Both transfers end before the first update, so the order string is still empty at that point
// unless a callback ran on another thread.
TEST_F(HttpTaskTest, CallbacksRunOnlyInsideTheDefaultProcessorUpdate) {
    HttpTaskQueue& queue = HttpTaskQueue::getDefault();
    std::optional<std::thread::id> completedOn;
    std::string order;
    for (const char* name : {"A", "B"}) {
        // The task object is gone at the end of each pass while its callback is still pending, so
        // the queue has to keep what delivery needs. The name is captured by value because the
        // loop variable changes as well.
        HttpTask task(HttpTask::GET, server.url(std::string("/echo?") + name), 0);
        task.setOnComplete([&, name](net::HttpResponse&& response) {
            completedOn = std::this_thread::get_id();
            EXPECT_EQ(response.status, 200);
            order += name;
        });
        task.start();
        // Letting A finish before B starts fixes the order of the results, so the expected AB does
        // not depend on which transfer is faster.
        waitUntilFinished(queue);
    }
    EXPECT_EQ(order, "");
    ASSERT_TRUE(updateUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, "AB");
    EXPECT_EQ(*completedOn, std::this_thread::get_id());
}

TEST_F(HttpTaskTest, FailureCallbackCarriesTheErrorCode) {
    std::optional<net::HttpError> failed;
    // The handler holds its answer back, so the limit of 150 milliseconds is what ends this
    // transfer. The code expected below is the one that the table in CurlErrors gives for
    // CURLE_OPERATION_TIMEDOUT.
    HttpTask task(HttpTask::GET, server.url("/stall"), 150);
    task.setOnComplete([](net::HttpResponse&&) { ADD_FAILURE() << "completed"; });
    task.setOnFail([&](net::HttpError&& error) { failed = std::move(error); });
    task.start();
    ASSERT_TRUE(updateUntil([&] { return failed.has_value(); }));
    EXPECT_EQ(failed->code, -1001);
    EXPECT_THAT(failed->message, HasSubstr("timed out"));
}

TEST_F(HttpTaskTest, RefusedProgressEndsTheTaskSilently) {
    // A queue of its own lets the test pop the result by hand and look at the error before it is
    // delivered.
    HttpTaskQueue queue;
    bool called = false;
    HttpTask task(HttpTask::GET, server.url("/big"), 0);
    // Returning false from the progress callback cancels the transfer.
    task.setOnProgress([](const net::Progress&) { return false; });
    task.setOnComplete([&](net::HttpResponse&&) { called = true; });
    task.setOnFail([&](net::HttpError&&) { called = true; });
    task.start(queue);
    waitUntilFinished(queue);
    net::HttpTaskQueueImpl::Finished finished;
    ASSERT_TRUE(queue.impl().ring().tryPop(finished));
    ASSERT_TRUE(finished.second.has_value());
    // The cancellation does travel through the ring as an error with code -999. It is deliver that
    // keeps it from the callbacks, which is why the test calls deliver and then checks that
    // neither ran.
    EXPECT_EQ(finished.second->code, -999);
    finished.first->deliver(&*finished.second);
    EXPECT_FALSE(called);
}

// An exception thrown in a transfer callback must not escape into the transport. It becomes the
// failure of that one task and reaches onFail through the usual update.
TEST_F(HttpTaskTest, AThrowingTransferCallbackFailsOnlyItsOwnTask) {
    HttpTaskQueue& queue = HttpTaskQueue::getDefault();
    struct Case {
        const char* name;
        std::function<void(HttpTask&)> install;
        std::string message;
    };
    // For the two exceptions the expected message is their own what() text. The thrown int has no
    // such text, so a fixed message stands in.
    const Case cases[] = {
        {"receive",
         [](HttpTask& task) {
             task.setOnReceive([](const void*, size_t) { throw std::runtime_error("receive broke"); });
         },
         "receive broke"},
        {"progress",
         [](HttpTask& task) {
             task.setOnProgress(
                 [](const net::Progress&) -> bool { throw std::logic_error("progress broke"); });
         },
         "progress broke"},
        {"not an exception", [](HttpTask& task) { task.setOnReceive([](const void*, size_t) { throw 7; }); },
         "Unknown exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<net::HttpError> failed;
        bool completed = false;
        HttpTask task(HttpTask::GET, server.url("/big"), 0);
        c.install(task);
        task.setOnComplete([&](net::HttpResponse&&) { completed = true; });
        task.setOnFail([&](net::HttpError&& error) { failed = std::move(error); });
        task.start();
        waitUntilFinished(queue);
        // The transfer has already failed here, yet onFail must still wait for the update, as any
        // other callback does.
        EXPECT_FALSE(failed.has_value()) << "delivered outside the update";
        ASSERT_TRUE(updateUntil([&] { return failed.has_value(); }));
        EXPECT_FALSE(completed);
        // The code equals that of a refused progress callback, but the outcome differs: a refusal
        // stays silent, while an exception is passed to onFail with its message.
        EXPECT_EQ(failed->code, -999);
        EXPECT_EQ(failed->message, c.message);

        std::optional<int> status;
        // A plain request on the same default queue shows that the transport still works after the
        // exception.
        HttpTask next(HttpTask::GET, server.url("/echo"), 0);
        next.setOnComplete([&](net::HttpResponse&& response) { status = response.status; });
        next.start();
        ASSERT_TRUE(updateUntil([&] { return status.has_value(); }));
        EXPECT_EQ(*status, 200);
    }
}

TEST_F(HttpTaskTest, FullRingNeverStopsTheTransport) {
    // The ring is made for two results and six tasks follow, so it is full long before anyone
    // drains it.
    net::HttpTaskQueueImpl queue(2);
    std::string order;
    // Each task finishes before the next starts; nobody drains until all six are done.
    for (char name = 'a'; name <= 'f'; ++name) {
        // This test works on the queue's implementation directly, so it fills in the task's parts
        // by hand and does not go through HttpTask::start.
        HttpTask::Impl built;
        built.request.method = "GET";
        built.request.url = server.url(std::string("/echo?") + name);
        built.onComplete = [&order, name](net::HttpResponse&&) { order += name; };
        queue.add(std::make_shared<net::HttpTaskImpl>(built));
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (queue.runningCount() > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // runningCount has to fall to zero even when the result finds no room in the ring. If the
        // transport waited for a free slot, the count would stay at one and the test would stop
        // here.
        ASSERT_EQ(queue.runningCount(), 0u) << "task " << name << " is stuck";
    }
    // What did not fit moves into the ring, in order, as it drains.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    net::HttpTaskQueueImpl::Finished finished;
    // An empty ring does not mean the end, since waiting results may not have moved in yet. The
    // loop therefore retries until six names have arrived or the time is up, where drain would
    // stop at the first failed pop.
    while (order.size() < 6 && std::chrono::steady_clock::now() < end) {
        if (queue.ring().tryPop(finished))
            finished.first->deliver(finished.second ? &*finished.second : nullptr);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(order, "abcdef");
}

// The three starts alternate between the default queue and another one, and the ids still come out
// as a, a + 1 and a + 2, so the counter is shared by the queues.
TEST_F(HttpTaskTest, HandleIdsCountUpAcrossQueues) {
    HttpTaskQueue other;
    HttpTask first(HttpTask::GET, server.url("/echo"), 0);
    HttpTask second(HttpTask::GET, server.url("/echo"), 0);
    HttpTask third(HttpTask::GET, server.url("/echo"), 0);
    const uint64_t a = first.start().id;
    const uint64_t b = second.start(other).id;
    const uint64_t c = third.start().id;
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, b + 1);
    waitUntilFinished(other);
}

TEST_F(HttpTaskTest, HeaderLinesAndCookiesReachTheServer) {
    HttpTaskQueue queue;
    std::optional<net::HttpResponse> got;
    HttpTask task(HttpTask::POST, server.url("/echo"), 0);
    // The line is split at its first colon only, so the value that arrives is a:b.
    task.setHeaderLine("X-Test:a:b");
    task.setHeader("Cookie", "first=0");
    // Cookie names are compared without regard to case: b=3 replaces B=2. The cookies go out
    // sorted by name, after the text of the Cookie header set above, which gives first=0; a=1;
    // b=3.
    task.setCookie("B", "2");
    task.setCookie("a", "1");
    task.setCookie("b", "3");
    task.setBody(nullptr, nullptr);
    task.setOnComplete([&](net::HttpResponse&& response) { got = std::move(response); });
    task.start(queue);
    waitUntilFinished(queue);
    drain(queue);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->body, "method=POST;body=;x-test=a:b;cookie=first=0; a=1; b=3;length=0");
}

TEST_F(HttpTaskTest, PostWithoutBodySendsNoBytes) {
    // Whatever the process's standard input holds must not become the body.
    int fds[2];
    // With five bytes in the pipe and its write end closed, a transfer that read standard input
    // would send them and then see the end, so the mistake would show in the echoed body and
    // length.
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "stdin", 5), 5);
    ::close(fds[1]);
    const int savedStdin = ::dup(0);
    ::dup2(fds[0], 0);
    ::close(fds[0]);

    HttpTaskQueue queue;
    std::optional<net::HttpResponse> got;
    HttpTask task(HttpTask::POST, server.url("/echo"), 0);
    task.setOnComplete([&](net::HttpResponse&& response) { got = std::move(response); });
    task.start(queue);
    waitUntilFinished(queue);
    drain(queue);
    ::dup2(savedStdin, 0);
    ::close(savedStdin);
    // Checked after standard input is restored, because a failed ASSERT returns from the test at
    // once and would leave the pipe in place for later tests.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->body, "method=POST;body=;x-test=;cookie=;length=0");
}

TEST_F(HttpTaskTest, ServerCookiesAreSentBackAndReported) {
    net::HttpRequest request;
    const net::HttpResponse set = request.get(server.url("/jar/set"));
    // The lines are tab-separated and come in any order. The session cookie has an empty expiry
    // field, and the other holds its date of 1 January 2042 in seconds, 2272147200.
    EXPECT_THAT(set.cookies,
                testing::UnorderedElementsAre("127.0.0.1\tTRUE\t/jar\tFALSE\t2272147200\tkept\t1",
                                              "127.0.0.1\tTRUE\t/jar\tFALSE\t\tsession\tabc"));
    // The path /jar/echo lies under the cookies' Path=/jar, so both are sent.
    const net::HttpResponse echo = request.get(server.url("/jar/echo"));
    EXPECT_THAT(echo.body, HasSubstr("session=abc"));
    EXPECT_THAT(echo.body, HasSubstr("kept=1"));
    // Another host name is another site: its requests carry none of these cookies.
    EXPECT_THAT(request.get(server.url("localhost", "/jar/echo")).body, HasSubstr(";cookie=;"));
    // Same host, but /echo lies outside /jar, so the path alone keeps the cookies back.
    EXPECT_THAT(request.get(server.url("/echo")).body, HasSubstr(";cookie=;"));
}

TEST_F(HttpTaskTest, ALongTransferDoesNotUndoANewerCookie) {
    net::HttpRequest request;
    HttpTaskQueue queue;
    // The slow transfer started with the old value; a later answer replaces it meanwhile.
    whileATransferHoldsTheOldCookie(queue, "/race/set/new");
    // If the slow transfer wrote its own copy of the cookies back when it ended, this would read
    // racing=old.
    EXPECT_EQ(request.get(server.url("/race/echo")).body, "racing=new");
    // A cookie that the server deletes is gone for later requests.
    request.get(server.url("/race/drop"));
    EXPECT_EQ(request.get(server.url("/race/echo")).body, "");
}

TEST_F(HttpTaskTest, AHandleThatServedBeforeSendsOnlyTheJarsCookies) {
    HttpTaskQueue queue;
    // The slow transfer's handle holds the old cookie when the jar drops it.
    whileATransferHoldsTheOldCookie(queue, "/race/drop");
    // The next transfer of that session runs on the same handle.
    std::optional<std::string> sent;
    // The queue and the timeout of 0 match those of the slow transfer. Sessions are kept per
    // timeout, so another value here would start a different session and miss the reused handle.
    HttpTask echo(HttpTask::GET, server.url("/race/echo"), 0);
    echo.setOnComplete([&](net::HttpResponse&& response) { sent = response.body; });
    echo.start(queue);
    waitUntilFinished(queue);
    drain(queue);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(*sent, "");
}

TEST_F(HttpTaskTest, SessionsPerTimeOutAndResignActiveDropsIdleOnes) {
    HttpTaskQueue queue;
    // The task object ends with each call while its transfer goes on in the queue.
    auto start = [&](const std::string& path, int64_t timeoutMs) {
        HttpTask task(HttpTask::GET, server.url(path), timeoutMs);
        task.start(queue);
    };
    start("/echo", 10000);
    start("/stall", 90000);
    start("/echo", 10000);
    // Timeouts are given in milliseconds and listed in seconds. The third start shares the 10
    // second session with the first, so three tasks make two sessions.
    EXPECT_EQ(queue.impl().sessionTimeouts(), (std::vector<double>{10.0, 90.0}));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Waits until both echoes are done and only the stalled transfer is left, so that exactly one
    // session is idle.
    while (queue.impl().runningCount() > 1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The call is static and names no queue, yet it drops the idle session of this one. The 90
    // second session stays because its transfer is still running, and goes with the second call
    // once that has ended.
    HttpTaskQueue::applicationWillResignActive();
    EXPECT_EQ(queue.impl().sessionTimeouts(), (std::vector<double>{90.0}));
    server.released = true;
    waitUntilFinished(queue);
    HttpTaskQueue::applicationWillResignActive();
    EXPECT_TRUE(queue.impl().sessionTimeouts().empty());
}

TEST(CurlErrors, MapToUrlLoadingCodes) {
    struct Case {
        CURLcode result;
        long osErrno;
        bool cancelled;
        int32_t code;
    };
    // A failed connection is told apart by errno: a refusal gives -1004, an unreachable network
    // -1009. The write error is paired with the cancelled flag and gives -999, a code that an
    // aborting callback gets without the flag.
    const Case cases[] = {
        {CURLE_OPERATION_TIMEDOUT, 0, false, -1001},
        {CURLE_COULDNT_RESOLVE_HOST, 0, false, -1003},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, false, -1004},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, false, -1009},
        {CURLE_RECV_ERROR, 0, false, -1005},
        {CURLE_PARTIAL_FILE, 0, false, -1005},
        {CURLE_GOT_NOTHING, 0, false, -1005},
        {CURLE_PEER_FAILED_VERIFICATION, 0, false, -1200},
        {CURLE_SSL_CONNECT_ERROR, 0, false, -1200},
        {CURLE_WRITE_ERROR, 0, true, -999},
        {CURLE_ABORTED_BY_CALLBACK, 0, false, -999},
        {CURLE_URL_MALFORMAT, 0, false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(net::curl::errorCode(c.result, c.osErrno, c.cancelled), c.code) << c.result;
    EXPECT_EQ(net::curl::makeError(CURLE_URL_MALFORMAT, 0, false, "").message,
              curl_easy_strerror(CURLE_URL_MALFORMAT));
    // A detail text that is passed in takes the place of curl's own description.
    EXPECT_EQ(net::curl::makeError(CURLE_URL_MALFORMAT, 0, false, "detail").message, "detail");
}

} // namespace
