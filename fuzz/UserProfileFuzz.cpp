/*
 * Reads arbitrary text as a user profile and checks two things drawn from it: the update body and
 * the external network. The body is made, printed, read back as a profile and made again, so the
 * checks see what survives a round trip. The external network comes from the first reading and is
 * looked up among that same user's social accounts. A reader error skips the remaining checks but
 * must carry the expected message.
 */
#include "FuzzSupport.h"
#include "util/JSON.h"
#include "veltra/core/Exception.h"
#include "veltra/identity/User.h"

#include <cstdint>
#include <string>
#include <string_view>

// Any text read as a profile gives a profile or the reader's one error, and the profile's update body
// is an object whose "personal" is null or an object of strings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const nbx::User user = nbx::User::fromJsonString(text);
        // The update body can go back through the profile reader because it keeps "personal" at
        // the top level, just as a profile does.
        const util::JSON body = nbx::User::fromJsonString(user.toPersonalJson().toString()).toPersonalJson();
        const util::JSON& personal = body.at("personal");
        fuzz::check(personal.getType() == util::JSON::Null || personal.getType() == util::JSON::Object,
                    "\"personal\" is null or an object");
        if (personal.getType() == util::JSON::Object)
            for (const auto& member : personal.getObject())
                fuzz::check(member.value.getType() == util::JSON::String, "every attribute is a string");
        const auto external = user.getExternalNetwork();
        // With no network, or with an empty id, there is no account to look for.
        if (external.network != nbx::User::NONE && !external.id.empty()) {
            bool listed = false;
            // Network and id must match in the same account: the "full" seed gives facebook the
            // ids f and 7, which this test would tell apart.
            for (const auto& account : user.getSocialNetworks())
                listed = listed || (account.network == external.network && account.id == external.id);
            fuzz::check(listed, "a named external network is among the social accounts");
        }
    } catch (const nbx::Exception& e) {
        fuzz::check(std::string_view(e.what()) == "JSON parse error when parsing user profile",
                    "the reader's one error", "JSON parse error when parsing user profile", e.what());
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("full", std::string_view(R"({"accountId":"a","publicAccountId":"p","fwid":{"email":"e"},
        "personal":{"nickName":"n","isConfirmed":true,"avatarId":"v","imageAssets":[{"url":"http://h/a.png",
        "hash":"h","dimension":64,"size":10},{"size":3}]},"facebook":{"id":"f"},
        "socialNetworks":[{"provider":"facebook","id":"7","socialAttributes":{"name":"N","avatarUrl":"u"}}],
        "externalNetworks":[{"provider":"gamecenter","id":"g"}]})"));
    seeds.add("empty", std::string_view("{}"));
    // Valid JSON in the wrong shapes: an array for an object, an object for an array, and a number
    // as an array's element.
    seeds.add("wrong", std::string_view(R"({"personal":[1],"socialNetworks":{},"externalNetworks":[7]})"));
    for (const char* word : {"\"personal\"", "\"fwid\"", "\"imageAssets\"", "\"socialNetworks\"",
                             "\"externalNetworks\"", "\"provider\"", "\"facebook\"", "\"gamecenter\"", "\"digits\""})
        seeds.word(word);
}
