/*
 * Logs the player in to PlayFab, keeps the display name in step with the saved settings and puts
 * the wrapper in Lua as PlayFab. A login is posted asynchronously; loginReply then stores the
 * session ticket and player id in the client and, for a custom id, settles the name before running
 * the callback. Renaming needs that ticket, so a login has to succeed first. Naming and Facebook
 * linking use the client's blocking post instead. Failures reach the scripts as named game
 * functions, and update passes on leaderboard and avatar notices.
 */
#include "gamelua/PlayFabWrapper.h"

#include "gamelua/GameLua.h"
#include "gamelua/ScriptFiles.h"
#include "lang/Log.h"
#include "lua/LuaException.h"
#include "lua/LuaState.h"
#include "native/LuaManager.h"
#include "pf/DeviceID.h"
#include "playfab/Replies.h"
#include "playfab/Requests.h"
#include "playfab/Settings.h"

#include <cstdio>
#include <optional>
#include <utility>

namespace gamelua {

namespace {

// Counted in bytes, not characters: an accented letter such as "é" uses two of them in UTF-8.
constexpr size_t MAX_DISPLAY_NAME_BYTES = 25;

bool flag(GameLua& game, const char* key) {
    return game.getType(key) == LUA_TBOOLEAN && game.isTrue(key);
}

// A string field, or a number's text as Lua writes it; nothing for other types.
std::optional<std::string> textField(const lua::LuaTable& table, const char* key) {
    const int type = table.getType(key);
    if (type == LUA_TSTRING) return table.get<std::string>(key);
    if (type != LUA_TNUMBER) return std::nullopt;
    char text[32];
    // %g drops a zero fraction, so 3.0 becomes "3" while 0.5 stays "0.5". The longest result, such
    // as -1.2345678901234e-308, has 21 characters and fits the buffer.
    std::snprintf(text, sizeof text, "%.14g", table.get<double>(key));
    return std::string(text);
}

// The first bytes of text, at most limit, ending on a whole UTF-8 character.
std::string cutToCharacter(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t end = limit;
    // text[end] is the first byte to be dropped. If it continues a character (10xxxxxx), the cut
    // would split that character, so end moves back to its lead byte: with limit 25 and a two-byte
    // character at 24 and 25, end becomes 24.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

// The two script flags are read here, once, to choose the title id, so they must be set before
// construction.
PlayFabWrapper::PlayFabWrapper(LuaManager& manager, GameLua& game, lua::LuaState* state)
    : lua::LuaObject(state), game(game),
      client(playfab::chooseTitleId(flag(game, "releaseBuild"), flag(game, "cheatsEnabled")), *this) {
    registerMethods();
    manager.set("PlayFab", *this);
    // Scripts written against either name find the same object.
    state->getGlobals()->set("PlayFab", *this);
}

PlayFabWrapper::~PlayFabWrapper() = default;

// Scripts call the quoted names, and some differ from the C++ ones, such as getUserData for
// lua_getData. Changing a quoted name breaks the scripts that use it.
void PlayFabWrapper::registerMethods() {
    setMethod("setUserName", this, &PlayFabWrapper::lua_setUserName);
    setMethod("isLoggingIn", this, &PlayFabWrapper::lua_isLoggingIn);
    setMethod("getFriendLeaderboardAsync", this, &PlayFabWrapper::lua_getFriendLeaderboard);
    setMethod("getLeaderboardAsync", this, &PlayFabWrapper::lua_getLeaderboard);
    setMethod("getCachedLeaderboard", this, &PlayFabWrapper::lua_getCachedLeaderboard);
    setMethod("getCachedFriendLeaderboard", this, &PlayFabWrapper::lua_getCachedFriendLeaderboard);
    setMethod("getUserData", this, &PlayFabWrapper::lua_getData);
    setMethod("getLeaderboardSizeAndPosition", this, &PlayFabWrapper::lua_getLeaderboardSizeAndPosition);
    setMethod("getPlayerPlayFabId", this, &PlayFabWrapper::lua_getPlayerPlayFabId);
    setMethod("setUserData", this, &PlayFabWrapper::lua_setData);
    setMethod("setUserDataAsync", this, &PlayFabWrapper::lua_setDataAsync);
    setMethod("getLeaderboardHighscore", this, &PlayFabWrapper::lua_getLeaderboardHighScore);
    setMethod("setLeaderboardHighscore", this, &PlayFabWrapper::lua_setLeaderboardHighScore);
    setMethod("resetUserData", this, &PlayFabWrapper::lua_resetUserData);
}

void PlayFabWrapper::connectionError(const std::string& call) {
    game.callFunction("handleConnectionError", call);
}

void PlayFabWrapper::authenticationFailure(bool sessionInvalid) {
    game.callFunction("handleAuthenticationFailure", sessionInvalid);
}

// True means that the body held an error code and the scripts have been told; on false the caller
// still has to report the failure. Code 1002 is passed on as true, any other code as false.
bool PlayFabWrapper::reportAuthenticationFailure(const std::string& body) {
    const std::optional<int64_t> code = playfab::errorCode(body);
    if (!code) return false;
    authenticationFailure(*code == 1002);
    return true;
}

void PlayFabWrapper::update(float) {
    // No leaderboard or avatar notice reaches the scripts from here while physics is enabled.
    if (game.physicsEnabled) return;
    leaderboards.update([this](const std::string& name, bool friends, bool available) {
        game.callFunction(friends ? "notifyFriendLeaderboardAvailable" : "notifyLeaderboardAvailable", name,
                          available);
    });
    avatars.update([this](const std::string& id) { offerAvatar(id); });
}

void PlayFabWrapper::startSession(const std::string& customId, bool noCreate, Callback callback) {
    client.postAsync(
        playfab::path::LOGIN_WITH_CUSTOM_ID, playfab::customIdLoginBody(client.getTitleId(), customId, noCreate),
        [this, callback](net::HttpResponse&& response) { loginReply(std::move(response), true, callback); },
        [this, callback](net::HttpError&&) { loginFailed(callback); });
    loggingIn = true;
}

// With customId false, loginReply leaves the display name alone, and a successful callback gets an
// empty name.
void PlayFabWrapper::loginWithFacebook(const std::string& accessToken, Callback callback) {
    client.postAsync(
        playfab::path::LOGIN_WITH_FACEBOOK, playfab::facebookLoginBody(client.getTitleId(), accessToken),
        [this, callback](net::HttpResponse&& response) { loginReply(std::move(response), false, callback); },
        [this, callback](net::HttpError&&) { loginFailed(callback); });
    loggingIn = true;
}

void PlayFabWrapper::loginFailed(const Callback& callback) {
    // Both logins report under the custom-id login's name, which the scripts know.
    connectionError("LoginWithCustomID");
    // Cleared before the callback: if the callback started another login, clearing afterwards
    // would wipe out that login's flag.
    loggingIn = false;
    if (callback) callback(false, std::string());
}

void PlayFabWrapper::loginReply(net::HttpResponse&& response, bool customId, const Callback& callback) {
    loggingIn = false;
    const std::optional<playfab::LoginReply> login =
        response.status == 200 ? playfab::readLogin(response.body) : std::nullopt;
    if (login) {
        // Ticket and id are stored before naming, because lua_setUserName checks the ticket and
        // the guest name is built from the id. Empty values do not overwrite earlier ones.
        if (!login->sessionTicket.empty()) client.sessionTicket = login->sessionTicket;
        if (!login->playFabId.empty()) client.playerId = login->playFabId;
        std::string name;
        if (customId)
            name = login->sessionTicket.empty() ? lua_setUserName("Guest" + client.playerId.substr(0, 6), "")
                                                : sessionName(login->newlyCreated);
        if (callback) callback(true, name);
        return;
    }
    // A custom-id login whose 401 carries an error code ends here without running the callback, as
    // the scripts have already been told. A Facebook login reports the failure and runs the
    // callback too.
    if (response.status == 401 && reportAuthenticationFailure(response.body) && customId) return;
    if (callback) callback(false, std::string());
}

std::string PlayFabWrapper::sessionName(bool newlyCreated) {
    // nameSet holds the whole composed name, so "Bob$7:abc" gives "Bob"; without a '$' the full
    // text is used.
    const std::optional<std::string> saved = textField(game.getTable("settings"), "nameSet");
    const std::string chosen = saved ? saved->substr(0, saved->find('$')) : std::string();
    // A name the player chose earlier stays; only an account without one gets the guest name.
    if (!newlyCreated && !chosen.empty()) return chosen;
    return lua_setUserName("Guest" + client.playerId.substr(0, 6), "");
}

std::string PlayFabWrapper::composeDisplayName(const std::string& name, const std::string& id) {
    // Name "Bob", avatar 7 and id "abc" give "Bob$7:abc". The cut takes bytes from the end, so the
    // id is shortened before the name is.
    std::string text = name + "$";
    if (const auto avatar = textField(game.getTable("settings"), "tournamentAvatar")) text += *avatar + ":";
    text += id.empty() ? deviceId() : id;
    return cutToCharacter(text, MAX_DISPLAY_NAME_BYTES);
}

std::string PlayFabWrapper::deviceId() {
    return pf::DeviceID().getUniqueDeviceId();
}

std::string PlayFabWrapper::lua_setUserName(const std::string& name, const std::string& id) {
    // The empty result is particular to a missing session; every later path returns name, even if
    // the server refused it.
    if (client.sessionTicket.empty()) {
        connectionError("setHeaders");
        return std::string();
    }
    const lua::LuaTable settings = game.getTable("settings");
    const std::string displayName = composeDisplayName(name, id);
    // An unchanged name costs no blocking request. A missing nameSet never compares equal, so the
    // first name is sent.
    if (textField(settings, "nameSet") == displayName) return name;
    const playfab::Client::Blocking reply =
        client.post(playfab::path::UPDATE_DISPLAY_NAME, playfab::displayNameBody(displayName), "setUserName");
    if (reply.outcome != playfab::Client::Blocking::REPLIED) return name;
    const net::HttpResponse& response = reply.response;
    if (response.status == 200) {
        if (playfab::readDisplayNameAccepted(response.body)) {
            // Stored only once accepted, so a refused name is sent again on the next call.
            settings.set("nameSet", displayName);
            game.scriptFiles->saveLuaFile("settings.lua", "settings", true);
        }
    } else if (response.status != 401 || !reportAuthenticationFailure(response.body)) {
        // The status only: the body may carry the player's data.
        lang::log::log("", __FILE__, "setUserName", __LINE__, lang::log::WARNING, "PlayFab returned: %s",
                       std::to_string(response.status).c_str());
    }
    return name;
}

bool PlayFabWrapper::linkFacebook(const std::string& accessToken) {
    const playfab::Client::Blocking reply = client.post(
        playfab::path::LINK_FACEBOOK, playfab::linkFacebookBody(client.getTitleId(), accessToken), "linkFacebook");
    if (reply.outcome != playfab::Client::Blocking::REPLIED) return false;
    if (reply.response.status == 401) reportAuthenticationFailure(reply.response.body);
    return reply.response.status == 200;
}

void PlayFabWrapper::unlinkFacebook() {
    // The reply is not looked at, so the caller learns nothing of the outcome.
    client.post(playfab::path::UNLINK_FACEBOOK, std::string(), "unlinkFacebook");
}


} // namespace gamelua
