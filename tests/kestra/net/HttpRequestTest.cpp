/*
 * Drives the blocking HttpRequest from the caller's side: set headers, callbacks or a timeout,
 * call a method, then get an HttpResponse back or an exception. TestServer answers well-formed
 * requests, while RawServer sends fixed bytes for replies that a proper server would not produce
 * and records what it received. Statuses such as 404 count as responses; transport failures and
 * refusing callbacks throw HttpRequestException, and an exception from a callback reaches the
 * caller unchanged. A receive or header callback takes its data over, so the matching part of the
 * response stays empty.
 */
#include "TestServer.h"

#include "net/HttpRequest.h"
#include "net/HttpRequestException.h"
#include "net/HttpStatusCode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

using net::HttpRequest;
using net::HttpRequestException;
using net::HttpResponse;
using testing::HasSubstr;

namespace {

struct HttpRequestTest : testing::Test {
    void SetUp() override {
        net::test::addEchoHandlers(server.server());
        server.server().Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
            server.stallUntilReleased();
            response.set_content("late", "text/plain");
        });
        server.server().Get("/drop", [](const httplib::Request&, httplib::Response& response) {
            // Announces 100000 bytes, sends 10 and returns false, which makes the server give up
            // the connection in mid-body.
            response.set_content_provider(100000, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
                sink.write("0123456789", 10);
                return false;
            });
        });
        server.start();
    }

    // The message of the HttpRequestException that call throws.
    template <class F> std::string failure(F call) { return net::test::failureOf(call); }
    // The URL-loading code of the HttpRequestException that call throws.
    template <class F> int32_t failureCode(F call) {
        // Returns 1 when nothing was thrown, a value that none of the expected codes has, since
        // those are 0 or negative.
        try {
            call();
        } catch (const HttpRequestException& e) {
            return e.getCode();
        }
        return 1;
    }

    net::test::TestServer server;
    HttpRequest request;
};

TEST_F(HttpRequestTest, MethodsCarryHeadersAndBodies) {
    request.addHeader("X-Test: yes");
    struct Case {
        std::function<HttpResponse()> call;
        std::string body;
    };
    const std::string url = server.url("/echo");
    // An empty POST still announces a length of 0, while GET and DELETE send no length at all. The
    // calls share one request object in this order, so the DELETE after the PUT also shows that
    // body and length do not carry over, whereas the added header does.
    const Case cases[] = {
        {[&] { return request.get(url); }, "method=GET;body=;x-test=yes;cookie=;length="},
        {[&] { return request.post(url, "abc"); }, "method=POST;body=abc;x-test=yes;cookie=;length=3"},
        {[&] { return request.post(url, ""); }, "method=POST;body=;x-test=yes;cookie=;length=0"},
        {[&] { return request.put(url, "xyz"); }, "method=PUT;body=xyz;x-test=yes;cookie=;length=3"},
        {[&] { return request.del(url); }, "method=DELETE;body=;x-test=yes;cookie=;length="},
        {[&] { return request.head(url); }, ""},
    };
    for (const auto& c : cases) {
        const HttpResponse response = c.call();
        EXPECT_EQ(response.status, 200);
        // For HEAD the expected body is empty although the status is 200, as such an answer has
        // headers alone.
        EXPECT_EQ(response.body, c.body);
        EXPECT_EQ(response.url, url);
    }
}

// curl reads "Name:" as "drop this field", so an empty value must still reach the server as a field.
TEST(HttpRequestFields, EmptyValuesReachTheServerAsEmptyFields) {
    // The raw server is used to see the request bytes as sent, before a server library has parsed
    // them.
    net::test::RawServer raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    HttpRequest request;
    request.addHeader("Veltra-Sgs: ");
    request.addHeader("X-Bare:");
    request.addHeader("X-Tab:\t ");
    request.addHeader("X-Padded:  kept  ");
    EXPECT_EQ(request.get(raw.url("/fields")).body, "ok");
    std::string fields;
    std::istringstream head(raw.lastRequest());
    // getline removes the newline but leaves the carriage return, which is why the expected text
    // has both. Just the added fields are kept; the ones curl sends by itself would depend on its
    // build.
    for (std::string line; std::getline(head, line);)
        if (line.rfind("veltra-sgs", 0) == 0 || line.rfind("x-", 0) == 0) fields += line + "\n";
    // Names arrive in lower case and sorted, as they come out of the request's map, not in the
    // order they were added. Blanks around a value are gone: "  kept  " is sent as "kept", and a
    // value of blanks only becomes an empty field.
    EXPECT_EQ(fields, "veltra-sgs:\r\nx-bare:\r\nx-padded: kept\r\nx-tab:\r\n");
}

TEST_F(HttpRequestTest, ErrorStatusesAreResponses) {
    for (int status : {404, 500}) {
        const HttpResponse response = request.get(server.url("/status/" + std::to_string(status)));
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.body, "status body");
    }
}

TEST_F(HttpRequestTest, RedirectGivesTheFinalUrl) {
    const HttpResponse response = request.get(server.url("/redirect"));
    EXPECT_EQ(response.status, 200);
    // The URL in the response is the one that finally answered, not the one asked for.
    EXPECT_EQ(response.url, server.url("/echo"));
    EXPECT_THAT(response.body, HasSubstr("method=GET"));
}

TEST_F(HttpRequestTest, ResponseHeadersAreNameColonBlankValue) {
    const HttpResponse response = request.get(server.url("/echo"));
    EXPECT_THAT(response.headers, testing::Contains("Content-Type: text/plain"));
    // One blank follows the colon and the value is not empty, so callers can split a line at the
    // first ": ".
    for (const std::string& line : response.headers)
        EXPECT_THAT(line, testing::MatchesRegex("[A-Za-z-]+: .+"));
}

TEST_F(HttpRequestTest, BodyWithoutContentLength) {
    std::vector<std::pair<double, double>> seen;
    struct Watcher {
        std::vector<std::pair<double, double>>* seen;
        // The last two arguments stand at 1.0 on each call here. Returning true lets the transfer
        // go on.
        bool progress(double total, double received, double a, double b) {
            EXPECT_EQ(a, 1.0);
            EXPECT_EQ(b, 1.0);
            seen->emplace_back(total, received);
            return true;
        }
    } watcher{&seen};
    request.setProgressCallback(HttpRequest::ProgressCallback(&watcher, &Watcher::progress));
    const HttpResponse response = request.get(server.url("/chunked"));
    EXPECT_EQ(response.body, std::string(1000, 'a') + std::string(1000, 'b') + std::string(1000, 'c'));
    ASSERT_FALSE(seen.empty());
    // Without a Content-Length the total is unknown, so the received count is reported in its
    // place and the two are equal throughout, up to 3000 for the three pieces of 1000.
    for (const auto& [total, received] : seen)
        EXPECT_EQ(total, received);
    EXPECT_EQ(seen.back().second, 3000.0);
}

// A receiver that can stop early. With limit 10 and a first piece of 1000 bytes it stores 10 and
// returns 10; returning less than it was given is what refuses the data.
struct Sink {
    std::string bytes;
    size_t limit = SIZE_MAX;
    size_t take(const void* data, size_t size) {
        // Cannot wrap around, because bytes never grows beyond limit as long as limit is set
        // before the first call.
        const size_t taken = std::min(size, limit - bytes.size());
        bytes.append(static_cast<const char*>(data), taken);
        return taken;
    }
};

TEST_F(HttpRequestTest, ReceiveCallbackTakesTheBody) {
    Sink sink;
    request.setReceiveCallback(HttpRequest::DataCallback(&sink, &Sink::take));
    const HttpResponse response = request.get(server.url("/big"));
    EXPECT_EQ(response.status, 200);
    // The bytes went to the callback, so the response carries the status but no copy of the body.
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(sink.bytes, std::string(200000, 'x'));
}

// A short count from the receive callback, false from progress and 0 from the header callback all
// end in the same message. Its code is 0, which sets a cancelled request apart from a transport
// failure.
TEST_F(HttpRequestTest, CallbacksThatRefuseCancel) {
    Sink sink;
    sink.limit = 10;
    request.setReceiveCallback(HttpRequest::DataCallback(&sink, &Sink::take));
    EXPECT_EQ(failure([&] { request.get(server.url("/big")); }),
              "HTTP request failed with code 0: Request cancelled");

    HttpRequest refusing;
    struct Refuse {
        bool progress(double, double, double, double) { return false; }
    } refuse;
    refusing.setProgressCallback(HttpRequest::ProgressCallback(&refuse, &Refuse::progress));
    EXPECT_EQ(failure([&] { refusing.get(server.url("/big")); }),
              "HTTP request failed with code 0: Request cancelled");

    HttpRequest headerRefusing;
    struct Headers {
        std::vector<std::string> lines;
        size_t take(const void* data, size_t size) {
            lines.emplace_back(static_cast<const char*>(data), size);
            return size;
        }
        size_t refuse(const void*, size_t) { return 0; }
    } headers;
    headerRefusing.headerCallback = HttpRequest::DataCallback(&headers, &Headers::refuse);
    EXPECT_EQ(failure([&] { headerRefusing.get(server.url("/echo")); }),
              "HTTP request failed with code 0: Request cancelled");

    HttpRequest headerTaking;
    headerTaking.headerCallback = HttpRequest::DataCallback(&headers, &Headers::take);
    const HttpResponse response = headerTaking.get(server.url("/echo"));
    // The header callback takes the lines over, so the response has none. It gets them in the same
    // "Name: value" form, without a line ending.
    EXPECT_TRUE(response.headers.empty());
    EXPECT_THAT(headers.lines, testing::Contains("Content-Type: text/plain"));
}

TEST_F(HttpRequestTest, ThrowingCallbacksRethrowTheirOwnException) {
    // Has a field of its own, so that catching it and reading id proves the original type came
    // through and not a copy cut down to std::runtime_error.
    struct Broken : std::runtime_error {
        Broken(const char* text, int id) : std::runtime_error(text), id(id) {}
        int id;
    };
    struct Thrower {
        int throwAt = 0;
        size_t receive(const void*, size_t size) {
            if (throwAt == 1) throw Broken("receive broke", 1);
            // Throws a plain int to show that exceptions outside the std::exception family are
            // carried over too.
            if (throwAt == 3) throw 3;
            return size;
        }
        bool progress(double, double, double, double) {
            if (throwAt == 2) throw Broken("progress broke", 2);
            return true;
        }
    };
    // 1 throws from the receive callback, 2 from the progress callback and 3 throws the int. Both
    // callbacks are installed in each round, and throwAt decides which of them breaks.
    for (int throwAt : {1, 2, 3}) {
        SCOPED_TRACE(throwAt);
        Thrower thrower{throwAt};
        HttpRequest throwing;
        throwing.setReceiveCallback(HttpRequest::DataCallback(&thrower, &Thrower::receive));
        throwing.setProgressCallback(HttpRequest::ProgressCallback(&thrower, &Thrower::progress));
        try {
            throwing.get(server.url("/big"));
            ADD_FAILURE() << "no exception";
        } catch (const Broken& e) {
            EXPECT_EQ(e.id, throwAt);
        } catch (int thrown) {
            EXPECT_EQ(thrown, throwAt);
        }
        // The shared queue goes on serving.
        EXPECT_EQ(request.get(server.url("/echo")).status, 200);
    }
}

// Three ways to fail, each with its own code: -1001 when the server keeps silent, -1005 when the
// connection is lost in mid-body and -1004 when nothing listens any more.
TEST_F(HttpRequestTest, TransportFailuresThrowWithTheirCode) {
    request.setTimeout(200);
    EXPECT_THAT(failure([&] { request.get(server.url("/stall")); }),
                HasSubstr("HTTP request failed with code -1001: Operation timed out after 200 milliseconds"));
    EXPECT_THAT(failure([&] { request.get(server.url("/drop")); }),
                HasSubstr("HTTP request failed with code -1005: "));

    const std::string closed = server.url("/echo");
    server.stop();
    EXPECT_THAT(failure([&] { request.get(closed); }), HasSubstr("HTTP request failed with code -1004: "));
    EXPECT_EQ(failureCode([&] { request.get(closed); }), -1004);
}

// getCode() returns the same number that the message contains, so callers need not parse the text.
TEST_F(HttpRequestTest, FailuresCarryTheirCodeBesideTheMessage) {
    request.setTimeout(200);
    EXPECT_EQ(failureCode([&] { request.get(server.url("/stall")); }), -1001);
    EXPECT_EQ(failureCode([&] { request.get(server.url("/drop")); }), -1005);
    // Failures without a transport code keep 0.
    EXPECT_EQ(failureCode([&] { request.addHeader("no colon"); }), 0);
}

TEST(HttpReplies, TruncatedAndCorruptedRepliesFailWithTheirCode) {
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    // A reply that ends too early gives -1005, and so does a broken chunk size; one that is
    // complete enough to read but not valid gives -1. The remaining count is what was promised
    // less what came: 10 announced and 5 sent leaves 5, and with the headers cut off it is the
    // full 5.
    const std::pair<std::string, const char*> cases[] = {
        {"", "-1005: Empty reply from server"},
        {"HTTP/1.1 20", "-1005: Empty reply from server"},
        {"hello there\r\n\r\n", "-1: Received HTTP/0.9 when not allowed"},
        {ok + "Content-Length: 5\r\nX-Cut", "-1005: transfer closed with 5 bytes remaining to read"},
        {ok + "Content-Length: 10\r\n\r\n12345", "-1005: transfer closed with 5 bytes remaining to read"},
        {ok + "Content-Length: ten\r\n\r\n12345", "-1: Invalid Content-Length: value"},
        {ok + "Content-Length: -5\r\n\r\n12345", "-1: Invalid Content-Length: value"},
        {ok + "Transfer-Encoding: chunked\r\n\r\n5\r\n12",
         "-1005: transfer closed with outstanding read data remaining"},
        {ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n12\r\n0\r\n\r\n",
         "-1005: Illegal or missing hexadecimal sequence in chunked-encoding"},
        {ok + "Content-Encoding: gzip\r\nContent-Length: 5\r\n\r\n12345",
         "-1: Error while processing content unencoding: incorrect header check"},
    };
    for (const auto& [reply, failure] : cases) {
        // Each reply gets its own server, and the request below is a temporary, so no connection
        // or setting carries over from one case to the next.
        net::test::RawServer server(reply);
        try {
            const HttpResponse response = HttpRequest().get(server.url("/"));
            ADD_FAILURE() << reply << ": status " << response.status;
        } catch (const HttpRequestException& e) {
            EXPECT_EQ(std::string(e.what()), std::string("HTTP request failed with code ") + failure)
                << reply;
        }
    }
}

TEST_F(HttpRequestTest, TimeOutCountsIdleTimeNotTheWholeTransfer) {
    server.server().Get("/trickle", [](const httplib::Request&, httplib::Response& response) {
        // Not a text type, so the server sends each piece at once instead of compressing them together.
        response.set_chunked_content_provider("application/octet-stream",
                                              [](size_t offset, httplib::DataSink& sink) {
                                                  // offset is the number of bytes sent so far, so this
                                                  // ends the body after eight one-byte pieces.
                                                  if (offset >= 8) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  std::this_thread::sleep_for(std::chrono::milliseconds(60));
                                                  sink.write("x", 1);
                                                  return true;
                                              });
    });
    // The whole transfer takes at least 8 x 60 = 480 ms, well over the limit of 200, but no single
    // pause comes near it. A limit on the total time would fail here.
    request.setTimeout(200);
    EXPECT_EQ(request.get(server.url("/trickle")).body, "xxxxxxxx");
}

TEST(HttpRequest, AddHeaderLowersTheNameAndKeepsTheValue) {
    HttpRequest request;
    request.addHeader("Content-Type: text/plain");
    request.addHeader("X-A:1");
    request.addHeader("x-a:2");
    // The value is kept exactly as it follows the colon, including the leading blank of "
    // text/plain". "X-A" and "x-a" become the same key, and the later value replaces the earlier
    // one.
    const std::map<std::string, std::string> expected = {{"content-type", " text/plain"}, {"x-a", "2"}};
    EXPECT_EQ(request.headers, expected);
    try {
        request.addHeader("No colon here");
        FAIL();
    } catch (const HttpRequestException& e) {
        EXPECT_STREQ(e.what(), "Malformed header No colon here");
    }
    // The malformed line was rejected before anything was stored, so the headers are as they were.
    EXPECT_EQ(request.headers, expected);
}

TEST(HttpRequest, StatusTexts) {
    // Besides known codes this covers numbers without a text: 306, which lies between known ones,
    // and 0, 600 and -1 outside the range of statuses. These give the fallback text, so a caller
    // may convert any of them without checking first.
    const std::pair<int, const char*> cases[] = {
        {100, "100 Continue"},
        {200, "200 OK"},
        {206, "206 Partial Content"},
        {307, "307 Temporary Redirect"},
        {404, "404 Not Found"},
        {417, "417 Expectation Failed"},
        {505, "505 HTTP Version Not Supported"},
        {306, "Unidentified HttpStatusCode"},
        {0, "Unidentified HttpStatusCode"},
        {600, "Unidentified HttpStatusCode"},
        {-1, "Unidentified HttpStatusCode"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_STREQ(net::toString(static_cast<net::HttpStatusCode>(code)), text) << code;
}

} // namespace
