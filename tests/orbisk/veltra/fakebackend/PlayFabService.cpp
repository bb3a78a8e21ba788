/*
 * Plays the PlayFab client API for tests, keeping accounts, tickets, leaderboards, statistics and
 * user data in memory. A request goes through route(), which checks the session ticket where one
 * is needed and hands the player's id to the handler. Handlers that take values from a body read
 * it with Scanner, then rebuild it with quote() and compare the two, so that a body differing by
 * one byte is refused with 400. State is touched after these checks, under one mutex that the
 * setters and getters for the tests share. A login has to come first, or issueTicket(), because
 * the other calls need a ticket.
 */
#include "orbisk/veltra/fakebackend/PlayFabService.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace nbx::test {

namespace {

const char* const NO_TICKET =
    R"({"code":401,"status":"Unauthorized","error":"NotAuthenticated","errorCode":1002,"errorMessage":"no session"})";
// Shared by handlers that refuse a body and by route(), which sends it when a handler throws.
const char* const BAD_BODY =
    R"({"code":400,"status":"BadRequest","error":"InvalidParams","errorCode":1000,"errorMessage":"body"})";

// Reads a body along its template: literal text, strings, integers and words, in order.
class Scanner {
public:
    // Holds a reference, so the text must outlive the scanner; the handlers pass the body of the
    // request they are answering.
    explicit Scanner(const std::string& text) : m_text(text) {}

    void literal(const char* text) {
        const size_t length = std::strlen(text);
        // compare() shortens the length at the end of the text, so a body that breaks off early is
        // a mismatch and not an overrun. The position moves on after a match alone.
        if (m_text.compare(m_at, length, text) != 0) throw std::runtime_error("literal");
        m_at += length;
    }
    // Leaves the position where it was on a mismatch, so the caller can try another form from the
    // same place.
    bool tryLiteral(const char* text) {
        if (m_text.compare(m_at, std::strlen(text), text) != 0) return false;
        m_at += std::strlen(text);
        return true;
    }
    // Returns the unescaped value and leaves the position after the closing quote. A string that
    // is never closed runs to the end of the text, where the literal for the closing quote throws.
    std::string string() {
        literal("\"");
        std::string out;
        while (m_at < m_text.size() && m_text[m_at] != '"') {
            char c = m_text[m_at++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at >= m_text.size()) throw std::runtime_error("escape");
            c = m_text[m_at++];
            switch (c) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                if (m_at + 4 > m_text.size()) throw std::runtime_error("escape");
                const unsigned long unit = std::stoul(m_text.substr(m_at, 4), nullptr, 16);
                m_at += 4;
                if (unit >= 0x80) throw std::runtime_error("escape");
                out += static_cast<char>(unit);
                break;
            }
            // Covers the escaped quote and backslash, and takes any other escaped character as
            // itself. An escaped slash is read here and fails later, when the rebuilt body has the
            // slash without its backslash.
            default: out += c;
            }
        }
        literal("\"");
        return out;
    }
    long long integer() {
        size_t used = 0;
        // stoll throws when there is no number or it does not fit, which ends as a 400. It also
        // takes leading spaces and a plus sign; comparing with the rebuilt body rules those out.
        const long long value = std::stoll(m_text.substr(m_at), &used);
        m_at += used;
        return value;
    }
    bool peek(char c) const { return m_at < m_text.size() && m_text[m_at] == c; }
    // Without this call, text after the template would go unnoticed by the scanner.
    void end() const {
        if (m_at != m_text.size()) throw std::runtime_error("trailing");
    }

private:
    const std::string& m_text;
    size_t m_at = 0;
};

Reply answer(const std::string& dataJson) {
    return Reply{200, PlayFabService::ok(dataJson)};
}

// The strings of a list such as "a","b" up to the closing bracket.
std::vector<std::string> stringList(Scanner& scan) {
    // The opening bracket must already be read, and the closing one is consumed here, so callers
    // go on with the text after it. An empty list gives no items. After a comma a string has to
    // follow, so "a",] throws.
    std::vector<std::string> items;
    while (!scan.peek(']')) {
        if (!items.empty()) scan.literal(",");
        items.push_back(scan.string());
    }
    scan.literal("]");
    return items;
}

// The counterpart of stringList(), without the brackets: the same items in the same order, with no
// space after the commas, so that a rebuilt body can match.
std::string quotedList(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) text += ',';
        text += PlayFabService::quote(items[i]);
    }
    return text;
}

} // namespace

PlayFabService::PlayFabService(FakeBackend& backend, std::string titleId)
    : m_backend(backend), m_titleId(std::move(titleId)) {
    // The two logins run without a ticket, since they are what hands one out.
    route("LoginWithCustomID", &PlayFabService::loginWithCustomId, false);
    route("LoginWithFacebook", &PlayFabService::loginWithFacebook, false);
    route("LinkFacebookAccount", &PlayFabService::linkFacebook, true);
    route("UnlinkFacebookAccount", &PlayFabService::unlinkFacebook, true);
    route("UpdateUserTitleDisplayName", &PlayFabService::updateDisplayName, true);
    // One handler serves the four boards and tells them apart by the request path.
    for (const char* board : {"GetLeaderboard", "GetLeaderboardAroundPlayer", "GetFriendLeaderboard",
                              "GetFriendLeaderboardAroundPlayer"})
        route(board, &PlayFabService::boardPage, true);
    route("ExecuteCloudScript", &PlayFabService::executeCloudScript, true);
    route("GetPlayerStatistics", &PlayFabService::playerStatistics, true);
    route("GetUserData", &PlayFabService::getUserData, true);
    route("UpdateUserData", &PlayFabService::updateUserData, true);
    route("GetFriendsList", &PlayFabService::friendsList, true);
    route("GetAccountInfo", &PlayFabService::accountInfo, true);
}

// The backend is told the endpoint is open because the check is made here, against the
// X-Authentication header and this service's own tickets. Without needsTicket the handler gets an
// empty player id.
void PlayFabService::route(const char* name, Route handler, bool needsTicket) {
    m_backend.endpoint("POST", std::string("/Client/") + name, FakeBackend::Access::Open,
                       [this, handler, needsTicket](const Seen& seen) {
                           std::string player;
                           if (needsTicket) {
                               // The lock ends with this block. The handlers take the same mutex
                               // themselves, so holding it across the call would deadlock.
                               std::lock_guard lock(m_mutex);
                               const auto found = m_tickets.find(seen.header("X-Authentication"));
                               if (found == m_tickets.end()) return Reply{401, NO_TICKET};
                               player = found->second;
                           }
                           try {
                               return (this->*handler)(player, seen);
                           } catch (const std::exception&) {
                               return Reply{400, BAD_BODY};
                           }
                       });
}

// Fixes the one spelling of a string that the body comparisons accept, so a change to an escape
// here changes which requests pass as well as what the answers look like.
std::string PlayFabService::quote(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// The data goes in unquoted, so it must be a complete JSON value.
std::string PlayFabService::ok(const std::string& dataJson) {
    return R"({"code":200,"status":"OK","data":)" + dataJson + "}";
}

void PlayFabService::addAccount(const std::string& customId, const std::string& playFabId) {
    std::lock_guard lock(m_mutex);
    m_accounts[customId] = playFabId;
}

void PlayFabService::addFacebookToken(const std::string& accessToken, const std::string& playFabId) {
    std::lock_guard lock(m_mutex);
    m_facebookTokens[accessToken] = playFabId;
}

// An unknown custom id gives an empty string, so a test can tell whether a login created the
// account.
std::string PlayFabService::accountOf(const std::string& customId) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_accounts.find(customId);
    return found == m_accounts.end() ? std::string() : found->second;
}

std::string PlayFabService::displayName(const std::string& playFabId) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_displayNames.find(playFabId);
    return found == m_displayNames.end() ? std::string() : found->second;
}

std::vector<std::string> PlayFabService::linkedTokens(const std::string& playFabId) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_links.find(playFabId);
    return found == m_links.end() ? std::vector<std::string>() : found->second;
}

std::string PlayFabService::issueTicket(const std::string& playFabId) {
    std::lock_guard lock(m_mutex);
    return issueTicketLocked(playFabId);
}

// For callers that already hold m_mutex, such as session(); issueTicket() is the entry that locks.
// The counter makes tickets differ for the same player: "P1-ticket-1", then "P1-ticket-2". Earlier
// tickets stay valid beside the new one.
std::string PlayFabService::issueTicketLocked(const std::string& playFabId) {
    const std::string ticket = playFabId + "-ticket-" + std::to_string(++m_issued);
    m_tickets[ticket] = playFabId;
    return ticket;
}

// Calls that need a ticket get 401 from here on, until a login or issueTicket() makes a new one.
// Accounts and player data stay.
void PlayFabService::revokeTickets() {
    std::lock_guard lock(m_mutex);
    m_tickets.clear();
}

void PlayFabService::setLeaderboard(const std::string& statistic, const std::string& rowsJson) {
    std::lock_guard lock(m_mutex);
    // The rows are pasted into the answer as they are, so they must be a whole JSON array,
    // brackets included.
    m_boards[statistic] = rowsJson;
}

void PlayFabService::setStatistic(const std::string& playFabId, const std::string& statistic, int64_t value) {
    std::lock_guard lock(m_mutex);
    // Sets the value even when it is lower than the stored one, unlike a score sent through the
    // cloud script.
    m_statistics[{playFabId, statistic}] = value;
}

std::optional<int64_t> PlayFabService::statistic(const std::string& playFabId, const std::string& statistic) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_statistics.find({playFabId, statistic});
    if (found == m_statistics.end()) return std::nullopt;
    return found->second;
}

void PlayFabService::setSizeAndPosition(int64_t size, int64_t position) {
    std::lock_guard lock(m_mutex);
    // One size and one position serve all boards and players.
    m_boardSize = size;
    m_position = position;
}

void PlayFabService::setUserData(const std::string& playFabId, const std::string& key, const std::string& value) {
    std::lock_guard lock(m_mutex);
    m_userData[playFabId][key] = value;
}

std::map<std::string, std::string> PlayFabService::userData(const std::string& playFabId) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_userData.find(playFabId);
    return found == m_userData.end() ? std::map<std::string, std::string>() : found->second;
}

void PlayFabService::setFriends(const std::string& playFabId, std::vector<std::string> friendIds) {
    std::lock_guard lock(m_mutex);
    m_friends[playFabId] = std::move(friendIds);
}

void PlayFabService::setFacebookId(const std::string& playFabId, const std::string& facebookId) {
    std::lock_guard lock(m_mutex);
    m_facebookIds[playFabId] = facebookId;
}

// The caller must hold m_mutex, because a ticket is issued without locking here.
Reply PlayFabService::session(const std::string& playFabId, bool created) {
    const std::string ticket = issueTicketLocked(playFabId);
    return answer(R"({"SessionTicket":)" + quote(ticket) + R"(,"PlayFabId":)" + quote(playFabId) +
                  R"(,"NewlyCreated":)" + (created ? "true" : "false") + "}");
}

Reply PlayFabService::loginWithCustomId(const std::string&, const Seen& seen) {
    Scanner scan(seen.body);
    scan.literal("{\"TitleId\": ");
    const std::string title = scan.string();
    scan.literal(",\"CustomId\":");
    const std::string customId = scan.string();
    scan.literal(",\"CreateAccount\": ");
    const std::string create = scan.string();
    scan.literal("}");
    scan.end();
    // The scanner accepts more than one spelling of a value, so the body is built again from what
    // was read and compared byte for byte. CreateAccount is a quoted string in this template,
    // which is why it is checked as text.
    if (seen.body != "{\"TitleId\": " + quote(title) + ",\"CustomId\":" + quote(customId) +
                         ",\"CreateAccount\": " + quote(create) + "}" ||
        title != m_titleId || (create != "true" && create != "false") || customId.empty())
        return Reply{400, BAD_BODY};
    std::lock_guard lock(m_mutex);
    const auto found = m_accounts.find(customId);
    if (found != m_accounts.end()) return session(found->second, false);
    if (create != "true")
        return Reply{400, R"({"code":400,"status":"BadRequest","error":"AccountNotFound","errorCode":1001})"};
    char id[20];
    // Sixteen hex digits and the terminator fit in 20 bytes. With no accounts and m_issued at 0
    // the id is "A11CE00000005EED"; with one account and one ticket issued it is
    // "A11CE00100005EEE". The account count is read before the new account is stored.
    std::snprintf(id, sizeof id, "%08llX%08llX", 0xA11CE000ull + m_accounts.size(), 0x5EEDull + m_issued);
    m_accounts[customId] = id;
    return session(id, true);
}

Reply PlayFabService::loginWithFacebook(const std::string&, const Seen& seen) {
    Scanner scan(seen.body);
    scan.literal("{\"TitleId\": ");
    const std::string title = scan.string();
    scan.literal(",\"AccessToken\":");
    const std::string token = scan.string();
    // The flag is part of the literal, so a request to create an account is refused, and an
    // unknown token gets AccountNotFound.
    scan.literal(",\"CreateAccount\": \"false\"}");
    scan.end();
    if (seen.body != "{\"TitleId\": " + quote(title) + ",\"AccessToken\":" + quote(token) +
                         ",\"CreateAccount\": \"false\"}" ||
        title != m_titleId)
        return Reply{400, BAD_BODY};
    std::lock_guard lock(m_mutex);
    const auto found = m_facebookTokens.find(token);
    if (found == m_facebookTokens.end())
        return Reply{400, R"({"code":400,"status":"BadRequest","error":"AccountNotFound","errorCode":1001})"};
    return session(found->second, false);
}

Reply PlayFabService::linkFacebook(const std::string& player, const Seen& seen) {
    Scanner scan(seen.body);
    scan.literal("{\"TitleId\": ");
    const std::string title = scan.string();
    scan.literal(",\"AccessToken\":");
    const std::string token = scan.string();
    scan.literal("}");
    scan.end();
    if (seen.body != "{\"TitleId\": " + quote(title) + ",\"AccessToken\":" + quote(token) + "}" ||
        title != m_titleId)
        return Reply{400, BAD_BODY};
    std::lock_guard lock(m_mutex);
    // Tokens are listed in the order they were linked, and linking one twice lists it twice. The
    // token map, in contrast, holds one player per token, so a later link by another player takes
    // over the login.
    m_links[player].push_back(token);
    m_facebookTokens[token] = player;
    return answer("{}");
}

Reply PlayFabService::unlinkFacebook(const std::string& player, const Seen& seen) {
    // This call is expected with no body at all; even "{}" is refused.
    if (!seen.body.empty()) return Reply{400, BAD_BODY};
    std::lock_guard lock(m_mutex);
    m_links.erase(player);
    return answer("{}");
}

Reply PlayFabService::updateDisplayName(const std::string& player, const Seen& seen) {
    Scanner scan(seen.body);
    scan.literal("{\"DisplayName\": ");
    const std::string name = scan.string();
    scan.literal("}");
    scan.end();
    // size() counts bytes, not characters: 25 bytes pass and 26 do not, and a character that takes
    // two bytes in UTF-8 counts twice.
    if (seen.body != "{\"DisplayName\": " + quote(name) + "}" || name.size() > 25) return Reply{400, BAD_BODY};
    std::lock_guard lock(m_mutex);
    m_displayNames[player] = name;
    return answer(R"({"DisplayName":)" + quote(name) + "}");
}

Reply PlayFabService::boardPage(const std::string&, const Seen& seen) {
    Scanner scan(seen.body);
    scan.literal("{\"StatisticName\":");
    const std::string statistic = scan.string();
    scan.literal(", \"StartPosition\":");
    const long long start = scan.integer();
    scan.literal(",\"MaxResultsCount\":");
    const long long count = scan.integer();
    scan.literal("}");
    scan.end();
    if (seen.body != "{\"StatisticName\":" + quote(statistic) + ", \"StartPosition\":" + std::to_string(start) +
                         ",\"MaxResultsCount\":" + std::to_string(count) + "}")
        return Reply{400, BAD_BODY};
    const bool around = seen.path.find("Around") != std::string::npos;
    // The start position must be negative for the two boards around the player and zero or more
    // for the others. So -5 passes for GetLeaderboardAroundPlayer and gets 400 for GetLeaderboard.
    if (around != (start < 0)) return Reply{400, BAD_BODY};
    std::lock_guard lock(m_mutex);
    const auto found = m_boards.find(statistic);
    // The rows are sent whole, whatever start and count were asked for. A statistic without a
    // board gives an empty list, not an error.
    return answer(R"({"Leaderboard":)" + (found == m_boards.end() ? std::string("[]") : found->second) + "}");
}

// Serves two functions whose bodies share their beginning and their tail. The board name is read
// before the function is known, and what follows it depends on which function was named.
Reply PlayFabService::executeCloudScript(const std::string& player, const Seen& seen) {
    Scanner scan(seen.body);
    scan.literal("{\"FunctionName\": ");
    const std::string function = scan.string();
    scan.literal(", \"FunctionParameter\":{\"leaderboardId\":");
    const std::string board = scan.string();
    const char* const tail = "},\"RevisionSelection\":\"Live\",\"GeneratePlayStreamEvent\":true}";
    if (function == "GetLeaderboardSizeAndPosition") {
        scan.literal(tail);
        scan.end();
        if (seen.body != "{\"FunctionName\": \"GetLeaderboardSizeAndPosition\", \"FunctionParameter\":{\"leaderboardId\":" +
                             quote(board) + tail)
            return Reply{400, BAD_BODY};
        std::lock_guard lock(m_mutex);
        return answer(R"({"FunctionName":"GetLeaderboardSizeAndPosition","FunctionResult":{"leaderboardSize":)" +
                      std::to_string(m_boardSize) + R"(,"playerPosition":)" + std::to_string(m_position) + "}}");
    }
    if (function != "UpdateLeaderboardScore") return Reply{400, BAD_BODY};
    scan.literal(",\"index\":");
    const std::string index = scan.string();
    scan.literal(",\"score\":");
    const std::string score = scan.string();
    scan.literal(",\"weekend\":");
    // The value is an unquoted word: when "true" does not match, the position has not moved, and
    // "false" must stand there.
    const bool weekend = scan.tryLiteral("true");
    if (!weekend) scan.literal("false");
    scan.literal(tail);
    scan.end();
    if (seen.body != "{\"FunctionName\": \"UpdateLeaderboardScore\", \"FunctionParameter\":{\"leaderboardId\":" +
                         quote(board) + ",\"index\":" + quote(index) + ",\"score\":" + quote(score) +
                         ",\"weekend\":" + (weekend ? "true" : "false") + tail)
        return Reply{400, BAD_BODY};
    // Converted before the lock and before the statistic is looked up, so a score that is no
    // number gives 400 and leaves no entry behind.
    const int64_t value = std::stoll(score);
    std::lock_guard lock(m_mutex);
    // A missing statistic is created as 0, so a first score has to be above 0 to count as a high
    // score. With 100 stored, a score of 150 answers oldScore 100 and true; 120 after that answers
    // 150 and false, and 150 stays.
    int64_t& stored = m_statistics[{player, board}];
    // Copied because stored is a reference, and the answer needs the value from before the update.
    const int64_t old = stored;
    if (value > old) stored = value;
    return answer(R"({"FunctionName":"UpdateLeaderboardScore","FunctionResult":{"oldScore":)" + std::to_string(old) +
                  R"(,"isHighscore":)" + (value > old ? "true" : "false") + "}}");
}

Reply PlayFabService::playerStatistics(const std::string& player, const Seen& seen) {
    Scanner scan(seen.body);
    scan.literal("{\"StatisticNames\":[");
    const std::vector<std::string> names = stringList(scan);
    // stringList() has already consumed the closing bracket.
    scan.literal("}");
    scan.end();
    if (seen.body != "{\"StatisticNames\":[" + quotedList(names) + "]}") return Reply{400, BAD_BODY};
    std::lock_guard lock(m_mutex);
    std::string list;
    for (const std::string& name : names) {
        const auto found = m_statistics.find({player, name});
        // A statistic the player does not have is left out of the answer, so the client gets fewer
        // entries than it asked for. The others keep the order of the request.
        if (found == m_statistics.end()) continue;
        if (!list.empty()) list += ',';
        list.append(R"({"StatisticName":)")
            .append(quote(name))
            .append(R"(,"Value":)")
            .append(std::to_string(found->second))
            .append(R"(,"Version":0})");
    }
    return answer(R"({"Statistics":[)" + list + "]}");
}

Reply PlayFabService::getUserData(const std::string& player, const Seen& seen) {
    // The reset asks for every key with an empty body.
    std::vector<std::string> keys;
    // An empty body and an empty key list differ: the first returns all data, while {"Keys":[]}
    // returns none.
    const bool all = seen.body.empty();
    if (!all) {
        Scanner scan(seen.body);
        scan.literal("{\"Keys\":[");
        keys = stringList(scan);
        scan.literal("}");
        scan.end();
        if (seen.body != "{\"Keys\":[" + quotedList(keys) + "]}") return Reply{400, BAD_BODY};
    }
    std::lock_guard lock(m_mutex);
    const std::map<std::string, std::string>& data = m_userData[player];
    std::string members;
    for (const auto& [key, value] : data) {
        // The walk goes over the stored data, so the answer is in key order, not request order. A
        // key asked for twice appears once, and one that is not stored is absent.
        if (!all && std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
        if (!members.empty()) members += ',';
        members.append(quote(key))
            .append(R"(:{"Value":)")
            .append(quote(value))
            .append(R"(,"LastUpdated":"2026-12-27T12:00:00Z","Permission":"Public"})");
    }
    return answer(R"({"DataVersion":1,"Data":{)" + members + "}}");
}

Reply PlayFabService::updateUserData(const std::string& player, const Seen& seen) {
    Scanner scan(seen.body);
    // The body has one of two forms, a removal or a write. When the first does not match, the
    // scanner is still at the start and reads the second.
    if (scan.tryLiteral("{\"KeysToRemove\":[")) {
        const std::vector<std::string> keys = stringList(scan);
        scan.literal("}");
        scan.end();
        if (seen.body != "{\"KeysToRemove\":[" + quotedList(keys) + "]}") return Reply{400, BAD_BODY};
        std::lock_guard lock(m_mutex);
        // Reached once the whole body has been checked, so a refused request removes nothing. A
        // key that is not stored is passed over.
        for (const std::string& key : keys)
            m_userData[player].erase(key);
        return answer(R"({"DataVersion":2})");
    }
    scan.literal("{\"Data\":{");
    // A list of pairs keeps the order and any repeated keys of the request. A map would sort them,
    // and the rebuilt body would no longer match.
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!scan.peek('}')) {
        if (!pairs.empty()) scan.literal(",");
        std::string key = scan.string();
        scan.literal(":");
        pairs.emplace_back(std::move(key), scan.string());
    }
    scan.literal("},\"Permission\":\"Public\"}");
    scan.end();
    std::string rebuilt = "{\"Data\":{";
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (i) rebuilt += ',';
        rebuilt.append(quote(pairs[i].first)).append(":").append(quote(pairs[i].second));
    }
    if (seen.body != rebuilt + "},\"Permission\":\"Public\"}") return Reply{400, BAD_BODY};
    std::lock_guard lock(m_mutex);
    // Keys not named in the request keep their values. If a key comes twice, the later value
    // stays.
    for (const auto& [key, value] : pairs)
        m_userData[player][key] = value;
    return answer(R"({"DataVersion":2})");
}

Reply PlayFabService::friendsList(const std::string& player, const Seen& seen) {
    // The body has no variable part, so a plain comparison does without the scanner.
    if (seen.body != "{\"IncludeSteamFriends\": false}") return Reply{400, BAD_BODY};
    std::lock_guard lock(m_mutex);
    std::string list;
    // A player without a friend list gets an empty one, so the answer is an empty array.
    for (const std::string& id : m_friends[player]) {
        if (!list.empty()) list += ',';
        list.append(R"({"FriendPlayFabId":)").append(quote(id)).append("}");
    }
    return answer(R"({"Friends":[)" + list + "]}");
}

// The account asked about is the one in the body, not the ticket's player, so a player can look up
// friends.
Reply PlayFabService::accountInfo(const std::string&, const Seen& seen) {
    Scanner scan(seen.body);
    scan.literal("{\"PlayFabId\": ");
    const std::string id = scan.string();
    scan.literal("}");
    scan.end();
    if (seen.body != "{\"PlayFabId\": " + quote(id) + "}") return Reply{400, BAD_BODY};
    std::lock_guard lock(m_mutex);
    const auto found = m_facebookIds.find(id);
    // An id without a Facebook id, even one no account has, is still a success; the missing
    // FacebookInfo tells the client that nothing is linked.
    if (found == m_facebookIds.end()) return answer(R"({"AccountInfo":{"PlayFabId":)" + quote(id) + "}}");
    return answer(R"({"AccountInfo":{"PlayFabId":)" + quote(id) + R"(,"FacebookInfo":{"FacebookId":)" +
                  quote(found->second) + "}}}");
}

} // namespace nbx::test
