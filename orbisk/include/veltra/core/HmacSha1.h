#pragma once

#include "veltra/core/Sha1.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace nbx {

// HMAC-SHA1 of messages of any length: the message is streamed into the digest, never buffered.
class HmacSha1 {
public:
    std::array<uint8_t, 20> compute(const void* message, size_t messageLength, const void* key,
                                    size_t keyLength);

private:
    Sha1 m_sha1;
};

// 20 bytes, with a fresh computer per call.
std::string hmacSha1(const std::string& key, const std::string& message);
// 32 bytes.
std::string hmacSha256(const std::string& key, const std::string& message);
// The signature text the backend checks: standard Base64 of HMAC-SHA256 without its "=" fill.
std::string hmacSha256Signature(const std::string& key, const std::string& message);

} // namespace nbx
