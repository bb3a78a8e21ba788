/*
 * Feeds the input to the login reply reader as a response body. A reply that is accepted must have
 * an object as its configuration and a profile text that parses back to the same account. A
 * refused one must carry one of two exact messages, so rewording either in the library means
 * changing it here as well.
 */
#include "FuzzSupport.h"
#include "veltra/core/Exception.h"
#include "veltra/identity/IdentityImpl.h"

#include <cstdint>
#include <string>
#include <string_view>

// Any session-login reply gives its bundle, profile and configuration, read without storing, or one
// of the reader's errors.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    try {
        const auto reply = nbx::identity::IdentityImpl::readLoginReply(body);
        fuzz::check(reply.config.getType() == util::JSON::Object, "the configuration is an object");
        // The cached profile text reads back as the same profile.
        fuzz::check(nbx::User::fromJsonString(reply.profileText).getAccountId() == reply.profile.getAccountId(),
                    "the cached profile reads back");
        // The answer is dropped; the call is there to run the expiry computation on whatever
        // expiresIn the reply held.
        reply.tokens.isExpired();
    } catch (const nbx::Exception& e) {
        // The view points into the exception's own text, so it may be used only inside this
        // handler.
        const std::string_view message = e.what();
        fuzz::check(message == "Login failed: Invalid response string" ||
                        message == "JSON parse error when parsing session configuration: unsupported property value type",
                    "a reply fails with the reader's or the configuration's error", "", message);
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("full", std::string_view(R"({"config":{"device.logLevel":"ERROR","n":7,"b":true},)"
                                       R"("profile":{"accountId":"a","publicAccountId":"p"},"segments":[3,17],)"
                                       R"("userAuth":{"accessToken":"A","expiresIn":3600,"refreshToken":"R"}})"));
    // This reply leaves out the configuration altogether and has an expiresIn of 0, the edge of
    // the expiry test.
    seeds.add("no-config", std::string_view(R"({"profile":{},"segments":[],"userAuth":{"accessToken":"A",)"
                                            R"("expiresIn":0,"refreshToken":"R"}})"));
    // A null property value and an array in place of the profile object are the two oddities here.
    seeds.add("bad-config", std::string_view(R"({"config":{"x":null},"profile":[],"segments":[],)"
                                             R"("userAuth":{"accessToken":"A","expiresIn":1,"refreshToken":"R"}})"));
    for (const char* word : {"\"config\"", "\"profile\"", "\"segments\"", "\"userAuth\"", "\"accessToken\"",
                             "\"refreshToken\"", "\"expiresIn\""})
        seeds.word(word);
}
