#pragma once

#include "orbisk/veltra/fakebackend/FakeBackend.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nbx::test {

// The leaderboard and player-data backend of one title, as JSON POSTs under "/Client/". Every body is
// read and written again in the form the client's templates give, and one that differs by a byte is
// answered 400 (errorCode 1000). Logins issue session tickets; the other routes answer 401 (errorCode
// 1002) unless "X-Authentication" holds a live ticket. Replies are {"code", "status", "data"}.
class PlayFabService {
public:
    PlayFabService(FakeBackend& backend, std::string titleId);

    // The text as the client's templates quote it: between double quotes, with the JSON escapes of the
    // quotation mark, the backslash and the control characters.
    static std::string quote(const std::string& text);
    // A body of the reply envelope around the data Object's text.
    static std::string ok(const std::string& dataJson);

    // An account that logs in with the custom id; accounts of unknown ids are made by a login that
    // may create one.
    void addAccount(const std::string& customId, const std::string& playFabId);
    // A Facebook access token that logs the account in.
    void addFacebookToken(const std::string& accessToken, const std::string& playFabId);
    // The id of the account of a custom id, or "".
    std::string accountOf(const std::string& customId) const;
    std::string displayName(const std::string& playFabId) const;
    // Tokens linked to an account by LinkFacebookAccount.
    std::vector<std::string> linkedTokens(const std::string& playFabId) const;
    // A ticket of the account, as a login would issue it.
    std::string issueTicket(const std::string& playFabId);
    void revokeTickets();

    // The rows (a JSON array's text) every board page of the statistic answers.
    void setLeaderboard(const std::string& statistic, const std::string& rowsJson);
    void setStatistic(const std::string& playFabId, const std::string& statistic, int64_t value);
    std::optional<int64_t> statistic(const std::string& playFabId, const std::string& statistic) const;
    // What GetLeaderboardSizeAndPosition answers.
    void setSizeAndPosition(int64_t size, int64_t position);
    void setUserData(const std::string& playFabId, const std::string& key, const std::string& value);
    std::map<std::string, std::string> userData(const std::string& playFabId) const;
    // The friends' ids of GetFriendsList, and the Facebook ids GetAccountInfo gives.
    void setFriends(const std::string& playFabId, std::vector<std::string> friendIds);
    void setFacebookId(const std::string& playFabId, const std::string& facebookId);

private:
    using Route = Reply (PlayFabService::*)(const std::string& player, const Seen& seen);
    void route(const char* name, Route handler, bool needsTicket);

    Reply loginWithCustomId(const std::string&, const Seen& seen);
    Reply loginWithFacebook(const std::string&, const Seen& seen);
    Reply linkFacebook(const std::string& player, const Seen& seen);
    Reply unlinkFacebook(const std::string& player, const Seen& seen);
    Reply updateDisplayName(const std::string& player, const Seen& seen);
    Reply boardPage(const std::string& player, const Seen& seen);
    Reply executeCloudScript(const std::string& player, const Seen& seen);
    Reply playerStatistics(const std::string& player, const Seen& seen);
    Reply getUserData(const std::string& player, const Seen& seen);
    Reply updateUserData(const std::string& player, const Seen& seen);
    Reply friendsList(const std::string& player, const Seen& seen);
    Reply accountInfo(const std::string& player, const Seen& seen);

    Reply session(const std::string& playFabId, bool created);
    std::string issueTicketLocked(const std::string& playFabId);

    FakeBackend& m_backend;
    std::string m_titleId;
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_accounts;
    std::map<std::string, std::string> m_facebookTokens;
    std::map<std::string, std::vector<std::string>> m_links;
    std::map<std::string, std::string> m_tickets;
    std::map<std::string, std::string> m_displayNames;
    std::map<std::string, std::string> m_boards;
    std::map<std::pair<std::string, std::string>, int64_t> m_statistics;
    int64_t m_boardSize = 0;
    int64_t m_position = 0;
    std::map<std::string, std::map<std::string, std::string>> m_userData;
    std::map<std::string, std::vector<std::string>> m_friends;
    std::map<std::string, std::string> m_facebookIds;
    uint64_t m_issued = 0;
};

} // namespace nbx::test
