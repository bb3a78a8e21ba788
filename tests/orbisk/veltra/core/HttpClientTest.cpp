/*
 * Sends real requests through the shared HttpClient to local test servers, then compares what the
 * server received and what the caller got back. Error statuses such as 404 and 500 come back as
 * ordinary responses. A stall, a cut reply, a bad URL or header, a refused chunk or a body past
 * the cap ends in an Exception with code -1 and a text that starts with "HTTP Exception: ". The
 * body cap is shared by all requests, so tests change it through a guard that restores it. Log
 * output is checked with a LogRecorder around the call.
 */
#include "veltra/core/HttpClient.h"
#include "CloudClientSupport.h"
#include "CoreTestSupport.h"
#include "veltra/core/Body.h"
#include "veltra/core/Request.h"

#include <gtest/gtest.h>

#include <atomic>

namespace nbx {
namespace {

using test::ScriptServer;

Request makeRequest(const std::string& url) {
    Request request(url);
    // The space must reach the server as %20, not as a plus sign. No Content-Type header is added
    // here, so the one the server sees comes with the protobuf body.
    request.addParameter({"q", "1 2"});
    request.addHeader("X-Test: yes");
    request.setBody(ProtoBufBody("payload"));
    return request;
}

TEST(HttpClientTest, EachMethodReachesTheServerWithUrlHeadersAndBody) {
    ScriptServer server;
    struct Case {
        int32_t method;
        std::string seen;
        bool sendsBody;
    };
    // The quiet codes use the same HTTP verb as their plain forms. The request carries a body in
    // all rows, but only POST and PUT may pass it on.
    const Case cases[] = {{HttpClient::GET, "GET", false},  {HttpClient::GET_QUIET, "GET", false},
                          {HttpClient::POST, "POST", true}, {HttpClient::POST_QUIET, "POST", true},
                          {HttpClient::PUT, "PUT", true},   {HttpClient::DELETE, "DELETE", false},
                          {HttpClient::HEAD, "HEAD", false}};
    for (const auto& c : cases) {
        const auto response =
            HttpClient::getInstance().send(c.method, makeRequest(server.base() + "/svc/1.0/p"));
        EXPECT_EQ(response.status, 200) << c.seen;
        const auto seen = server.seen().back();
        EXPECT_EQ(seen.method, c.seen);
        EXPECT_EQ(seen.path, "/svc/1.0/p");
        EXPECT_EQ(seen.query, "q=1%202");
        EXPECT_EQ(seen.header("X-Test"), "yes") << c.seen;
        // The Content-Type arrives even where the body itself is left out, as for GET, DELETE and
        // HEAD.
        EXPECT_EQ(seen.header("Content-Type"), "application/protobuf") << c.seen;
        EXPECT_EQ(seen.body, c.sendsBody ? "payload" : "") << c.seen;
    }
    // One request per row, so nothing was sent twice.
    EXPECT_EQ(server.seen().size(), std::size(cases));
    // Codes outside the table send nothing.
    for (int32_t method : {7, -1, 100}) {
        // An unknown code gives an empty response with status 0 instead of an exception.
        const auto response = HttpClient::getInstance().send(method, makeRequest(server.base() + "/x"));
        EXPECT_EQ(response.status, 0);
        EXPECT_TRUE(response.body.empty());
    }
    EXPECT_EQ(server.seen().size(), std::size(cases));
}

TEST(HttpClientTest, WrappersPickTheirMethodsAndReturnEveryStatus) {
    ScriptServer server;
    // Replies are handed out in order: 404 to the get, 500 to the post, 301 to the del.
    server.script({{404, "missing"}, {500, "broken"}, {301, "moved"}});
    const Request request(server.base() + "/r");
    EXPECT_EQ(HttpClient::getInstance().get(request).body, "missing");
    EXPECT_EQ(HttpClient::getInstance().post(request, true).status, 500);
    EXPECT_EQ(HttpClient::getInstance().del(request).status, 301);
    const auto seen = server.seen();
    // Three calls make three requests: the 301 is returned to the caller and leads to no further
    // one. The ASSERT also guards the indexing below.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[2].method, "DELETE");
}

TEST(HttpClientTest, CallbackFormOfGetStreamsTheBodyAndCanCancel) {
    ScriptServer server;
    server.script({{200, std::string(100000, 'z')}, {200, std::string(100000, 'z')}});
    struct Sink {
        // Adds to the total, then returns size to say the whole chunk was taken. Returning less,
        // as refuse does with 0, cancels the transfer.
        size_t take(const void*, size_t size) { return total += size, size; }
        size_t refuse(const void*, size_t) { return 0; }
        size_t total = 0;
    } sink;
    const Request request(server.base() + "/stream");
    const auto response = HttpClient::getInstance().get(request, HttpClient::GET_QUIET, {},
                                                        NetworkAccessProxy::DataCallback(&sink, &Sink::take));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(sink.total, 100000u);
    try {
        HttpClient::getInstance().get(request, HttpClient::GET, {},
                                      NetworkAccessProxy::DataCallback(&sink, &Sink::refuse));
        FAIL() << "a refused chunk cancels";
    } catch (const Exception& e) {
        // The exception's own code is -1; the 0 in the text is a separate number and does not
        // reach getCode.
        EXPECT_EQ(e.getCode(), -1);
        EXPECT_STREQ(e.what(), "HTTP Exception: HTTP request failed with code 0: Request cancelled");
    }
}

TEST(HttpClientTest, TimeoutOfTheRequestEndsAStall) {
    ScriptServer server;
    // The third value makes the server hold the reply back until release is called, so only the
    // client's time-out can end the request.
    server.script({{200, "late", true}});
    Request request(server.base() + "/stall");
    request.setTimeout(200);
    try {
        HttpClient::getInstance().get(request);
        FAIL() << "the stall must time out";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), -1);
        // rfind from position 0 matches only at the start, so this checks the prefix and leaves
        // the number and reason after it open.
        EXPECT_EQ(std::string(e.what()).rfind("HTTP Exception: HTTP request failed with code ", 0), 0u)
            << e.what();
    }
    // Lets the held reply go before the next request. The script is used up by then, and the
    // server answers "ok" by default.
    server.release();
    // A time-out of 0 leaves the engine's default, which a prompt answer is well within.
    EXPECT_EQ(HttpClient::getInstance().get(Request(server.base() + "/fine")).body, "ok");
}

TEST(HttpClientTest, BadRepliesAndBadUrlsBecomeTransportErrors) {
    const std::string tenMegabytes(10 * 1024 * 1024, 'b');
    struct Case {
        const char* name;
        std::string reply;
    };
    // The replies break off in different ways: 9 of 100 promised bytes, no bytes at all, no status
    // line, and 3 bytes of a chunk announced as ffff, which is 65535.
    const Case cases[] = {
        {"cut body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part"},
        {"dropped", ""},
        {"not http", "garbage\r\n\r\n"},
        {"cut chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffff\r\nabc"},
    };
    for (const auto& c : cases) {
        net::test::RawServer raw(c.reply);
        try {
            HttpClient::getInstance().get(Request(raw.url("/r")));
            // ADD_FAILURE records the failure and goes on to the next row, where FAIL would return
            // from the whole test.
            ADD_FAILURE() << c.name << " returned";
        } catch (const Exception& e) {
            EXPECT_EQ(e.getCode(), -1) << c.name;
            EXPECT_EQ(std::string(e.what()).rfind("HTTP Exception: HTTP request failed with code ", 0), 0u)
                << c.name << ": " << e.what();
        }
    }
    // The URLs lack a scheme, hold a raw space and lack a host. Only the shared "HTTP Exception: "
    // prefix is expected, not the "request failed with code" part of the replies above.
    for (const std::string url : {"no-scheme.invalid/path", "http://127.0.0.1:1/a b", "http://"}) {
        try {
            HttpClient::getInstance().get(Request(url));
            ADD_FAILURE() << url << " returned";
        } catch (const Exception& e) {
            EXPECT_EQ(e.getCode(), -1) << url;
            EXPECT_EQ(std::string(e.what()).rfind("HTTP Exception: ", 0), 0u) << e.what();
        }
    }
    ScriptServer server;
    // 10 MiB stays below the default cap of 16 MiB, so the body returns whole. It also shows that
    // the failures above leave the shared client usable.
    server.script({{200, tenMegabytes}});
    EXPECT_EQ(HttpClient::getInstance().get(Request(server.base() + "/big")).body.size(),
              tenMegabytes.size());
}

// Sets the body cap for one test and puts the old one back.
struct BodyCap {
    // previous is read in the initializer, before the body sets the new cap. Held as a local, the
    // guard restores the old value even when FAIL leaves the test early.
    explicit BodyCap(size_t bytes) : previous(HttpClient::getMaxBodySize()) { HttpClient::setMaxBodySize(bytes); }
    ~BodyCap() { HttpClient::setMaxBodySize(previous); }
    const size_t previous;
};

TEST(HttpClientTest, ReplyReadWholeFailsPastTheCapAndAStreamedOneIsNotCapped) {
    const BodyCap cap(1000);
    ScriptServer server;
    struct Sink {
        size_t take(const void*, size_t size) { return total += size, size; }
        bool progress(double, double, double, double) { return true; }
        size_t total = 0;
    } sink;
    struct Case {
        const char* name;
        int32_t method;
        NetworkAccessProxy::ProgressCallback progress;
    };
    // The cap must hold for the plain calls and for one with a progress callback; that callback
    // returns true to let the transfer go on.
    const Case cases[] = {{"GET", HttpClient::GET, {}},
                          {"GET with progress", HttpClient::GET, {&sink, &Sink::progress}},
                          {"POST", HttpClient::POST, {}},
                          {"PUT", HttpClient::PUT, {}},
                          {"DELETE", HttpClient::DELETE, {}}};
    const Request request(server.base() + "/capped");
    for (const auto& c : cases) {
        // The cap is inclusive: the first reply, exactly 1000 bytes, is returned, and the second,
        // one byte longer, fails.
        server.script({{200, std::string(1000, 'a')}, {200, std::string(1001, 'a')}});
        EXPECT_EQ(HttpClient::getInstance().send(c.method, request, c.progress).body, std::string(1000, 'a'))
            << c.name;
        try {
            HttpClient::getInstance().send(c.method, request, c.progress);
            ADD_FAILURE() << c.name << ": a body past the cap returned";
        } catch (const Exception& e) {
            EXPECT_EQ(e.getCode(), -1) << c.name;
            EXPECT_EQ(std::string(e.what()), "HTTP Exception: HTTP request failed with code -1: Reply of " +
                                                 request.getUrl() + " is larger than the cap of 1000 bytes")
                << c.name;
        }
    }
    // 100 times the cap goes through, because the client hands the chunks to the callback instead
    // of collecting them. The progress row shares sink but leaves total at 0, so the count below
    // is this reply alone.
    server.script({{200, std::string(100000, 'z')}});
    EXPECT_EQ(HttpClient::getInstance()
                  .get(request, HttpClient::GET, {}, NetworkAccessProxy::DataCallback(&sink, &Sink::take))
                  .status,
              200);
    EXPECT_EQ(sink.total, 100000u);
}

TEST(HttpClientTest, EndlessReplyStopsAtTheCap) {
    // Read before the guard changes it: the default is 16777216 bytes, which also shows that
    // earlier tests put their cap back.
    EXPECT_EQ(HttpClient::getMaxBodySize(), size_t{16} << 20);
    const BodyCap cap(256 * 1024);
    net::test::TestServer server;
    // Atomic because the server's thread adds to it while the test's thread reads it.
    std::atomic<size_t> sent{0};
    server.server().Get("/endless", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
            // Bounded only so that a client which never stops cannot hang the test.
            const std::string piece(64 * 1024, 'e');
            // The limit is 67108864 bytes, or 1024 pieces of 64 KiB. The client's cap of 262144 is
            // reached after 4 pieces, so the fifth already exceeds it.
            if (sent > (size_t{64} << 20)) return false;
            sent += piece.size();
            return sink.write(piece.data(), piece.size());
        });
    });
    server.start();
    try {
        HttpClient::getInstance().get(Request(server.url("/endless")));
        FAIL() << "an endless body must fail";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), -1);
        EXPECT_EQ(std::string(e.what()), "HTTP Exception: HTTP request failed with code -1: Reply of " +
                                             server.url("/endless") +
                                             " is larger than the cap of 262144 bytes");
    }
    // The server can write ahead of what the client has read, so the exact count is not fixed;
    // staying under the handler's own limit shows that the client ended the transfer.
    EXPECT_LT(sent.load(), size_t{64} << 20);
}

TEST(HttpClientTest, MalformedHeaderLineIsRefusedBeforeSending) {
    ScriptServer server;
    Request request(server.base() + "/h");
    request.addHeader("NoColonHere");
    try {
        HttpClient::getInstance().post(request);
        FAIL() << "a header without a colon must be refused";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), -1);
        // The text repeats the whole header line, which has no colon to split a name from a value.
        EXPECT_STREQ(e.what(), "HTTP Exception: Malformed header NoColonHere");
    }
    EXPECT_TRUE(server.seen().empty());
}

TEST(HttpClientTest, DuplicateHeaderNameSendsTheLastAndWarnsWithoutValues) {
    ScriptServer server;
    Request request(server.base() + "/d");
    // Both values end in "-value", so the single search below finds either of them if it leaks
    // into the log.
    request.addHeader("X-Dup: first-value");
    request.addHeader("X-Dup: second-value");
    test::LogRecorder log;
    // The warning is expected even from a quiet method.
    HttpClient::getInstance().get(request, HttpClient::GET_QUIET);
    EXPECT_EQ(server.seen().back().header("X-Dup"), "second-value");
    int warnings = 0;
    for (const auto& record : log.records()) {
        if (record.level != lang::log::WARNING) continue;
        ++warnings;
        EXPECT_NE(record.message.find("X-Dup"), std::string::npos) << record.message;
        EXPECT_EQ(record.message.find("-value"), std::string::npos) << record.message;
    }
    // Two headers of one name give one warning, not one for each.
    EXPECT_EQ(warnings, 1);
}

#ifndef NDEBUG
TEST(HttpClientTest, TraceShowsTracedMethodsWithSecretsRedactedAndQuietOnesNotAtAll) {
    ScriptServer server;
    Request request(server.base() + "/t");
    // Both hidden values contain "secret", so one search at the end covers the query and the
    // header. The parameter "other" and the Veltra-Sgs header must stay readable.
    request.addParameter({"access_token", "query-secret"});
    request.addParameter({"other", "kept"});
    request.addHeader("X-Access-Token: header-secret");
    request.addHeader("Veltra-Sgs: s1");
    // Keeps only records tagged HttpClient and joins them in order, one per line, so that the
    // request line comes first in the text.
    auto traced = [](test::LogRecorder& log) {
        std::string text;
        for (const auto& record : log.records())
            if (record.tag == "HttpClient") text += record.message + "\n";
        return text;
    };
    {
        test::LogRecorder log;
        HttpClient::getInstance().send(HttpClient::GET_QUIET, request);
        HttpClient::getInstance().send(HttpClient::POST_QUIET, request);
        EXPECT_EQ(traced(log), "");
    }
    for (const auto& [method, name] :
         std::vector<std::pair<int32_t, std::string>>{{HttpClient::GET, "GET"},
                                                      {HttpClient::POST, "POST"},
                                                      {HttpClient::PUT, "PUT"},
                                                      {HttpClient::DELETE, "DELETE"},
                                                      {HttpClient::HEAD, "HEAD"}}) {
        // A new recorder for each method, so the text starts with this request and not with the
        // one before.
        test::LogRecorder log;
        HttpClient::getInstance().send(method, request);
        const std::string text = traced(log);
        // The trace must open with the method and the URL. The parameter's name stays and only its
        // value is replaced, and the closing newline shows that nothing follows on that line.
        EXPECT_EQ(text.rfind(name + " " + server.base() + "/t?access_token=<redacted>&other=kept\n", 0), 0u)
            << text;
        EXPECT_NE(text.find("X-Access-Token: <redacted>"), std::string::npos) << text;
        EXPECT_NE(text.find("Veltra-Sgs: s1"), std::string::npos) << text;
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    }
}
#endif

} // namespace
} // namespace nbx
