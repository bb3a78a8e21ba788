// Requests that end in time whatever the server does: a deadline for the whole exchange, and the
// cancelling of every request when the application ends.
#include "HttpTaskImpl.h"
#include "HttpTaskQueueImpl.h"
#include "TestServer.h"

#include "net/HttpRequest.h"
#include "net/HttpRequestException.h"
#include "net/HttpTaskQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using net::HttpRequest;
using testing::HasSubstr;

namespace {

using Clock = std::chrono::steady_clock;

struct HttpDeadlineTest : testing::Test {
    void SetUp() override {
        // One byte every 50 ms for as long as the client listens (at most 10 s).
        server.server().Get("/drip", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
                if (server.released || offset >= 200) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return sink.write("x", 1);
            });
        });
        // Headers, then nothing until the test lets it go.
        server.server().Get("/silent", [this](const httplib::Request&, httplib::Response& response) {
            {
                std::lock_guard lock(mutex);
                ++arrived;
            }
            arrival.notify_all();
            response.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                server.stallUntilReleased();
                sink.done();
                return true;
            });
        });
        net::test::addEchoHandlers(server.server());
        server.start();
    }
    void TearDown() override { net::HttpTaskQueue::applicationDidFinishLaunching(); }

    void awaitArrivals(int count) {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(arrival.wait_for(lock, std::chrono::seconds(20), [&] { return arrived >= count; }));
    }

    std::mutex mutex;
    std::condition_variable arrival;
    int arrived = 0;
    // Last, so that its handlers have ended before what they use goes.
    net::test::TestServer server;
};

TEST_F(HttpDeadlineTest, ADeadlineEndsAnAnswerThatNeverGoesIdle) {
    HttpRequest request;
    request.setTimeout(1000);
    request.setDeadline(400);
    const auto start = Clock::now();
    EXPECT_THAT(net::test::failureOf([&] { request.get(server.url("/drip")); }),
                HasSubstr("HTTP request failed with code -1001: Operation timed out: no whole answer within 400 "
                          "milliseconds"));
    const auto took = Clock::now() - start;
    // Not before it, to the millisecond of the transport's clock.
    EXPECT_GE(took, std::chrono::milliseconds(398));
    EXPECT_LT(took, std::chrono::seconds(3));
    // A short answer well within it is untouched, and the idle time-out still ends a silence first.
    EXPECT_EQ(request.get(server.url("/echo")).status, 200);
    request.setTimeout(200);
    request.setDeadline(5000);
    EXPECT_THAT(net::test::failureOf([&] { request.get(server.url("/silent")); }),
                HasSubstr("HTTP request failed with code -1001: Operation timed out after 200 milliseconds"));
}

TEST_F(HttpDeadlineTest, TheApplicationsEndCancelsWaitingAndLaterRequestsUntilItStartsAgain) {
    auto waiting = std::async(std::launch::async, [&] {
        return net::test::failureOf([&] { HttpRequest().get(server.url("/silent")); });
    });
    awaitArrivals(1);
    const auto start = Clock::now();
    net::HttpTaskQueue::applicationWillTerminate();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(2)), std::future_status::ready) << "still waiting for the server";
    EXPECT_EQ(waiting.get(), "HTTP request failed with code -999: Request cancelled");
    // Started afterwards, a request fails at once, without a word to the server.
    EXPECT_EQ(net::test::failureOf([&] { HttpRequest().get(server.url("/silent")); }),
              "HTTP request failed with code -999: Request cancelled");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(arrived, 1);
    }
    net::HttpTaskQueue::applicationDidFinishLaunching();
    EXPECT_EQ(HttpRequest().get(server.url("/echo")).status, 200);
}

TEST_F(HttpDeadlineTest, AQueueThatGoesTellsItsBlockingCallersTheirRequestsWereCancelled) {
    std::promise<net::HttpError> failed;
    auto queue = std::make_unique<net::HttpTaskQueue>();
    net::HttpTask::Impl built;
    built.request.method = "GET";
    built.request.url = server.url("/silent");
    built.deliverOnTransport = true;
    built.onFail = [&](net::HttpError&& error) { failed.set_value(std::move(error)); };
    queue->impl().add(std::make_shared<net::HttpTaskImpl>(built));
    awaitArrivals(1);
    queue.reset();
    auto outcome = failed.get_future();
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    const net::HttpError error = outcome.get();
    EXPECT_EQ(error.code, -999);
    EXPECT_EQ(error.message, "Request cancelled");
}

} // namespace
