/*
 * Sends tracking addresses to small local servers and checks what arrived and what was logged. In
 * the first two tests and the HTTPS one, sendAll owns the sender for the length of one call, so
 * dropping it makes the queue run out before the server's record is read. Plain HTTP tests use a
 * scripted server that replays replies and remembers requests, while the HTTPS fixture makes its
 * own authority with the openssl tool and counts calls. Failures never come back to the caller, so
 * the tests find them through a log recorder that has to exist before the addresses are sent.
 */
#include "AdsTestSupport.h"

#include "curl/Transport.h"
#include "kestra/net/TestServer.h"
#include "veltra/ads/TrackingEventSender.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace nbx::test {
namespace {

// Keeps only messages with the sender's own tag at error level, in the order logged, so chatter
// from other parts cannot upset the exact counts.
std::vector<std::string> senderErrors(LogRecorder& log) {
    std::vector<std::string> lines;
    for (const auto& r : log.records())
        if (r.tag == "Ads/DefaultTrackingEventSender" && r.level == lang::log::ERROR) lines.push_back(r.message);
    return lines;
}

// Sends the addresses and waits for the sender to call them all.
void sendAll(const std::vector<std::string>& urls) {
    // This pointer holds the only reference, so the sender is destroyed at the closing brace. The
    // wait happens there, and callers may read the server's record straight afterwards.
    lang::Ptr<ads::TrackingEventSender> sender(new ads::DefaultTrackingEventSender);
    for (const auto& url : urls) sender->track3rdParty(url);
}

TEST(TrackingEventSenderTest, AddressesAreCalledInOrderAndFailuresLogged) {
    ScriptServer server;
    // Replies are used up in order: 204 and 200 count as delivered, body or not, and only the 404
    // for the third address is logged.
    server.script({{204, ""}, {200, "ignored"}, {404, "gone"}});
    LogRecorder log;
    sendAll({server.base() + "/imp?a=1", server.base() + "/imp?a=2", server.base() + "/click"});
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].query, "a=1");
    EXPECT_EQ(seen[1].query, "a=2");
    EXPECT_EQ(seen[2].path, "/click");
    EXPECT_EQ(senderErrors(log), (std::vector<std::string>{"Failed to send 3rd party tracking event: 404 Not Found. "
                                                           "URI: " + server.base() + "/click"}));
}

TEST(TrackingEventSenderTest, AnUnreachableAddressIsLoggedWithTheTransportError) {
    std::string url;
    {
        // The server stops at the end of this block, so the address that outlives it points to a
        // port where nobody listens any more.
        ScriptServer closed;
        url = closed.base() + "/imp";
    }
    LogRecorder log;
    sendAll({url});
    const auto lines = senderErrors(log);
    ASSERT_EQ(lines.size(), 1u);
    // A search limited to position 0 is a prefix test. The code number after the prefix is left
    // open.
    EXPECT_EQ(lines[0].rfind("Failed to send 3rd party tracking event: HTTP request failed with code ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(". URI: " + url), std::string::npos);
}

TEST(TrackingEventSenderTest, QueuedAddressesAreStillCalledWhenTheSenderGoes) {
    ScriptServer server;
    server.script({{200, "", true}});
    lang::Ptr<ads::TrackingEventSender> sender(new ads::DefaultTrackingEventSender);
    for (int i = 0; i < 5; ++i) sender->track3rdParty(server.base() + "/imp?n=" + std::to_string(i));
    // The first reply is held, so exactly one request has arrived while the other four still wait
    // in the queue.
    ASSERT_TRUE(eventually([&] { return server.seen().size() == 1; }));
    server.release();
    // The held reply is let go before this, because dropping the sender waits for the queued
    // calls. There is no further wait before the record is read.
    sender = nullptr;
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(seen[i].query, "n=" + std::to_string(i));
}

// A tracker on HTTPS with a certificate for 127.0.0.1 from an authority made for the test.
class HttpsTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("kestra-ads-https-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "san.ext") << "subjectAltName=IP:127.0.0.1\n";
        const std::string script =
            "cd '" + dir.string() +
            "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key "
            "-out ca.pem -days 2 -subj /CN=AdsTestCA && openssl req -newkey ec -pkeyopt "
            "ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
            "-extfile san.ext >/dev/null 2>&1";
        // A fatal failure here skips the test body, but TearDown still runs and copes with a
        // server that was never made.
        ASSERT_EQ(std::system(script.c_str()), 0);
        server = std::make_unique<net::test::TestServer>((dir / "server.pem").string(), (dir / "server.key").string());
        server->server().Get("/imp", [this](const httplib::Request&, httplib::Response& response) {
            // Runs on a thread of the server while the test reads the count, hence the atomic.
            ++calls;
            response.status = 204;
        });
        server->start();
    }
    void TearDown() override {
        // Comes before the directory is removed, as the path set by the test points into it.
        net::curl::Transport::setCaFile("");
        server.reset();
        std::filesystem::remove_all(dir);
    }

    std::filesystem::path dir;
    std::unique_ptr<net::test::TestServer> server;
    std::atomic<int> calls{0};
};

TEST_F(HttpsTrackerTest, ATrustedTrackerIsCalledAnUntrustedOneRefused) {
    LogRecorder untrusted;
    sendAll({server->url("/imp")});
    // The handshake fails before any request is made, so the handler is not reached.
    EXPECT_EQ(calls, 0);
    const auto lines = senderErrors(untrusted);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("URI: " + server->url("/imp")), std::string::npos);

    net::curl::Transport::setCaFile((dir / "ca.pem").string());
    // A second recorder keeps the refusal logged above out of the last check.
    LogRecorder trusted;
    sendAll({server->url("/imp")});
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(senderErrors(trusted).empty());
}

} // namespace
} // namespace nbx::test
