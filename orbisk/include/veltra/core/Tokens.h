#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace util {
class JSON;
}

namespace nbx {

// Seconds since 1970 on the system wall clock, the clock token expiries are kept on.
using WallClock = int64_t (*)();
int64_t wallClockSeconds();
// Tests install a clock of their own; nullptr restores the system's.
void setWallClock(WallClock clock);

// The token bundle of an identity. Not locked: its owner's lock guards it.
struct Tokens {
    // Renewal starts this many seconds before the backend's expiry.
    static constexpr int64_t RENEW_MARGIN = 600;

    Tokens() = default;
    Tokens(std::string accessToken, std::string refreshToken, uint64_t expiryTime, std::string segments)
        : accessToken(std::move(accessToken)), refreshToken(std::move(refreshToken)),
          segments(std::move(segments)), expiryTime(expiryTime) {}
    // For logging in again with a stored refresh token.
    Tokens(std::string refreshToken, std::string segments)
        : refreshToken(std::move(refreshToken)), segments(std::move(segments)) {}
    // The session-login reply; its util::JSON errors reach the caller unchanged.
    explicit Tokens(const util::JSON& reply);

    std::string getAccessToken() const { return accessToken; }
    std::string getRefreshToken() const { return refreshToken; }
    std::string getSegments() const { return segments; }
    void clearAccessToken() { accessToken.clear(); }
    void clearRefreshToken() { refreshToken.clear(); }
    void setSegments(const std::string& text) { segments = text; }
    void clear();
    // An empty access token always; never for expiry 0; else from the renewal margin before the expiry on.
    bool isExpired() const;

    std::string accessToken;
    std::string refreshToken;
    // Sent in the "Veltra-Sgs: " header.
    std::string segments;
    // Wall-clock seconds; 0 for none known.
    uint64_t expiryTime = 0;
    // The lifetime the backend gave, 0 when unknown: a short one is renewed once half of it has passed,
    // so that a lifetime inside the margin is not expired from the start.
    int64_t lifetime = 0;
};

// The reply of a device login, token refresh or social login. Throws nbx::Exception (-1) for a
// reply that is not the expected JSON and for one without both tokens.
Tokens parseAccessResponse(const std::string& text);

} // namespace nbx
