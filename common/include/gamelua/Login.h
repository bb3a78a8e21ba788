#pragma once

#include "lua/LuaObject.h"
#include "veltra/social/Social.h"

#include <memory>
#include <string>

namespace gamelua {

class GameApp;
class GameLua;

// The social network's picture address, with its scheme and a trailing "/"; a setting of the build.
// Empty: avatar requests are skipped with a warning.
void setSocialGraphAddress(const std::string& address);
const std::string& socialGraphAddress();

// Login and social identity: guest and Facebook logins through the PlayFab client and the social
// service, logout, the user names and the text language. The login state lives in the scripts'
// settings table and in GameLua's facebookUserId, facebookUserName and facebookLoginRequested.
class Login {
public:
    using ProfileResponse = nbx::Social::GetUserProfileResponse;

    explicit Login(GameLua& game);
    ~Login();

    Login(const Login&) = delete;
    Login& operator=(const Login&) = delete;

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    // The script functions.
    void relogin();
    void loginWithCustomId(bool silent);
    void loginToFacebook(bool silent);
    void logoutFromFacebook(bool silent);
    std::string getFacebookUserName();
    void addAvatarIdToUsername();
    std::string getPlayfabId();
    void getCurrentLocale();

    // Results of the social service's login and profile requests.
    void facebookLoginCallback(bool success, const std::string& message);
    void facebookLoginSilentCallback(bool success, const std::string& message);
    void getFacebookUserProfileCallback(const ProfileResponse& response);
    void getFacebookUserProfileSilentCallback(const ProfileResponse& response);

    // Asks the social network for the picture address of a user; the PlayFab client downloads it.
    // Also the PlayFab client's call for each friend.
    void getUserAvatarAsync(const std::string& accessToken, const std::string& facebookUserId,
                            const std::string& playFabAccountId);

    // The frame's step: restores a Facebook login whose user name is missing.
    void silentFacebookRelogin();

    // "John Ronald Smith" gives "John S."; counts UTF-8 characters.
    static std::string makeShortName(const std::string& name);

private:
    GameApp& app();
    void socialLoginResult(bool success, bool silent);
    void profileResult(const ProfileResponse& response, bool silent);
    void socialLoginFailed(bool silent);
    void playFabFacebookLogin(bool success, bool silent, const ProfileResponse& profile);
    void linkAfterFallback(bool success, const std::string& name, bool silent,
                           const ProfileResponse& profile);
    void finishFacebookLogin(const ProfileResponse& profile);
    void guestSession(bool success, const std::string& name, bool silent);
    // Handlers that may outlive the game hold this and do nothing once it is gone.
    std::weak_ptr<Login*> guard() const { return alive; }

    GameLua& game;
    std::shared_ptr<Login*> alive;
};

} // namespace gamelua
