#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace nbx {

// The access-token record of the identity services.
struct Tokens {
    Tokens() = default;
    Tokens(std::string accessToken, std::string refreshToken, uint64_t expiryTime, std::string segments)
        : accessToken(std::move(accessToken)), refreshToken(std::move(refreshToken)),
          segments(std::move(segments)), expiryTime(expiryTime) {}
    // For logging in again with a stored refresh token.
    Tokens(std::string refreshToken, std::string segments)
        : refreshToken(std::move(refreshToken)), segments(std::move(segments)) {}

    std::string accessToken;
    std::string refreshToken;
    std::string segments;
    // Absolute; 0 for none.
    uint64_t expiryTime = 0;
};

} // namespace nbx
