// The cloud client's deadline: a request whose reply drips ends in time; a download does not.
#include "veltra/core/HttpClient.h"
#include "veltra/core/Body.h"
#include "veltra/core/Exception.h"
#include "veltra/core/Request.h"

#include "kestra/net/TestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace nbx {
namespace {

// Sets the client's deadline for one test.
struct DeadlineScope {
    // The initializer reads the old deadline before the body replaces it. The value is shared by
    // the whole process, so the destructor must put it back or later tests would run with 300 ms.
    explicit DeadlineScope(int32_t ms) : saved(HttpClient::getRequestDeadline()) { HttpClient::setRequestDeadline(ms); }
    ~DeadlineScope() { HttpClient::setRequestDeadline(saved); }
    int32_t saved;
};

TEST(RequestDeadlineTest, ARequestWhoseReplyDripsEndsAtTheDeadlineAndADownloadGoesOn) {
    EXPECT_EQ(HttpClient::getRequestDeadline(), 30000);
    const DeadlineScope deadline(300);
    net::test::TestServer server;
    // 12 bytes, one every 50 ms: never idle for long, never done within the deadline.
    server.handleAll([&](const httplib::Request&, httplib::Response& response) {
        // The whole reply takes about 12 × 50 = 600 ms, twice the deadline of 300, while each gap
        // stays far below the request's timeout of 1000.
        response.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
            if (offset >= 12) {
                sink.done();
                return true;
            }
            // Returning false breaks off the reply, so the provider does not go on dripping once
            // the server is released.
            if (server.released) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return sink.write("d", 1);
        });
    });
    server.start();
    Request request(server.url("/drip"));
    request.setBody(ProtoBufBody("events"));
    // Longer than the deadline and than the whole reply, so a failure here can only come from the
    // deadline.
    request.setTimeout(1000);
    const auto start = std::chrono::steady_clock::now();
    try {
        HttpClient::getInstance().post(request);
        FAIL() << "a reply past the deadline must fail";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), -1);
        // rfind with position 0 matches only at the start, so this checks a prefix and leaves the
        // rest of the message open.
        EXPECT_EQ(std::string(e.what()).rfind("HTTP Exception: HTTP request failed with code -1001: Operation timed "
                                              "out: no whole answer within 300 milliseconds",
                                              0),
                  0u)
            << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

    // The same request is sent again, now with a callback that takes the data as it comes. It runs
    // past the same 300 ms and must still deliver all 12 bytes.
    std::string received;
    struct Sink {
        std::string* into;
        size_t take(const void* data, size_t size) {
            into->append(static_cast<const char*>(data), size);
            return size;
        }
    } sink{&received};
    const net::HttpResponse response =
        HttpClient::getInstance().get(request, HttpClient::GET, {}, NetworkAccessProxy::DataCallback(&sink, &Sink::take));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(received, std::string(12, 'd'));
}

} // namespace
} // namespace nbx
