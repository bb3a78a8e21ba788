/*
 * Turns PlayFab reply bodies, or the data object inside them, into typed results. replyData parses
 * a body and hands back its data object. readLogin and readDisplayNameAccepted call it themselves,
 * while the readers that take a util::JSON look up their members directly in such an unwrapped
 * object. Whether a missing or mistyped member means failure, a default or a flag in an out
 * parameter differs from reader to reader, so check the one at hand before relying on an empty
 * result.
 */
#include "playfab/Replies.h"

#include <limits>

namespace playfab {

namespace {

// A parse error becomes an empty result instead of an exception. A body can also parse to a bare
// number or list, so callers still check for an Object before they look up members.
std::optional<util::JSON> parsed(const std::string& body) {
    try {
        return util::JSON::parse(body);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A member that must be a String when present: false when it is of another type.
bool readOptionalString(const util::JSON& object, const char* key, std::string& out) {
    const auto member = object.find(key);
    // An absent member succeeds and leaves out as it was, so the caller's default stands.
    if (!member) return true;
    if (member->getType() != util::JSON::String) return false;
    out = member->getString();
    return true;
}

} // namespace

// Clamps where a plain cast would lose the high bits: 3000000000 gives 2147483647.
int32_t toInt32(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

std::optional<util::JSON> replyData(const std::string& body) {
    std::optional<util::JSON> reply = parsed(body);
    if (!reply || reply->getType() != util::JSON::Object) return std::nullopt;
    const auto data = reply->find("data");
    if (!data || data->getType() != util::JSON::Object) return std::nullopt;
    // data refers into reply, which ends with this function, so a new JSON value is returned.
    return util::JSON(*data);
}

// The code is read from the top level of the reply, beside data and not within it. An empty result
// covers unparsable text as well as a reply without a numeric code.
std::optional<int64_t> errorCode(const std::string& body) {
    const std::optional<util::JSON> reply = parsed(body);
    if (!reply || reply->getType() != util::JSON::Object) return std::nullopt;
    const auto code = reply->find("errorCode");
    if (!code || code->getType() != util::JSON::Number) return std::nullopt;
    return code->getInt();
}

// Either string may be absent, but one of another type fails the whole reply. NewlyCreated is read
// leniently: absent or not a Bool counts as false.
std::optional<LoginReply> readLogin(const std::string& body) {
    const std::optional<util::JSON> data = replyData(body);
    if (!data) return std::nullopt;
    LoginReply login;
    if (!readOptionalString(*data, "SessionTicket", login.sessionTicket)) return std::nullopt;
    if (!readOptionalString(*data, "PlayFabId", login.playFabId)) return std::nullopt;
    const auto created = data->find("NewlyCreated");
    login.newlyCreated = created && created->getType() == util::JSON::Bool && created->getBool();
    return login;
}

// Any String will do, even an empty one; its text is not compared with anything.
bool readDisplayNameAccepted(const std::string& body) {
    const std::optional<util::JSON> data = replyData(body);
    if (!data) return false;
    const auto name = data->find("DisplayName");
    return name && name->getType() == util::JSON::String;
}

namespace {

// The Object member, or nothing.
const util::JSON* objectMember(const util::JSON& object, const char* key) {
    if (object.getType() != util::JSON::Object) return nullptr;
    const auto member = object.find(key);
    // The pointer leads into object, so it must not be used after that object is gone or changed.
    return member && member->getType() == util::JSON::Object ? &*member : nullptr;
}

// Does not check the type of object itself, so callers pass one already known to be an Object.
std::optional<int32_t> numberMember(const util::JSON& object, const char* key) {
    const auto member = object.find(key);
    if (!member || member->getType() != util::JSON::Number) return std::nullopt;
    return toInt32(member->getInt());
}

} // namespace

// kind is set only when there is a Leaderboard array. Otherwise the board goes back just as
// BoardReply constructs it.
BoardReply readBoard(const util::JSON& data) {
    BoardReply board;
    const auto rows = data.find("Leaderboard");
    if (!rows || rows->getType() != util::JSON::Array) return board;
    const util::JSON::ArrayType& entries = rows->getArray();
    board.rows.assign(entries.begin(), entries.end());
    board.kind = board.rows.empty() ? BoardReply::EMPTY : BoardReply::ROWS;
    return board;
}

// Both numbers must be there, or the result is empty; numberMember clamps each to 32 bits.
std::optional<std::pair<int32_t, int32_t>> readSizeAndPosition(const util::JSON& data) {
    const util::JSON* result = objectMember(data, "FunctionResult");
    if (!result) return std::nullopt;
    const auto size = numberMember(*result, "leaderboardSize");
    const auto position = numberMember(*result, "playerPosition");
    if (!size || !position) return std::nullopt;
    return std::make_pair(*size, *position);
}

// A missing list or statistic reads as "0"; the empty result is kept for a matching entry whose
// Value is not a number. The first entry with the name decides. Values below 1 also give "0", so
// -5 becomes "0" and 1200 becomes "1200".
std::optional<std::string> readHighScore(const util::JSON& data, const std::string& statisticName) {
    const auto statistics = data.find("Statistics");
    if (!statistics || statistics->getType() != util::JSON::Array) return "0";
    for (const util::JSON& statistic : statistics->getArray()) {
        if (statistic.getType() != util::JSON::Object) continue;
        const auto name = statistic.findString("StatisticName");
        if (!name || *name != statisticName) continue;
        const auto value = numberMember(statistic, "Value");
        if (!value) return std::nullopt;
        return std::to_string(*value < 1 ? 0 : *value);
    }
    return "0";
}

std::optional<ScoreSubmit> readScoreSubmit(const util::JSON& data) {
    const util::JSON* result = objectMember(data, "FunctionResult");
    if (!result) return std::nullopt;
    const auto old = numberMember(*result, "oldScore");
    const auto highscore = result->findBool("isHighscore");
    if (!old || !highscore) return std::nullopt;
    return ScoreSubmit{*old, *highscore};
}

// The result can be shorter than keys, so match pairs by key and not by index. With a stored as
// "1", b not stored and c stored without a Value, the keys a, b, c give (a, "1") and (b, ""). One
// Value of another type than String fails the whole read.
std::optional<std::vector<std::pair<std::string, std::string>>> readUserData(const util::JSON& data,
                                                                           const std::vector<std::string>& keys) {
    const util::JSON* stored = objectMember(data, "Data");
    std::vector<std::pair<std::string, std::string>> values;
    for (const std::string& key : keys) {
        const util::JSON* member = stored ? objectMember(*stored, key.c_str()) : nullptr;
        if (!member) {
            values.emplace_back(key, std::string());
            continue;
        }
        const auto value = member->find("Value");
        if (!value) continue;
        if (value->getType() != util::JSON::String) return std::nullopt;
        values.emplace_back(key, value->getString());
    }
    return values;
}

// hasData tells a reply without Data from one with an empty Data object, since both give an empty
// list. It is also true when Data has the wrong type and the result is empty.
std::optional<std::vector<std::string>> readDataKeys(const util::JSON& data, bool& hasData) {
    const auto stored = data.find("Data");
    hasData = stored.hasValue();
    if (!stored) return std::vector<std::string>();
    if (stored->getType() != util::JSON::Object) return std::nullopt;
    std::vector<std::string> keys;
    for (const auto& member : stored->getObject())
        keys.push_back(member.key);
    return keys;
}

// Entries that are no Object or lack the id are counted in skipped and do not end the read.
// Without a Friends array both the list and the count are zero.
std::vector<std::string> readFriendIds(const util::JSON& data, size_t& skipped) {
    std::vector<std::string> ids;
    skipped = 0;
    const auto friends = data.find("Friends");
    if (!friends || friends->getType() != util::JSON::Array) return ids;
    for (const util::JSON& entry : friends->getArray()) {
        const auto id = entry.getType() == util::JSON::Object ? entry.findString("FriendPlayFabId")
                                                              : lang::Optional<const std::string&>();
        if (id)
            ids.push_back(*id);
        else
            ++skipped;
    }
    return ids;
}

// An empty result with malformed false means no Facebook account is linked as far as the reply
// tells; with malformed true the reply had an unexpected shape.
std::optional<std::string> readFacebookId(const util::JSON& data, bool& malformed) {
    malformed = false;
    const auto account = data.find("AccountInfo");
    const auto facebook = account && account->getType() == util::JSON::Object ? account->find("FacebookInfo")
                                                                             : lang::Optional<const util::JSON&>();
    if (!facebook || facebook->getType() == util::JSON::Null) {
        // An absent AccountInfo is acceptable here, but one of another type, Null included, is
        // malformed.
        malformed = account && account->getType() != util::JSON::Object;
        return std::nullopt;
    }
    const auto id = facebook->getType() == util::JSON::Object ? facebook->findString("FacebookId")
                                                             : lang::Optional<const std::string&>();
    if (!id) {
        malformed = true;
        return std::nullopt;
    }
    return std::string(*id);
}

} // namespace playfab
