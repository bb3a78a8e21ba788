/*
 * Checks how redirects are judged, resolved and followed. The first two tests call the rule and
 * target functions directly with tables of addresses. The others send real requests to two local
 * servers, where hop builds an address whose answer redirects to a given target, and read from the
 * echoed body which method, body and fields arrived at the end of the chain.
 */
#include "TestServer.h"

#include "net/HttpRequest.h"
#include "net/HttpRequestException.h"
#include "net/Redirect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

using net::HttpRequest;
using net::HttpResponse;
using net::RedirectRule;
using testing::HasSubstr;

namespace {

// A query value that stays one value, whatever address it holds.
std::string encoded(const std::string& text) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: std::isalnum is undefined for negative values, and the shift
    // below must give an index from 0 to 15.
    for (const unsigned char c : text) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high half of the byte comes first: a slash is 0x2F and becomes %2F.
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

// Calls can be nested. The inner address is then encoded a second time, its percent signs turning
// into %25, and each server decodes one layer.
std::string hop(const net::test::TestServer& server, const std::string& to, int status = 302) {
    return server.url("/goto?status=" + std::to_string(status) + "&to=" + encoded(to));
}

TEST(RedirectRules, SameOriginKeepsTheFieldsAnotherDropsThemHttpsNeverGoesToHttp) {
    const struct {
        const char* from;
        const char* to;
        RedirectRule rule;
    } cases[] = {
        {"http://a.test/x", "http://a.test/y?z=1", RedirectRule::KEEP_HEADERS},
        {"http://a.test/x", "HTTP://A.TEST:80/y", RedirectRule::KEEP_HEADERS},
        {"https://a.test/x", "https://a.test:443/y", RedirectRule::KEEP_HEADERS},
        {"http://a.test/x", "http://b.test/x", RedirectRule::DROP_HEADERS},
        {"http://a.test/x", "http://sub.a.test/x", RedirectRule::DROP_HEADERS},
        {"http://a.test:1/x", "http://a.test:2/x", RedirectRule::DROP_HEADERS},
        {"http://a.test/x", "https://a.test/x", RedirectRule::DROP_HEADERS},
        {"https://a.test/x", "https://b.test/x", RedirectRule::DROP_HEADERS},
        {"https://a.test/x", "http://a.test/x", RedirectRule::REFUSE},
        {"https://a.test/x", "http://b.test:443/x", RedirectRule::REFUSE},
        {"http://a.test/x", "ftp://a.test/x", RedirectRule::REFUSE},
        {"http://a.test/x", "file:///etc/passwd", RedirectRule::REFUSE},
        {"http://a.test/x", "", RedirectRule::REFUSE},
        {"http://a.test/x", "not an address", RedirectRule::REFUSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(net::redirectRule(c.from, c.to), c.rule) << c.from << " -> " << c.to;

    // Where a refused redirect led, without its path or query.
    EXPECT_EQ(net::refusedRedirectText("http://h.test:81/secret?token=1"),
              "Redirect to http://h.test:81 refused: an https request is never sent on over http");
    // For a scheme other than http and https just the scheme is named, without the host.
    EXPECT_EQ(net::refusedRedirectText("ftp://h.test/secret"),
              "Redirect to ftp: refused: only http and https addresses are followed");
}

TEST(RedirectTargets, TheLocationOfARedirectStatusResolvedAgainstTheAnswersAddress) {
    // An empty target means that there is nothing to follow: 200, 300 and 304 give one in spite of
    // their Location, and 302 gives one when the field is missing. The field's name matches in any
    // letter case, and spaces before its value are skipped.
    const struct {
        int32_t status;
        const char* location;
        const char* target;
    } cases[] = {
        {302, "Location: ../d?e=f", "http://a.test/b/d?e=f"},
        {301, "location:   /root", "http://a.test/root"},
        {303, "Location: https://b.test/x", "https://b.test/x"},
        {307, "Location: //c.test/y", "http://c.test/y"},
        {308, "Location: z", "http://a.test/b/c/z"},
        {200, "Location: /root", ""},
        {304, "Location: /root", ""},
        {300, "Location: /root", ""},
        {302, "Content-Type: text/plain", ""},
    };
    for (const auto& c : cases) {
        HttpResponse response;
        response.status = c.status;
        // The trailing slash makes /b/c/ the base directory, so z resolves to /b/c/z and ../d?e=f
        // to /b/d?e=f.
        response.url = "http://a.test/b/c/";
        // The header under test comes second, so the search has to go past an unrelated one.
        response.headers = {"Content-Length: 0", c.location};
        EXPECT_EQ(net::redirectTarget(response), c.target) << c.status << " " << c.location;
    }
}

// The two servers differ in their port, which is enough to make them separate origins. The request
// carries a header and a cookie of its own, so a test can see where these end up.
struct RedirectTest : testing::Test {
    void SetUp() override {
        net::test::addEchoHandlers(first.server());
        net::test::addEchoHandlers(second.server());
        first.server().Get("/loop", [this](const httplib::Request&, httplib::Response& response) {
            // Counted on a server thread and read by the test, hence the atomic.
            ++loops;
            response.set_redirect("/loop");
        });
        first.start();
        second.start();
        request.addHeader("X-Test: secret");
        request.cookies["c"] = "v";
    }

    net::test::TestServer first, second;
    std::atomic<int> loops{0};
    HttpRequest request;
};

TEST_F(RedirectTest, TheCallersFieldsGoOnlyToTheirOwnOrigin) {
    // A 307 repeats the method and the body, but that does not extend to the caller's fields: they
    // are dropped at another origin as with 302.
    const struct {
        const char* name;
        std::string url;
        std::string finalUrl;
        const char* fields;
    } cases[] = {
        {"same origin", hop(first, first.url("/echo")), first.url("/echo"), "x-test=secret;cookie=c=v"},
        {"another port", hop(first, second.url("/echo")), second.url("/echo"), "x-test=;cookie=;"},
        {"another port with 307", hop(first, second.url("/echo"), 307), second.url("/echo"),
         "x-test=;cookie=;"},
        // Sent back by the other origin, the request comes home without them too.
        {"there and back", hop(first, hop(second, first.url("/echo"))), first.url("/echo"),
         "x-test=;cookie=;"},
    };
    for (const auto& c : cases) {
        const HttpResponse response = request.get(c.url);
        EXPECT_EQ(response.status, 200) << c.name;
        EXPECT_EQ(response.url, c.finalUrl) << c.name;
        EXPECT_THAT(response.body, HasSubstr(c.fields)) << c.name;
        // The redirect answers have a body of their own, which must not be mixed into the final
        // one.
        EXPECT_THAT(response.body, testing::Not(HasSubstr("redirect"))) << c.name;
    }
}

TEST_F(RedirectTest, A303AndAPostsAnswer301Or302AreFollowedWithAGet) {
    // After 301, 302 and 303 the POST continues as a GET and its body is dropped. 307 and 308 send
    // the same method and body again.
    const struct {
        int status;
        const char* echo;
    } cases[] = {
        {301, "method=GET;body=;"},     {302, "method=GET;body=;"},     {303, "method=GET;body=;"},
        {307, "method=POST;body=abc;"}, {308, "method=POST;body=abc;"},
    };
    for (const auto& c : cases) {
        const HttpResponse response = request.post(hop(first, first.url("/echo"), c.status), "abc");
        EXPECT_EQ(response.status, 200) << c.status;
        EXPECT_THAT(response.body, HasSubstr(c.echo)) << c.status;
    }
}

TEST_F(RedirectTest, SixteenRedirectsAreFollowedAndACallerMayFollowThemItself) {
    try {
        request.get(first.url("/loop"));
        ADD_FAILURE() << "an endless chain returned";
    } catch (const net::HttpRequestException& e) {
        EXPECT_STREQ(e.what(), "HTTP request failed with code -1: Maximum (16) redirects followed");
    }
    // The first request and the 16 redirects followed make 17 hits. The seventeenth answer is one
    // more redirect, and that one raises the error.
    EXPECT_EQ(loops, 17);

    // The setting stays on the request object, so it is switched back on below before the last
    // case.
    request.setFollowRedirects(false);
    const std::string url = hop(first, second.url("/echo"));
    const HttpResponse response = request.get(url);
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.url, url);
    EXPECT_EQ(response.body, "the body of a redirect");
    // With following turned off, the caller gets the 302 itself, with its own address and body,
    // and can find the next address with redirectTarget.
    EXPECT_EQ(net::redirectTarget(response), second.url("/echo"));

    // A redirect that names no address is the answer.
    net::test::RawServer nowhere("HTTP/1.1 302 Found\r\nLocation:\r\nContent-Length: 2\r\n\r\nok");
    request.setFollowRedirects(true);
    const HttpResponse final = request.get(nowhere.url("/"));
    EXPECT_EQ(final.status, 302);
    EXPECT_EQ(final.body, "ok");
}

} // namespace
