/*
 * Tests a disk cache for HTTPS downloads against a real local TLS server. The server's answers
 * carry a running number per address, so a body such as "body 2" tells whether a load was served
 * from disk or fetched again. Around that, the tests cover which requests are taken, which answers
 * may be stored and for how long, how redirects are followed, and how damaged records are refused.
 * The test clock makes stored answers age without waiting, and the trusted authority and the cache
 * registration are process-wide, so TearDown resets them.
 */
#include "glimmo/channel/CachedURLProtocol.h"
#include "TestWallClock.h"
#include "glimmo/channel/ChannelPlatform.h"
#include "kestra/io/TempRoots.h"
#include "kestra/net/TestServer.h"
#include "net/HttpRequest.h"
#include "veltra/core/Md5.h"

#include "curl/Transport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace glimmotv {
namespace {

// An HTTPS server trusted through a throw-away authority, whose paths answer with the Cache-Control
// value they name and count their requests.
class CachedURLProtocolTest : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before openssl reads it. The server is reached by IP address, and TLS clients match that
        // against the subjectAltName.
        std::ofstream(dir + "san.ext") << "subjectAltName=IP:127.0.0.1\n";
        const std::string script =
            "cd '" + dir +
            "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key "
            "-out ca.pem -days 2 -subj /CN=ChannelTestCA && openssl req -newkey ec -pkeyopt "
            "ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
            "-extfile san.ext";
        // The steps are chained with &&, so one failing step fails the whole script. The
        // parentheses send the output of all of them to /dev/null.
        ASSERT_EQ(std::system(("(" + script + ") >/dev/null 2>&1").c_str()), 0);
        net::curl::Transport::setCaFile(dir + "ca.pem");
        server = std::make_unique<net::test::TestServer>(dir + "server.pem", dir + "server.key");
        auto& http = server->server();
        http.Get("/answer", [this](const httplib::Request& request, httplib::Response& response) {
            const std::string control = request.get_param_value("cc");
            response.set_header("Cache-Control", control);
            if (request.has_param("cookie")) response.set_header("Set-Cookie", "a=b");
            // The count is kept per raw target, query included, so each Cache-Control value has
            // its own numbering starting at 1.
            response.set_content("body " + std::to_string(count(request.target)), "text/plain");
        });
        http.Get("/moved", [this](const httplib::Request& request, httplib::Response& response) {
            count(request.target);
            // A max-age well above a week, so that being a redirect is the only thing that can
            // keep this answer out of the cache.
            response.set_header("Cache-Control", "max-age=999999");
            response.set_redirect("/answer?cc=max-age%3D604800");
        });
        http.Get("/to", [](const httplib::Request& request, httplib::Response& response) {
            response.set_redirect(request.get_param_value("to"));
        });
        addFieldsHandler(http);
        server->start();
    }
    // Answers with the caller's own field, uncached.
    static void addFieldsHandler(httplib::Server& http) {
        http.Get("/fields", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("x-test=" + request.get_header_value("X-Test"), "text/plain");
        });
    }
    void TearDown() override {
        registerUrlCache(false);
        net::curl::Transport::setCaFile("");
        server.reset();
        TempRoots::TearDown();
    }

    // Handlers run on the server's threads while the test reads the counts on its own, hence the
    // lock here and in requestsOf().
    int count(const std::string& target) {
        std::lock_guard lock(mutex);
        return ++counts[target];
    }
    int requestsOf(const std::string& target) {
        std::lock_guard lock(mutex);
        // A target never requested reads as 0, since the map creates the missing entry.
        return counts[target];
    }
    std::string answerUrl(const std::string& control) {
        return server->url("/answer?cc=" + control);
    }

    nbx::test::TestWallClock clock;
    std::unique_ptr<net::test::TestServer> server;
    std::mutex mutex;
    std::map<std::string, int> counts;
    net::HttpRequest request;
};

TEST_F(CachedURLProtocolTest, OnlyHttpsGetsWithoutTheMarkerAreTaken) {
    // Scheme and method are compared with case, so "HTTPS" and "get" are refused. The last
    // argument is the marker, which rules out a request that would otherwise be taken.
    EXPECT_TRUE(CachedURLProtocol::canInitWithRequest("https://a.test/x", "GET", false));
    EXPECT_FALSE(CachedURLProtocol::canInitWithRequest("http://a.test/x", "GET", false));
    EXPECT_FALSE(CachedURLProtocol::canInitWithRequest("HTTPS://a.test/x", "GET", false));
    EXPECT_FALSE(CachedURLProtocol::canInitWithRequest("https://a.test/x", "POST", false));
    EXPECT_FALSE(CachedURLProtocol::canInitWithRequest("https://a.test/x", "get", false));
    EXPECT_FALSE(CachedURLProtocol::canInitWithRequest("https://a.test/x", "GET", true));
}

TEST_F(CachedURLProtocolTest, MaxAgeIsTheFirstLowerCaseDirective) {
    // Spaces after the equals sign are skipped and digits are read up to the first other
    // character, so "12abc" gives 12. No digits, or a minus sign, give 0, and a number too large
    // for 64 bits gives INT64_MAX instead of wrapping.
    const std::pair<const char*, int64_t> cases[] = {
        {"public, max-age=604800", 604800},
        {"max-age=604799", 604799},
        {"max-age=  42, public", 42},
        {"max-age=12abc", 12},
        {"max-age=7, max-age=9", 7},
        {"max-age=", 0},
        {"max-age=,9", 0},
        {"max-age=-5", 0},
        {"Max-Age=604800", 0},
        {"s-maxage=604800", 0},
        {"no-cache", 0},
        {"", 0},
        {"max-age=99999999999999999999999999", INT64_MAX},
    };
    for (const auto& [value, seconds] : cases)
        EXPECT_EQ(CachedURLProtocol::maxAge(value), seconds) << value;
}

TEST_F(CachedURLProtocolTest, AWeekLongAnswerIsStoredAndServedWithoutARequest) {
    CachedURLProtocol protocol(cache);
    // The server decodes %20 and %3D for the header value, but the cache name and the request
    // count use the address as written here.
    const std::string url = answerUrl("public,%20max-age%3D604800");
    const net::HttpResponse first = protocol.load(url, request);
    EXPECT_EQ(first.body, "body 1");
    const net::HttpResponse second = protocol.load(url, request);
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.body, "body 1");
    EXPECT_EQ(second.url, url);
    // The stored body is the decoded one: no transfer coding is claimed for it.
    for (const std::string& line : second.headers)
        EXPECT_NE(line.rfind("Content-Encoding:", 0), 0u) << line;
    EXPECT_EQ(requestsOf("/answer?cc=public,%20max-age%3D604800"), 1);

    // Named by the MD5 of the address, private to the user.
    nbx::Md5 md5;
    md5.update(url.data(), url.size());
    md5.finalize();
    const std::string path = cache + md5.hexDigest();
    EXPECT_EQ(protocol.cachePathForRequest(url), path);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A query is part of the address.
    EXPECT_NE(protocol.cachePathForRequest(url + "&x=1"), path);

    // Stale once as old as its max-age.
    clock.advance(604799);
    EXPECT_EQ(protocol.load(url, request).body, "body 1");
    clock.advance(1);
    EXPECT_EQ(protocol.load(url, request).body, "body 2");
}

TEST_F(CachedURLProtocolTest, AnswersThatDoNotAllowAWeekOrArePrivateAreNotStored) {
    // The first value is one second short of a week. The last adds a second query parameter, which
    // makes the server send a Set-Cookie header with an otherwise storable answer.
    const char* controls[] = {
        "max-age%3D604799",   "Max-Age%3D999999",          "s-maxage%3D999999",
        "",                   "private,%20max-age%3D999999", "no-store,%20max-age%3D999999",
        "max-age%3D999999&cookie=1",
    };
    CachedURLProtocol protocol(cache);
    for (const char* control : controls) {
        const std::string url = answerUrl(control);
        protocol.load(url, request);
        // "body 2" on the second load shows that it went to the server again.
        EXPECT_EQ(protocol.load(url, request).body, "body 2") << control;
        EXPECT_FALSE(exists(protocol.cachePathForRequest(url))) << control;
    }
}

TEST_F(CachedURLProtocolTest, ARedirectIsNeverStoredButItsTargetIs) {
    CachedURLProtocol protocol(cache);
    const std::string moved = server->url("/moved");
    const net::HttpResponse response = protocol.load(moved, request);
    EXPECT_EQ(response.body, "body 1");
    EXPECT_FALSE(exists(protocol.cachePathForRequest(moved)));
    // This is the very address the redirect names, so it leads to the same cache file. Serving
    // "body 1" again shows the target was stored while the redirect was followed.
    const std::string target = answerUrl("max-age%3D604800");
    EXPECT_TRUE(exists(protocol.cachePathForRequest(target)));
    EXPECT_EQ(protocol.load(target, request).body, "body 1");
    protocol.load(moved, request);
    EXPECT_EQ(requestsOf("/moved"), 2);
}

TEST_F(CachedURLProtocolTest, EachHopOfARedirectPassesThroughTheCache) {
    CachedURLProtocol protocol(cache);
    // Puts the redirect's target in the cache first. The load of /moved then costs one request for
    // the redirect itself and none for the target, and the response carries the target's address.
    EXPECT_EQ(protocol.load(answerUrl("max-age%3D604800"), request).body, "body 1");
    const net::HttpResponse response = protocol.load(server->url("/moved"), request);
    EXPECT_EQ(response.body, "body 1");
    EXPECT_EQ(response.url, answerUrl("max-age%3D604800"));
    EXPECT_EQ(requestsOf("/moved"), 1);
    EXPECT_EQ(requestsOf("/answer?cc=max-age%3D604800"), 1);
}

TEST_F(CachedURLProtocolTest, ARedirectToAnotherOriginLeavesTheFieldsBehindAndNeverGoesToHttp) {
    // Uses the same certificate and host and differs by port alone, which is enough to make it
    // another origin.
    net::test::TestServer other(dir + "server.pem", dir + "server.key");
    addFieldsHandler(other.server());
    other.start();
    net::test::TestServer plain;
    std::atomic<int> plainRequests{0};
    plain.server().Get("/fields", [&](const httplib::Request&, httplib::Response&) { ++plainRequests; });
    plain.start();
    CachedURLProtocol protocol(cache);
    request.addHeader("X-Test: secret");
    // Within one origin the caller's field follows the redirect; the next line shows it dropped
    // for the other port.
    EXPECT_EQ(protocol.load(server->url("/to?to=" + server->url("/fields")), request).body, "x-test=secret");
    EXPECT_EQ(protocol.load(server->url("/to?to=" + other.url("/fields")), request).body, "x-test=");
    const std::string down = server->url("/to?to=" + plain.url("/fields"));
    // The step down to plain HTTP has to fail as a refused redirect, and the zero count below
    // proves the plain server was never contacted.
    EXPECT_EQ(net::test::failureOf([&] { protocol.load(down, request); }),
              net::test::refusedHttpRedirect(plain.port()));
    EXPECT_EQ(plainRequests, 0);
}

TEST_F(CachedURLProtocolTest, CorruptOrForeignRecordsAreFetchedAgain) {
    CachedURLProtocol protocol(cache);
    const std::string url = answerUrl("max-age%3D604800");
    const std::string other = answerUrl("max-age%3D604801");
    protocol.load(url, request);
    protocol.load(other, request);
    const std::string path = protocol.cachePathForRequest(url);
    const std::string record = readFile(path);
    // An empty file, a record cut in half, one with a byte too many, plain text, and an intact
    // record of another address. The last is refused because a record's own address has to match
    // the one asked for.
    const std::string contents[] = {
        "", record.substr(0, record.size() / 2), record + "x", "not a record", readFile(protocol.cachePathForRequest(other)),
    };
    // The load above was the first fetch, so the five bad contents lead to "body 2" up to "body
    // 6".
    int fetched = 1;
    for (const std::string& content : contents) {
        writeFile(path, content);
        EXPECT_EQ(protocol.load(url, request).body, "body " + std::to_string(++fetched));
        // Stored whole again.
        EXPECT_EQ(protocol.find(url)->body, "body " + std::to_string(fetched));
    }
}

TEST_F(CachedURLProtocolTest, RecordsCutOrDamagedAnywhereAreRefused) {
    CachedURLData data;
    data.status = 200;
    data.headers = {"Cache-Control: max-age=604800", "Content-Type: text/plain"};
    data.url = "https://a.test/x?y=1";
    data.storedAt = 1700000000;
    data.maxAge = 604800;
    // The explicit length of 13 keeps the part after the NUL byte, which would otherwise end the
    // text. The newline and NUL check that the body is read by length and not by line.
    data.body = std::string("line\nwith\0nul", 13);
    const std::string record = data.encode();
    const auto back = CachedURLData::decode(record);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->headers, data.headers);
    EXPECT_EQ(back->url, data.url);
    EXPECT_EQ(back->body, data.body);
    // Every proper prefix is tried, so a write cut off at any byte cannot pass for a record.
    for (size_t length = 0; length < record.size(); ++length)
        EXPECT_FALSE(CachedURLData::decode(record.substr(0, length))) << length;
    // Each number of the head (status, time, max-age, header count, body length) made unreadable.
    std::vector<std::string> lines;
    // The head has nine lines: format name, status, address, stored time, max-age, header count,
    // two headers and body length. Stopping at nine matters because the body has a newline of its
    // own.
    for (size_t start = 0, end; (end = record.find('\n', start)) != std::string::npos && lines.size() < 9;
         start = end + 1)
        lines.push_back(record.substr(start, end - start));
    auto join = [&](const std::vector<std::string>& head) {
        std::string bytes;
        for (const std::string& line : head)
            bytes += line + "\n";
        return bytes + data.body;
    };
    // The undamaged lines must decode after being joined again; otherwise the refusals below could
    // come from join() and not from the damage.
    ASSERT_TRUE(CachedURLData::decode(join(lines)));
    for (size_t number : {1u, 3u, 4u, 5u, 8u})
        // 19 digits above the largest 64-bit number, and 20 digits.
        for (const char* bad : {"", "x", "-1", "1x", "9999999999999999999", "99999999999999999999"}) {
            std::vector<std::string> damaged = lines;
            damaged[number] = bad;
            EXPECT_FALSE(CachedURLData::decode(join(damaged))) << number << " " << bad;
        }
    // Heads whose numbers do not fit what follows: a header count of 999999999 with no headers, a
    // body length beyond 64 bits, a negative length, and a status of four digits.
    const std::string forged[] = {
        "KESTRA-URL-CACHE 1\n200\nu\n0\n1\n999999999\n",
        "KESTRA-URL-CACHE 1\n200\nu\n0\n1\n0\n99999999999999999999\n",
        "KESTRA-URL-CACHE 1\n200\nu\n0\n1\n0\n-1\n",
        "KESTRA-URL-CACHE 1\n2000\nu\n0\n1\n0\n0\n",
    };
    for (const std::string& bytes : forged)
        EXPECT_FALSE(CachedURLData::decode(bytes)) << bytes;
}

TEST_F(CachedURLProtocolTest, TheChannelsDownloadsUseTheCacheOnlyWhileItIsRegistered) {
    const std::string url = answerUrl("max-age%3D604800");
    // Used only to work out the cache path; the downloads here go through loadChannelUrl().
    const CachedURLProtocol view(cache);
    EXPECT_EQ(loadChannelUrl(url, request).body, "body 1");
    EXPECT_FALSE(exists(view.cachePathForRequest(url)));
    registerUrlCache(true);
    EXPECT_TRUE(isUrlCacheRegistered());
    EXPECT_EQ(loadChannelUrl(url, request).body, "body 2");
    // Directly in the cache root.
    EXPECT_TRUE(exists(view.cachePathForRequest(url)));
    EXPECT_EQ(loadChannelUrl(url, request).body, "body 2");
    registerUrlCache(false);
    // The stored record is still fresh, yet it is passed over once the cache is no longer
    // registered, so the server answers a third time.
    EXPECT_EQ(loadChannelUrl(url, request).body, "body 3");
}

} // namespace
} // namespace glimmotv
