#pragma once

#include "util/JSON.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Readers of the backend's replies. Replies are outside data: each reader gives nothing (or its
// failure value) for a body of another shape and never throws.
namespace playfab {

// Numbers of replies as 32-bit values, saturated.
int32_t toInt32(int64_t value);

// The "data" Object of a reply body; nothing when the body is not JSON or "data" is no Object.
std::optional<util::JSON> replyData(const std::string& body);
// The Number "errorCode" of a 401 body; nothing when there is none.
std::optional<int64_t> errorCode(const std::string& body);

struct LoginReply {
    // Empty when the reply holds none.
    std::string sessionTicket;
    std::string playFabId;
    bool newlyCreated = false;
};
// Nothing when "data" is no Object or its ticket or id is there but no String.
std::optional<LoginReply> readLogin(const std::string& body);

// Whether the display-name reply holds "DisplayName" as a String.
bool readDisplayNameAccepted(const std::string& body);

} // namespace playfab
