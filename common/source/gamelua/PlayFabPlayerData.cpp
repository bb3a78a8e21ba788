// The scripts' player-data methods of the PlayFab client.
#include "gamelua/GameLua.h"
#include "gamelua/PlayFabWrapper.h"
#include "lang/Log.h"
#include "lua/LuaState.h"
#include "playfab/Replies.h"
#include "playfab/Requests.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gamelua {

namespace {

using Outcome = playfab::Client::Outcome;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// doException: a boolean argument, else false.
bool flagArgument(lua::LuaState* state, int index) {
    return state->getType(index) == LUA_TBOOLEAN && state->toBoolean(index);
}

// The text of a string or a number at the stack index, as Lua writes it; nothing for other values.
std::optional<std::string> textAt(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return std::nullopt;
    // A copy, so that a number is not turned into a string in its table.
    lua_pushvalue(L, index);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    std::string value(text, length);
    lua_pop(L, 1);
    return value;
}

// The elements of the table at the index from 1 up to the first that is neither string nor number.
std::vector<std::string> keyList(lua_State* L, int index) {
    std::vector<std::string> keys;
    for (int i = 1;; ++i) {
        lua_rawgeti(L, index, i);
        const std::optional<std::string> key = textAt(L, -1);
        lua_pop(L, 1);
        if (!key) return keys;
        keys.push_back(*key);
    }
}

// The keys of argument 1, a key or a table of keys (typed reads); nothing when unusable.
std::optional<std::vector<std::string>> readKeys(lua::LuaState* state) {
    lua_State* L = state->getState();
    const int type = lua_type(L, 1);
    if (type == LUA_TTABLE) return keyList(L, 1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) return std::vector<std::string>{state->toString(1)};
    return std::nullopt;
}

// The pairs of arguments 1 and 2: keys and values as tables, or one key and its value (typed reads).
std::optional<Pairs> readPairs(lua::LuaState* state) {
    lua_State* L = state->getState();
    const int type = lua_type(L, 1);
    if (type == LUA_TTABLE) {
        state->toTable(2);
        Pairs pairs;
        const std::vector<std::string> keys = keyList(L, 1);
        for (size_t i = 0; i < keys.size(); ++i) {
            lua_rawgeti(L, 2, static_cast<int>(i + 1));
            pairs.emplace_back(keys[i], textAt(L, -1).value_or(std::string()));
            lua_pop(L, 1);
        }
        return pairs;
    }
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        std::string key = state->toString(1);
        return Pairs{{std::move(key), state->toString(2)}};
    }
    return std::nullopt;
}

} // namespace

int PlayFabWrapper::lua_getData(lua::LuaState* state) {
    const bool doException = flagArgument(state, 2);
    if (client.sessionTicket.empty()) {
        connectionError("setHeaders");
        return 0;
    }
    const std::optional<std::vector<std::string>> keys = readKeys(state);
    if (!keys) return 0;
    const Outcome outcome = client.call(playfab::path::GET_USER_DATA, playfab::userDataReadBody(*keys), "lua_getData");
    if (outcome.kind == Outcome::DATA) {
        if (const auto values = playfab::readUserData(outcome.data, *keys)) {
            lua_State* L = state->getState();
            lua_createtable(L, 0, static_cast<int>(values->size()));
            for (const auto& [key, value] : *values) {
                lua_pushlstring(L, key.data(), key.size());
                lua_pushlstring(L, value.data(), value.size());
                lua_rawset(L, -3);
            }
            return 1;
        }
        playfab::Client::logNoConnection("lua_getData");
    }
    if (doException && outcome.kind != Outcome::AUTHENTICATION) connectionError("GetUserData");
    return 0;
}

int PlayFabWrapper::lua_setData(lua::LuaState* state) {
    const bool doException = flagArgument(state, 3);
    if (client.sessionTicket.empty()) {
        connectionError("setHeaders");
        state->pushInteger(0);
        return 1;
    }
    const std::optional<Pairs> pairs = readPairs(state);
    if (!pairs) {
        state->pushInteger(0);
        return 1;
    }
    const Outcome outcome =
        client.call(playfab::path::UPDATE_USER_DATA, playfab::userDataWriteBody(*pairs), "lua_setData", false);
    // After an authentication failure the script gets nil: the session, not the data, is at fault.
    if (outcome.kind == Outcome::AUTHENTICATION) return 0;
    const bool stored = outcome.kind == Outcome::DATA;
    if (!stored && doException) connectionError("UpdateUserData");
    state->pushInteger(stored ? 1 : 0);
    return 1;
}

int PlayFabWrapper::lua_setDataAsync(lua::LuaState* state) {
    const bool doException = flagArgument(state, 3);
    const std::optional<Pairs> pairs = readPairs(state);
    if (!pairs) {
        state->pushInteger(0);
        return 1;
    }
    client.postAsync(
        playfab::path::UPDATE_USER_DATA, playfab::userDataWriteBody(*pairs),
        [this, doException](net::HttpResponse&& response) { dataWriteReply(doException, std::move(response)); },
        [this](net::HttpError&&) { connectionError("UpdateUserDataAsync"); });
    state->pushInteger(1);
    return 1;
}

void PlayFabWrapper::dataWriteReply(bool doException, net::HttpResponse&& response) {
    if (response.status == 200 && playfab::replyData(response.body)) return;
    // A 401 the backend did not write, like a 200 of another shape, counts as any other answer.
    if (response.status == 401 && playfab::errorCode(response.body)) {
        lang::log::log("", __FILE__, "lua_setDataAsync", __LINE__, lang::log::WARNING,
                       "PlayFabWrapper::lua_setDataAsync: FAILED to sync data to cloud!");
        reportAuthenticationFailure(response.body);
        return;
    }
    if (!doException) return;
    lang::log::log("", __FILE__, "lua_setDataAsync", __LINE__, lang::log::WARNING,
                   "PlayFabWrapper::lua_setDataAsync: FAILED to sync data to cloud (doException)!");
    connectionError("UpdateUserDataAsync");
}

bool PlayFabWrapper::lua_resetUserData() {
    const Outcome first = client.call(playfab::path::GET_USER_DATA, std::string(), "lua_resetUserData");
    if (first.kind == Outcome::NO_TICKET || first.kind == Outcome::AUTHENTICATION) return false;
    if (first.kind != Outcome::DATA) {
        connectionError("resetUserData");
        return false;
    }
    bool hasData = false;
    const std::optional<std::vector<std::string>> keys = playfab::readDataKeys(first.data, hasData);
    if (!hasData) return false;
    if (!keys) {
        playfab::Client::logNoConnection("lua_resetUserData");
        connectionError("resetUserData");
        return false;
    }
    const Outcome second =
        client.call(playfab::path::UPDATE_USER_DATA, playfab::keysToRemoveBody(*keys), "lua_resetUserData", false);
    if (second.kind == Outcome::FAILED) connectionError("resetUserData");
    return second.kind == Outcome::DATA;
}

} // namespace gamelua
