/*
 * Reads access and refresh tokens from two shapes of backend reply and decides when the access
 * token is due for renewal. Lifetimes become absolute times on a wall clock that can be replaced,
 * and an expiryTime of 0 means the token does not expire. A missing or mistyped field leaves the
 * Tokens constructor as a JSON exception, but parseAccessResponse turns it into an Exception.
 */
#include "veltra/core/Tokens.h"

#include "util/JSON.h"
#include "veltra/core/Exception.h"

#include <atomic>
#include <ctime>

namespace nbx {

namespace {

int64_t systemSeconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

std::atomic<WallClock> g_clock{&systemSeconds};

const std::string& stringAt(const util::JSON& object, const char* key) {
    const util::JSON& value = object.at(key);
    value.expectType(util::JSON::String);
    return value.getString();
}

// The backend sends a signed 32-bit count; wider numbers keep their low 32 bits.
int32_t secondsAt(const util::JSON& object, const char* key) {
    // 4294967295 becomes -1, which setLifetime then takes as no expiry.
    const util::JSON& value = object.at(key);
    value.expectType(util::JSON::Number);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value.getInt())));
}

// A lifetime of 0 or less tells no expiry.
void setLifetime(Tokens& tokens, int32_t seconds) {
    if (seconds <= 0) return;
    tokens.lifetime = seconds;
    tokens.expiryTime = static_cast<uint64_t>(wallClockSeconds() + seconds);
}

} // namespace

int64_t wallClockSeconds() {
    return g_clock.load(std::memory_order_relaxed)();
}

// A null clock brings back the system time.
void setWallClock(WallClock clock) {
    g_clock.store(clock ? clock : &systemSeconds, std::memory_order_relaxed);
}

Tokens::Tokens(const util::JSON& reply) {
    const util::JSON& list = reply.at("segments");
    list.expectType(util::JSON::Array);
    for (const auto& element : list.getArray()) {
        element.expectType(util::JSON::Number);
        // Numbers 3 and 7 end up as "3, 7".
        if (!segments.empty()) segments += ", ";
        segments += std::to_string(element.getInt());
    }
    const util::JSON& auth = reply.at("userAuth");
    accessToken = stringAt(auth, "accessToken");
    refreshToken = stringAt(auth, "refreshToken");
    setLifetime(*this, secondsAt(auth, "expiresIn"));
}

void Tokens::clear() {
    accessToken.clear();
    refreshToken.clear();
    segments.clear();
    expiryTime = 0;
    lifetime = 0;
}

bool Tokens::isExpired() const {
    if (accessToken.empty()) return true;
    if (expiryTime == 0) return false;
    // Short lifetimes use half of themselves as margin: a token living 60 seconds, if that is
    // under twice RENEW_MARGIN, is renewed 30 seconds early. The full margin could make it count
    // as expired from the start.
    const int64_t margin = lifetime > 0 && lifetime < 2 * RENEW_MARGIN ? lifetime / 2 : RENEW_MARGIN;
    return wallClockSeconds() >= static_cast<int64_t>(expiryTime) - margin;
}

Tokens parseAccessResponse(const std::string& text) {
    Tokens tokens;
    try {
        const util::JSON reply = util::JSON::parse(text);
        tokens.accessToken = stringAt(reply, "accessToken");
        tokens.refreshToken = stringAt(reply, "refreshToken");
        if (const auto segment = reply.find("segment")) {
            segment->expectType(util::JSON::String);
            tokens.segments = segment->getString();
        }
        setLifetime(tokens, secondsAt(reply, "expiresIn"));
    } catch (const util::JSON::JSONException&) {
        throw Exception("JSON parse error when parsing access response", -1);
    }
    // Present but empty strings pass the JSON checks above, so they are refused here.
    if (tokens.refreshToken.empty() || tokens.accessToken.empty())
        throw Exception("Server responded with empty access token", -1);
    return tokens;
}

} // namespace nbx
