/*
 * Checks how a service request is turned into a plain request for a given identity, and how the
 * client signature is computed. The request acts as a template: it keeps service, version, path,
 * parameters, headers, body and timeout, and joins them with the identity's base address only when
 * it is built. An app request also needs the app id from the identity. The signature is compared
 * with the one the fake backend computes by itself from the same key, client id and salt.
 */
#include "veltra/core/ServiceRequest.h"
#include "CloudClientSupport.h"
#include "orbisk/veltra/fakebackend/FakeBackend.h"
#include "veltra/core/Body.h"

#include <gtest/gtest.h>

namespace nbx {
namespace {

using test::FakeBackend;
using test::FakeIdentity;

TEST(ServiceRequestTest, UrlsJoinBaseServiceVersionAndPath) {
    struct Case {
        std::string base;
        bool app;
        std::string service, version, path, url;
    };
    // The parts are joined with a slash whatever they contain: a base that ends in one gives two,
    // and an empty path leaves one at the end. App requests put "apps/APP/" ahead of the path.
    const Case cases[] = {
        {"https://b.example", false, "configuration", "1.0", "sessions/my",
         "https://b.example/configuration/1.0/sessions/my"},
        {"https://b.example", true, "wallet", "3.0", "p", "https://b.example/wallet/3.0/apps/APP/p"},
        {"https://b.example", false, "push", "1.0", "", "https://b.example/push/1.0/"},
        {"https://b.example/", false, "push", "1.0", "x", "https://b.example//push/1.0/x"},
        {"https://b.example/prefix", true, "assets", "2.0", "",
         "https://b.example/prefix/assets/2.0/apps/APP/"},
    };
    for (const auto& c : cases) {
        FakeIdentity identity(c.base);
        // Both kinds are held as the base type, so the app part of the URL must come from a
        // virtual call in buildRequest.
        std::unique_ptr<ServiceRequest> request =
            c.app ? std::make_unique<AppRequest>(c.service, c.version, c.path)
                  : std::make_unique<ServiceRequest>(c.service, c.version, c.path);
        EXPECT_EQ(request->buildRequest(identity).getUrl(), c.url) << c.service;
    }
}

TEST(ServiceRequestTest, BuildsCopiesOfTheTemplateWithTheTimeout) {
    FakeIdentity identity("http://h");
    ServiceRequest request("wallet", "1.0", "items");
    EXPECT_EQ(request.buildRequest(identity).getTimeout(), 0);
    request.addParameter({"a", "b c"});
    request.addHeader("X-One: 1");
    request.setBody(FormDataBody(Parameters{{"k", "v"}}));
    request.setTimeout(5000);
    const Request first = request.buildRequest(identity);
    // Building twice shows that the template is not used up or changed. If building added to it,
    // the second request would carry the parameter or body twice.
    const Request second = request.buildRequest(identity);
    for (const Request* built : {&first, &second}) {
        EXPECT_EQ(built->getUrl(), "http://h/wallet/1.0/items?a=b%20c");
        EXPECT_EQ(built->getBody(), "k=v");
        EXPECT_EQ(built->getHeaders(),
                  (std::set<std::string>{"Content-type: application/x-www-form-urlencoded", "X-One: 1"}));
        EXPECT_EQ(built->getTimeout(), 5000);
    }
    // Version and timeout are read at build time, so a change made after earlier builds shows in
    // the next one.
    request.setVersion("2.0");
    EXPECT_EQ(request.getVersion(), "2.0");
    EXPECT_EQ(request.buildRequest(identity).getUrl(), "http://h/wallet/2.0/items?a=b%20c");
    request.setTimeout(0);
    EXPECT_EQ(request.buildRequest(identity).getTimeout(), 0);
}

TEST(ServiceRequestTest, IdentityWithoutBaseOrAppIdIsAClearError) {
    struct NoParameters : FakeIdentity {
        NoParameters() : FakeIdentity("") {}
        std::vector<std::string> getAppParameters() const override { return parameters; }
        // The base address is the first entry and the app id follows it. The test starts with
        // neither and then supplies the base alone.
        std::vector<std::string> parameters;
    } identity;
    EXPECT_THROW(ServiceRequest("s", "1", "p").buildRequest(identity), Exception);
    identity.parameters = {"http://h"};
    // The base is enough for a plain service request, while the app request below still fails for
    // want of an id.
    EXPECT_EQ(ServiceRequest("s", "1", "p").buildRequest(identity).getUrl(), "http://h/s/1/p");
    EXPECT_THROW(AppRequest("s", "1", "p").buildRequest(identity), Exception);
}

TEST(ClientSignatureTest, MatchesAnIndependentHmacWithAFreshSaltEachCall) {
    auto hex40 = [](const std::string& text) {
        // Both parts are written as 20 bytes in upper-case hex, so lower-case digits would fail.
        return text.size() == 40 && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
    };
    const auto [signature, salt] = makeClientSignature("0123456789abcdef0123456789abcdef", "client-id");
    const auto [signature2, salt2] = makeClientSignature("0123456789abcdef0123456789abcdef", "client-id");
    for (const auto& text : {signature, salt, signature2, salt2})
        EXPECT_TRUE(hex40(text)) << text;
    EXPECT_NE(salt, salt2);
    EXPECT_NE(signature, signature2);
    // The salt is new in each call, so no fixed signature can be expected. The one returned is fed
    // to the backend's own computation instead.
    EXPECT_EQ(signature, FakeBackend::clientSignature("0123456789abcdef0123456789abcdef", "client-id", salt));
    EXPECT_EQ(signature2, FakeBackend::clientSignature("0123456789abcdef0123456789abcdef", "client-id", salt2));
    // Empty inputs and bytes outside ASCII are signed as well.
    const auto [empty, emptySalt] = makeClientSignature("", std::string("\0\xff", 2));
    // The explicit length of 2 keeps the zero byte in the client id, so a signature that stopped
    // at it would differ.
    EXPECT_EQ(empty, FakeBackend::clientSignature("", std::string("\0\xff", 2), emptySalt));
}

} // namespace
} // namespace nbx
