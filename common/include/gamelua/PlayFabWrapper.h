#pragma once

#include "lua/LuaObject.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class LuaManager;
namespace lua {
class LuaState;
}

namespace gamelua {

class GameLua;

// The scripts' PlayFab client, native.PlayFab and the global PlayFab (one object). No PlayFab backend
// is reachable from this build: logins end as transport failures in the next update, blocking calls
// answer false or "", and nothing is stored remotely.
class PlayFabWrapper : public lua::LuaObject {
public:
    using Callback = std::function<void(bool success, const std::string& text)>;

    PlayFabWrapper(LuaManager& manager, GameLua& game, lua::LuaState* state);
    ~PlayFabWrapper() override;

    PlayFabWrapper(const PlayFabWrapper&) = delete;
    PlayFabWrapper& operator=(const PlayFabWrapper&) = delete;

    // Delivers the answers of the logins started since the last update.
    virtual void update(float dt);

    virtual void startSession(const std::string& customId, bool createAccount, Callback callback);
    virtual void loginWithFacebook(const std::string& accessToken, Callback callback);
    virtual bool linkFacebook(const std::string& accessToken);
    virtual void unlinkFacebook();
    // The name given, or "" without a session ticket.
    virtual std::string lua_setUserName(const std::string& name, const std::string& id);
    virtual void setUserData(const std::string& key, const std::string& value);
    virtual void getFriendAvatars(const std::string& accessToken);
    virtual void queueAvatarDownload(const std::string& playFabId, const std::string& url);

    void clearSessionTicket() { sessionTicket.clear(); }
    const std::string& getSessionTicket() const { return sessionTicket; }
    // Of the last successful login; empty before one.
    const std::string& getPlayFabId() const { return playFabId; }

protected:
    GameLua& game;

private:
    // A login that could not reach the backend: handleConnectionError, then the callback.
    struct Failure {
        std::string call;
        Callback callback;
    };

    std::string sessionTicket;
    std::string playFabId;
    std::vector<Failure> failures;
};

} // namespace gamelua
