#include "gamelua/PlayFabWrapper.h"

#include "gamelua/GameLua.h"
#include "lua/LuaState.h"
#include "native/LuaManager.h"

namespace gamelua {

PlayFabWrapper::PlayFabWrapper(LuaManager& manager, GameLua& game, lua::LuaState* state)
    : lua::LuaObject(state), game(game) {
    manager.set("PlayFab", *this);
    // Scripts written against either name find the same object.
    state->getGlobals()->set("PlayFab", *this);
}

PlayFabWrapper::~PlayFabWrapper() = default;

void PlayFabWrapper::update(float) {
    // Taken first: a handler may start the next login.
    std::vector<Failure> due;
    due.swap(failures);
    for (Failure& failure : due) {
        game.callFunction("handleConnectionError", failure.call);
        if (failure.callback) failure.callback(false, std::string());
    }
}

void PlayFabWrapper::startSession(const std::string&, bool, Callback callback) {
    failures.push_back({"LoginWithCustomID", std::move(callback)});
}

void PlayFabWrapper::loginWithFacebook(const std::string&, Callback callback) {
    failures.push_back({"LoginWithCustomID", std::move(callback)});
}

bool PlayFabWrapper::linkFacebook(const std::string&) {
    return false;
}

void PlayFabWrapper::unlinkFacebook() {}

std::string PlayFabWrapper::lua_setUserName(const std::string& name, const std::string&) {
    return sessionTicket.empty() ? std::string() : name;
}

void PlayFabWrapper::setUserData(const std::string&, const std::string&) {}

void PlayFabWrapper::getFriendAvatars(const std::string&) {}

void PlayFabWrapper::queueAvatarDownload(const std::string&, const std::string&) {}

} // namespace gamelua
