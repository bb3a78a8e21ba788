/*
 * Checks that the cap on a reply's body counts decoded bytes, using a test server whose small gzip
 * bodies unpack to much larger ones. The cap is tried through a blocking HttpRequest, through an
 * HttpTask that reports by callback, and through HttpFileInputStream, which has a cap without
 * being given one. Going past it is a failure with code -1 whose message names the address and the
 * cap.
 */
#include "TestServer.h"

#include "lang/event/EventProcessor.h"
#include "net/HttpFileInputStream.h"
#include "net/HttpFileSystem.h"
#include "net/HttpRequest.h"
#include "net/HttpTask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

using net::HttpRequest;

namespace {

// 64 MiB of zeros in about 64 KiB of gzip.
const std::string& bomb() {
    // Built on first use and then shared by the tests and the server's handler. Initialisation of
    // a local static is thread-safe, so it does not matter which thread asks first.
    static const std::string bytes = net::test::gzipOfZeros(size_t{64} << 20);
    return bytes;
}

struct BodyCapTest : testing::Test {
    void SetUp() override {
        server.server().Get("/bomb", [](const httplib::Request&, httplib::Response& response) {
            net::test::setGzipped(response, bomb());
        });
        server.server().Get("/thousand", [](const httplib::Request&, httplib::Response& response) {
            net::test::setGzipped(response, net::test::gzipOfZeros(1000));
        });
        server.start();
    }

    net::test::TestServer server;
};

TEST_F(BodyCapTest, TheCapCountsDecodedBytesAndNamesTheAddress) {
    // The compressed body is itself below the 1 MiB cap used next, so the failure can only come
    // from counting decoded bytes.
    ASSERT_LT(bomb().size(), size_t{1} << 20);
    const std::string url = server.url("/bomb");
    HttpRequest request;
    request.setMaxBodySize(size_t{1} << 20);
    EXPECT_EQ(net::test::failureOf([&] { request.get(url); }),
              "HTTP request failed with code -1: Reply of " + url +
                  " is larger than the cap of 1048576 bytes");

    // Up to the cap, a body is whole; without a cap it is not counted.
    const std::string thousand = server.url("/thousand");
    // A body exactly as large as the cap passes, and one byte less of cap refuses it, so the limit
    // is inclusive.
    request.setMaxBodySize(1000);
    EXPECT_EQ(request.get(thousand).body, std::string(1000, '\0'));
    request.setMaxBodySize(999);
    EXPECT_EQ(net::test::failureOf([&] { request.get(thousand); }),
              "HTTP request failed with code -1: Reply of " + thousand +
                  " is larger than the cap of 999 bytes");
    request.setMaxBodySize(0);
    EXPECT_EQ(request.get(thousand).body.size(), 1000u);
}

TEST_F(BodyCapTest, ATaskPastItsCapFails) {
    net::HttpTask task(net::HttpTask::GET, server.url("/bomb"), 0);
    task.setMaxBodySize(4096);
    std::optional<net::HttpError> error;
    bool completed = false;
    // The callbacks write to locals of this test by reference, so those have to stay alive while
    // the task can still report.
    task.setOnComplete([&](net::HttpResponse&&) { completed = true; });
    task.setOnFail([&](net::HttpError&& e) { error = std::move(e); });
    task.start();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The callbacks are delivered by updateDefault, so the loop has to keep calling it. The limit
    // of five seconds turns a report that never comes into a failed assertion instead of a hang.
    while (!error && !completed && std::chrono::steady_clock::now() < end) {
        lang::event::EventProcessor::updateDefault(0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(error);
    EXPECT_FALSE(completed);
    EXPECT_EQ(error->code, -1);
    EXPECT_EQ(error->message, "Reply of " + server.url("/bomb") + " is larger than the cap of 4096 bytes");
}

TEST_F(BodyCapTest, AFileStreamHoldsAtMostTheCloudsCapAndExistsHoldsNothing) {
    const std::string url = server.url("/bomb");
    // The constructor itself fetches the body, so a reply past the cap means that no stream is
    // created. 16777216 bytes are 16 MiB.
    EXPECT_EQ(net::test::failureOf([&] { net::HttpFileInputStream stream(url); }),
              "HTTP request failed with code -1: Reply of " + url +
                  " is larger than the cap of 16777216 bytes");
    net::HttpFileInputStream small(server.url("/thousand"));
    EXPECT_EQ(small.available(), 1000u);
    // The address that no stream can be opened on still counts as existing, because the size of
    // its body plays no part here.
    EXPECT_TRUE(net::HttpFileSystem::exists(url));
}

} // namespace
