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

// The readers below take the "data" Object of a 200 reply.

struct BoardReply {
    // NONE: "Leaderboard" missing, null or of another type.
    enum Kind { NONE, EMPTY, ROWS };
    Kind kind = NONE;
    std::vector<util::JSON> rows;
};
BoardReply readBoard(const util::JSON& data);
// Board size and player position from "FunctionResult"; nothing when it lacks either Number.
std::optional<std::pair<int32_t, int32_t>> readSizeAndPosition(const util::JSON& data);
// The decimal high score of the statistic, "0" for none or one below 1; nothing when the matching
// statistic's "Value" is no Number.
std::optional<std::string> readHighScore(const util::JSON& data, const std::string& statisticName);
struct ScoreSubmit {
    int32_t oldScore = 0;
    bool isHighscore = false;
};
// From "FunctionResult"; nothing when it lacks the Number "oldScore" or the Bool "isHighscore".
std::optional<ScoreSubmit> readScoreSubmit(const util::JSON& data);
// The stored value of each key: "" where "Data" holds no Object for it, no pair where the Object has
// no "Value"; nothing when a "Value" is no String.
std::optional<std::vector<std::pair<std::string, std::string>>> readUserData(const util::JSON& data,
                                                                           const std::vector<std::string>& keys);
// The names of the members of "Data", in its order; nothing when "Data" is there but no Object.
// hasData tells whether "Data" is there.
std::optional<std::vector<std::string>> readDataKeys(const util::JSON& data, bool& hasData);

// The friends' PlayFab ids of a friends-list reply's data, in list order; skipped counts the
// elements of other shapes, which are left out.
std::vector<std::string> readFriendIds(const util::JSON& data, size_t& skipped);
// "AccountInfo"."FacebookInfo"."FacebookId" of an account-info reply's data; nothing for an account
// without a Facebook account, and with malformed set when its members are of other types.
std::optional<std::string> readFacebookId(const util::JSON& data, bool& malformed);

} // namespace playfab
