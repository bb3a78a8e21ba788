#pragma once

#include "lua/LuaObject.h"
#include "playfab/Avatars.h"
#include "playfab/Client.h"
#include "playfab/Leaderboards.h"

#include <functional>
#include <optional>
#include <string>

class LuaManager;
namespace lua {
class LuaState;
}

namespace gamelua {

class GameLua;

// The scripts' PlayFab client, native.PlayFab and the global PlayFab (one object): logins, account
// links and the display name for the game, leaderboards and player data for the scripts, whose
// functions in `gamelua` hear the outcomes.
class PlayFabWrapper : public lua::LuaObject, private playfab::Reports {
public:
    using Callback = std::function<void(bool success, const std::string& text)>;

    PlayFabWrapper(LuaManager& manager, GameLua& game, lua::LuaState* state);
    ~PlayFabWrapper() override;

    PlayFabWrapper(const PlayFabWrapper&) = delete;
    PlayFabWrapper& operator=(const PlayFabWrapper&) = delete;

    // The frame's step: board notices, the board worker and the avatar downloads; nothing while a
    // level's physics runs.
    virtual void update(float dt);

    // Asynchronous logins; the callback hears (success, display name) once, or nothing after a 401 of
    // the custom-id login.
    virtual void startSession(const std::string& customId, bool noCreate, Callback callback);
    virtual void loginWithFacebook(const std::string& accessToken, Callback callback);
    // Blocking.
    virtual bool linkFacebook(const std::string& accessToken);
    virtual void unlinkFacebook();
    // The name given, or "" without a session ticket. Blocking.
    virtual std::string lua_setUserName(const std::string& name, const std::string& id);
    // One player-data value, blocking; true when the backend stored it.
    virtual bool setUserData(const std::string& key, const std::string& value);
    // Looks the friends up and asks the login area for each one's picture address.
    virtual void getFriendAvatars(const std::string& accessToken);
    // The picture joins the downloads, one a frame at most; ids that are no plain names are skipped.
    virtual void queueAvatarDownload(const std::string& playFabId, const std::string& url);

    bool lua_isLoggingIn() { return loggingIn; }
    std::string lua_getPlayerPlayFabId() { return client.playerId; }

    void clearSessionTicket() { client.sessionTicket.clear(); }
    const std::string& getSessionTicket() const { return client.sessionTicket; }
    // Of the last successful login; empty before one.
    const std::string& getPlayFabId() const { return client.playerId; }
    std::string getBaseUrl() const { return client.getBaseUrl(); }
    const std::string& getTitleId() const { return client.getTitleId(); }
    playfab::Leaderboards& getLeaderboards() { return leaderboards; }
    playfab::Avatars& getAvatars() { return avatars; }

protected:
    // The identifier of display names that name none.
    virtual std::string deviceId();

    GameLua& game;

private:
    void connectionError(const std::string& call) override;
    void authenticationFailure(bool sessionInvalid) override;
    // A 401 with a Number "errorCode" is reported; false when it has none.
    bool reportAuthenticationFailure(const std::string& body);

    void loginReply(net::HttpResponse&& response, bool customId, const Callback& callback);
    void loginFailed(const Callback& callback);
    // The name after a custom-id login: the saved one, or the guest name set for a new account.
    std::string sessionName(bool newlyCreated);
    std::string composeDisplayName(const std::string& name, const std::string& id);

    void registerMethods();

    // Boards.
    void lua_getFriendLeaderboard(std::string statisticName, int startPosition, int maxResultsCount,
                                  std::string suffix);
    void lua_getLeaderboard(std::string statisticName, int startPosition, int maxResultsCount, std::string suffix);
    int lua_getCachedLeaderboard(lua::LuaState* state);
    int lua_getCachedFriendLeaderboard(lua::LuaState* state);
    int lua_getLeaderboardSizeAndPosition(lua::LuaState* state);
    std::string lua_getLeaderboardHighScore(std::string statisticName);
    int lua_setLeaderboardHighScore(lua::LuaState* state);
    void requestBoard(bool friends, const std::string& name, int startPosition, int maxResultsCount,
                      const std::string& suffix);
    void boardReply(bool friends, const std::string& name, const std::string& key, net::HttpResponse&& response);
    int pushCachedBoard(lua::LuaState* state, bool friends);

    // Player data.
    int lua_getData(lua::LuaState* state);
    int lua_setData(lua::LuaState* state);
    int lua_setDataAsync(lua::LuaState* state);
    bool lua_resetUserData();
    void dataWriteReply(bool doException, net::HttpResponse&& response);

    // Friends. The data of a 200 reply; a 401 is reported.
    std::optional<util::JSON> answeredData(const net::HttpResponse& response);
    void friendsReply(const std::string& accessToken, net::HttpResponse&& response);
    void accountInfoReply(const std::string& accessToken, const std::string& friendId, net::HttpResponse&& response);
    void offerAvatar(const std::string& id);

    playfab::Client client;
    playfab::Leaderboards leaderboards;
    playfab::Avatars avatars;
    bool loggingIn = false;
};

} // namespace gamelua
