#include "playfab/Replies.h"

#include <limits>

namespace playfab {

namespace {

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
    if (!member) return true;
    if (member->getType() != util::JSON::String) return false;
    out = member->getString();
    return true;
}

} // namespace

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
    return util::JSON(*data);
}

std::optional<int64_t> errorCode(const std::string& body) {
    const std::optional<util::JSON> reply = parsed(body);
    if (!reply || reply->getType() != util::JSON::Object) return std::nullopt;
    const auto code = reply->find("errorCode");
    if (!code || code->getType() != util::JSON::Number) return std::nullopt;
    return code->getInt();
}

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

bool readDisplayNameAccepted(const std::string& body) {
    const std::optional<util::JSON> data = replyData(body);
    if (!data) return false;
    const auto name = data->find("DisplayName");
    return name && name->getType() == util::JSON::String;
}

} // namespace playfab
