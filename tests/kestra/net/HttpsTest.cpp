/*
 * Sends requests to a TLS server whose certificate comes from a throwaway authority, and checks
 * trust, host verification and redirects between https and http. SetUp creates the keys and
 * certificates with the openssl tool and starts the server, but leaves the authority unknown to
 * the client. A test has to call Transport::setCaFile before a request to that server can succeed.
 */
#include "TestServer.h"

#include "curl/Transport.h"
#include "net/HttpRequest.h"
#include "net/HttpRequestException.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// A certificate authority and a server certificate for 127.0.0.1 only, made fresh for the test.
struct HttpsTest : testing::Test {
    void SetUp() override {
        // The process id keeps test runs that overlap out of each other's files.
        dir = std::filesystem::temp_directory_path() / ("kestra-https-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before openssl reads it.
        std::ofstream(dir / "san.ext") << "subjectAltName=IP:127.0.0.1\n";
        const std::string d = dir.string();
        const std::string script =
            "cd '" + d +
            "' && "
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out "
            "ca.pem "
            "-days 2 -subj /CN=KestraTestCA && "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key "
            "-out server.csr -subj /CN=127.0.0.1 && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days "
            "2 "
            "-extfile san.ext";
        // The commands are chained with &&, so a failing step makes the result non-zero. The test
        // body is then skipped, but TearDown still runs, with no server to stop.
        ASSERT_EQ(std::system((script + " >/dev/null 2>&1").c_str()), 0);
        server = std::make_unique<net::test::TestServer>(d + "/server.pem", d + "/server.key");
        net::test::addEchoHandlers(server->server());
        server->start();
    }

    void TearDown() override {
        // The setting is static and outlasts the fixture, so it must not keep pointing into the
        // directory that is removed below.
        net::curl::Transport::setCaFile("");
        server.reset();
        std::filesystem::remove_all(dir);
    }

    int failureCode(const std::string& url) {
        try {
            net::HttpRequest().get(url);
        } catch (const net::HttpRequestException& e) {
            // Skips the five characters of "code " and lets atoi stop at the colon: "failed with
            // code -1200: ..." gives -1200. A return value of 0 means that nothing was thrown.
            return std::atoi(std::strstr(e.what(), "code ") + 5);
        }
        return 0;
    }

    std::filesystem::path dir;
    std::unique_ptr<net::test::TestServer> server;
};

TEST_F(HttpsTest, TrustsThePeerThroughTheGivenAuthority) {
    net::curl::Transport::setCaFile((dir / "ca.pem").string());
    const net::HttpResponse response = net::HttpRequest().get(server->url("/echo"));
    EXPECT_EQ(response.status, 200);
    EXPECT_THAT(response.body, testing::HasSubstr("method=GET"));
}

TEST_F(HttpsTest, VerificationStaysOn) {
    // No authority has been set yet, so the certificate's issuer is unknown and the request fails.
    EXPECT_EQ(failureCode(server->url("/echo")), -1200);
    net::curl::Transport::setCaFile((dir / "ca.pem").string());
    // The certificate names 127.0.0.1 only.
    EXPECT_EQ(failureCode(server->url("localhost", "/echo")), -1200);
}

} // namespace

namespace {

TEST_F(HttpsTest, AnHttpsRequestNeverFollowsARedirectToHttpAndHttpMayMoveUpWithoutItsFields) {
    net::curl::Transport::setCaFile((dir / "ca.pem").string());
    net::test::TestServer plain;
    std::atomic<int> plainRequests{0};
    plain.server().Get("/echo", [&](const httplib::Request& request, httplib::Response& response) {
        ++plainRequests;
        response.set_content("x-test=" + request.get_header_value("X-Test"), "text/plain");
    });
    plain.server().Get("/up", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(server->url("/echo"));
    });
    plain.start();
    net::HttpRequest request;
    request.addHeader("X-Test: secret");
    EXPECT_EQ(net::test::failureOf([&] { request.get(server->url("/goto?to=" + plain.url("/echo"))); }),
              net::test::refusedHttpRedirect(plain.port()));
    // The count shows that the plain server was never contacted, not merely that its answer was
    // thrown away.
    EXPECT_EQ(plainRequests, 0);

    // Going from http to https is allowed, but it is a change of origin, so X-Test arrives empty
    // although the request object still has it.
    const net::HttpResponse response = request.get(plain.url("/up"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.url, server->url("/echo"));
    EXPECT_THAT(response.body, testing::HasSubstr("method=GET;body=;x-test=;"));
}

} // namespace
