/*
 * Runs two token readers on arbitrary reply bodies under a frozen clock. The clock is installed
 * before either reader is called, because checkBundle recovers the lifetime by subtracting NOW
 * from the expiry, which works only if the expiry was made from the same NOW. Failures are sorted
 * by type: an nbx::Exception must carry a known message and code, and a JSON error may come only
 * from the session-login reader.
 */
#include "FuzzSupport.h"
#include "util/JSON.h"
#include "veltra/core/Exception.h"
#include "veltra/core/Tokens.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr int64_t NOW = 1700000000;

int64_t fixedClock() {
    return NOW;
}

// A bundle from either reader: an expiry is none or now plus a signed 32-bit count of seconds.
void checkBundle(const nbx::Tokens& tokens) {
    if (tokens.expiryTime == 0) return;
    // Signed 64-bit arithmetic, so an expiry before NOW turns negative and fails the check. A
    // lifetime of 3600 belongs to an expiry of 1700003600.
    const int64_t lifetime = static_cast<int64_t>(tokens.expiryTime) - NOW;
    fuzz::check(lifetime > 0 && lifetime <= INT32_MAX, "the expiry is now plus a positive 32-bit count");
    fuzz::check(tokens.lifetime == lifetime, "the lifetime is the one the expiry was made from");
    tokens.isExpired();
}

} // namespace

// The first byte picks the reader: an access reply, or a session-login reply. Either gives a bundle
// or one of the errors its callers report, nothing else.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    nbx::setWallClock(&fixedClock);
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        if (data[0] % 2) {
            const nbx::Tokens tokens = nbx::parseAccessResponse(body);
            fuzz::check(!tokens.accessToken.empty() && !tokens.refreshToken.empty(), "both tokens are present");
            checkBundle(tokens);
        } else {
            checkBundle(nbx::Tokens(util::JSON::parse(body)));
        }
    } catch (const nbx::Exception& e) {
        const std::string message = e.what();
        fuzz::check(message == "JSON parse error when parsing access response" ||
                        message == "Server responded with empty access token",
                    "an access reply fails with one of its two messages", "", message);
        fuzz::check(e.getCode() == -1, "an access reply's failure has code -1");
    } catch (const util::JSON::JSONException&) {
        fuzz::check(data[0] % 2 == 0, "only the session-login reader lets JSON errors through");
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    using namespace std::literals;
    // The sv suffix takes the length from the literal, which matters for the session seeds: their
    // leading \0 would otherwise end the string at once.
    seeds.add("access", "\1{\"accessToken\":\"A\",\"expiresIn\":3600,\"refreshToken\":\"R\",\"segment\":\"a, b\"}"sv);
    seeds.add("access-empty", "\1{\"accessToken\":\"A\",\"expiresIn\":-5,\"refreshToken\":\"\"}"sv);
    // 4294967301 is 2^32 + 5, so a count cut to 32 bits would look like a plausible 5.
    seeds.add("access-wide", "\1{\"accessToken\":\"A\",\"expiresIn\":4294967301,\"refreshToken\":\"R\"}"sv);
    seeds.add("session", "\0{\"segments\":[3,17],\"userAuth\":{\"accessToken\":\"A\",\"expiresIn\":60,"
                         "\"refreshToken\":\"R\"}}"sv);
    // Here a segment is a string where the seed above has numbers, and 1e300 is beyond any 64-bit
    // integer.
    seeds.add("session-bad", "\0{\"segments\":[\"3\"],\"userAuth\":{\"expiresIn\":1e300}}"sv);
    for (const char* word : {"\"accessToken\"", "\"refreshToken\"", "\"expiresIn\"", "\"segment\"", "\"segments\"",
                             "\"userAuth\""})
        seeds.word(word);
}
