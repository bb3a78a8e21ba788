// The scripts' board methods of the PlayFab client.
#include "gamelua/GameLua.h"
#include "gamelua/PlayFabWrapper.h"
#include "lua/LuaState.h"
#include "playfab/Replies.h"
#include "playfab/Requests.h"

#include <optional>
#include <utility>

namespace gamelua {

namespace {

using Outcome = playfab::Client::Outcome;

// Serves the scripts' leaderboard calls. Page requests run asynchronously: requestBoard picks the
// endpoint, and boardReply hands the rows to the shared leaderboards object or records a notice
// there. Scripts later read the cached rows as Lua tables, under the same board name and suffix
// they requested. Size, high score and score submission instead go through a call whose outcome is
// turned into Lua results before the method returns.
void setField(lua_State* L, const char* key, const std::string& value) {
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, key);
}

void setField(lua_State* L, const char* key, int32_t value) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

// The script's row of a prepared one; false for a row with a score below 1, which is not shown.
bool pushRow(lua_State* L, const util::JSON& row) {
    // Leaves one table on the stack when it returns true and nothing when it returns false, so the
    // caller may store a value only after true.
    const auto score = row.find("StatValue");
    const bool scored = score && score->getType() == util::JSON::Number;
    // Tested before the table is created, so a hidden row leaves the stack as it was. A score of 0
    // is dropped, while a row with no numeric StatValue is kept and simply lacks the score field.
    if (scored && playfab::toInt32(score->getInt()) < 1) return false;
    // Room for the five fields a complete row can have: playFabId, displayName, AvatarIcon, score
    // and position.
    lua_createtable(L, 0, 5);
    if (const auto id = row.findString("PlayFabId")) {
        setField(L, "playFabId", *id);
        const auto name = row.findString("DisplayName");
        // With an id present, displayName is always set, empty if the row has none. Without an id
        // both fields are absent.
        setField(L, "displayName", name ? std::string(*name) : std::string());
    }
    if (const auto avatar = row.findString("AvatarIcon")) setField(L, "AvatarIcon", *avatar);
    if (scored) setField(L, "score", playfab::toInt32(score->getInt()));
    const auto position = row.find("Position");
    if (position && position->getType() == util::JSON::Number) setField(L, "position", playfab::toInt32(position->getInt()));
    return true;
}

// A string argument, or "" for any other value.
std::string stringArgument(lua::LuaState* state, int index) {
    // The type test comes first because lua_tolstring would accept a number too and change it into
    // a string on the stack.
    if (state->getType(index) != LUA_TSTRING) return std::string();
    size_t length = 0;
    const char* text = lua_tolstring(state->getState(), index, &length);
    // Copied by length, so zero bytes inside the Lua string survive.
    return std::string(text, length);
}

} // namespace

void PlayFabWrapper::lua_getFriendLeaderboard(std::string statisticName, int startPosition, int maxResultsCount,
                                              std::string suffix) {
    requestBoard(true, statisticName, startPosition, maxResultsCount, suffix);
}

void PlayFabWrapper::lua_getLeaderboard(std::string statisticName, int startPosition, int maxResultsCount,
                                        std::string suffix) {
    requestBoard(false, statisticName, startPosition, maxResultsCount, suffix);
}

void PlayFabWrapper::requestBoard(bool friends, const std::string& name, int startPosition, int maxResultsCount,
                                  const std::string& suffix) {
    namespace path = playfab::path;
    // A negative start asks for the page around the player: -1 with friends set selects
    // GET_FRIEND_LEADERBOARD_AROUND_PLAYER, while 0 selects GET_FRIEND_LEADERBOARD.
    const bool around = startPosition < 0;
    const char* const requested = friends ? (around ? path::GET_FRIEND_LEADERBOARD_AROUND_PLAYER : path::GET_FRIEND_LEADERBOARD)
                                          : (around ? path::GET_LEADERBOARD_AROUND_PLAYER : path::GET_LEADERBOARD);
    // The scripts know the global page around the player by the older call's name.
    const std::string call = friends || !around ? requested : "GetLeaderboardAroundCurrentUser";
    // Rows are filed under name plus suffix, but notices use the bare name. Name "coins" with
    // suffix "_top" gives the key "coins_top", which pushCachedBoard rebuilds from its two
    // arguments. Changing the joining in one place would make the cached pages unreachable.
    client.postAsync(
        requested, playfab::boardPageBody(name, startPosition, maxResultsCount),
        [this, friends, name, key = name + suffix](net::HttpResponse&& response) {
            boardReply(friends, name, key, std::move(response));
        },
        [this, friends, name, call](net::HttpError&&) {
            leaderboards.notice(name, friends, true);
            connectionError(call);
        });
}

void PlayFabWrapper::boardReply(bool friends, const std::string& name, const std::string& key,
                                net::HttpResponse&& response) {
    // Ends here only if the 401 is accepted as an authentication failure. Any other 401 falls
    // through and is noted like a reply without data.
    if (response.status == 401 && reportAuthenticationFailure(response.body)) return;
    const std::optional<util::JSON> data =
        response.status == 200 ? playfab::replyData(response.body) : std::nullopt;
    if (!data) {
        leaderboards.notice(name, friends, true);
        return;
    }
    playfab::BoardReply board = playfab::readBoard(*data);
    // Only ROWS and EMPTY have an effect. A board of another kind leaves the leaderboards
    // untouched.
    if (board.kind == playfab::BoardReply::ROWS)
        leaderboards.addPending(key, {name, friends, std::move(board.rows)});
    else if (board.kind == playfab::BoardReply::EMPTY)
        // Available, with the rows cached before.
        leaderboards.notice(name, friends, false);
}

int PlayFabWrapper::lua_getCachedLeaderboard(lua::LuaState* state) {
    return pushCachedBoard(state, false);
}

int PlayFabWrapper::lua_getCachedFriendLeaderboard(lua::LuaState* state) {
    return pushCachedBoard(state, true);
}

// Pushes exactly one value, nil or a table, which is why the result count is fixed at 1.
// Non-string arguments count as empty, and an empty joined key gives nil.
int PlayFabWrapper::pushCachedBoard(lua::LuaState* state, bool friends) {
    const std::string key = stringArgument(state, 1) + stringArgument(state, 2);
    lua_State* L = state->getState();
    leaderboards.readCache(friends, key, [&](const playfab::Leaderboards::Rows* rows) {
        if (key.empty() || !rows) {
            lua_pushnil(L);
            return;
        }
        // The row count is only a size hint, since hidden rows make the table shorter. If all rows
        // are hidden the script gets an empty table, not nil.
        lua_createtable(L, static_cast<int>(rows->size()), 0);
        // Advances only when a row is stored, so the Lua array has no holes: scores 50, 0 and 20
        // end up as two entries at indices 1 and 2.
        int n = 1;
        for (const util::JSON& row : *rows)
            if (pushRow(L, row)) lua_rawseti(L, -2, n++);
    });
    return 1;
}

// Returns two integers on success and no values otherwise, so a script has to test the first
// result before using either.
int PlayFabWrapper::lua_getLeaderboardSizeAndPosition(lua::LuaState* state) {
    if (state->getType(1) != LUA_TSTRING) return 0;
    const Outcome outcome = client.call(playfab::path::EXECUTE_CLOUD_SCRIPT,
                                        playfab::sizeAndPositionBody(stringArgument(state, 1)),
                                        "lua_getLeaderboardSizeAndPosition");
    if (outcome.kind == Outcome::DATA) {
        const auto found = playfab::readSizeAndPosition(outcome.data);
        if (!found) return 0;
        state->pushInteger(found->first);
        state->pushInteger(found->second);
        return 2;
    }
    // Other kinds, such as a missing ticket or an authentication failure, raise no connection
    // error from here.
    if (outcome.kind == Outcome::FAILED || outcome.kind == Outcome::OTHER) connectionError("GetLeaderboardSize");
    return 0;
}

// Returns the score as text, or an empty string on every failure.
std::string PlayFabWrapper::lua_getLeaderboardHighScore(std::string statisticName) {
    const Outcome outcome = client.call(playfab::path::GET_PLAYER_STATISTICS, playfab::statisticsBody(statisticName),
                                        "lua_getLeaderboardHighScore");
    std::optional<std::string> score;
    if (outcome.kind == Outcome::DATA) {
        score = playfab::readHighScore(outcome.data, statisticName);
        if (score) return *score;
        playfab::Client::logNoConnection("lua_getLeaderboardHighScore");
    }
    // DATA gets this far only when no score could be read from it, because a readable one has
    // already been returned. Such a reply is then treated like a failed request.
    if (outcome.kind == Outcome::DATA || outcome.kind == Outcome::FAILED) connectionError("GetPlayerStatistics");
    return std::string();
}

int PlayFabWrapper::lua_setLeaderboardHighScore(lua::LuaState* state) {
    // The arguments are read only once the call can be made.
    if (client.sessionTicket.empty()) {
        connectionError("setHeaders");
        return 0;
    }
    const std::string board = state->toString(1);
    const int score = state->toInt(2);
    // A missing or non-numeric fourth argument gives index 0.
    const bool weekend = state->toBoolean(3);
    // A numeric string is read strictly, and so refused.
    const int index = lua_isnumber(state->getState(), 4) ? state->toInt(4) : 0;
    const Outcome outcome = client.call(playfab::path::EXECUTE_CLOUD_SCRIPT,
                                        playfab::scoreSubmitBody(board, index, score, weekend),
                                        "lua_setLeaderboardHighScore");
    const std::optional<playfab::ScoreSubmit> submitted =
        outcome.kind == Outcome::DATA ? playfab::readScoreSubmit(outcome.data) : std::nullopt;
    // A failed call and an unreadable answer both give the script an explicit nil, whereas a
    // missing ticket returned no value at all.
    if (!submitted) {
        state->pushNil();
        return 1;
    }
    lua_State* L = state->getState();
    lua_createtable(L, 0, 2);
    setField(L, "oldScore", submitted->oldScore);
    // Pushed by hand, since the setField helpers take only strings and integers and would turn a
    // boolean into a number.
    lua_pushboolean(L, submitted->isHighscore);
    lua_setfield(L, -2, "isHighscore");
    return 1;
}

} // namespace gamelua
