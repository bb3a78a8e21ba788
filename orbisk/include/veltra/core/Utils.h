#pragma once

#include "veltra/core/Parameters.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace nbx {

// Every byte outside A-Z a-z 0-9 - _ . ~ as "%" and two upper-case hexadecimal digits.
std::string urlEncode(const std::string& bytes);
// Adds "&" when the text is not empty, then name=value, both encoded; returns the text.
std::string& appendUrlParameter(std::string& query, const Parameter& parameter);

std::string toString(uint64_t value);
std::string toString(bool value);

// The device's unique id: a hexadecimal SHA-1 text.
std::string getDeviceId();
// Seconds east of UTC of the local zone now, without the daylight-saving hour.
int32_t getUtcOffset();
std::string getUtcOffsetString();

// The zlib and IEEE 802.3 checksum; 0 for no bytes.
uint32_t crc32(const void* data, size_t length);
uint32_t crc32(const std::string& bytes);

// The account UUID in the registry under "id" / "accountUUID", first taken from the installation id.
std::string getAccountUUID();
// Stores a new random UUID there.
void resetAccountUUID();

// The social networks a user may come from.
enum SocialNetwork : int32_t { SOCIAL_NETWORK_FACEBOOK = 1 };
// The Facebook picture of the user; "" for other networks.
std::string getAvatarUrl(int32_t socialNetwork, const std::string& userId);
// The address the picture paths are appended to, "/" included; empty by default.
void setGraphApiHost(const std::string& host);
std::string getGraphApiHost();

// The name of the platform the library runs on.
std::string getDefaultPlatformName();

} // namespace nbx
