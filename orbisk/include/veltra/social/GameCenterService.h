#pragma once

#include "veltra/social/BaseSocialService.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nbx::ui {
class ViewController;
}

namespace nbx {

// What the Game Center service needs of the platform's game network: the local player, its
// authentication and its friends. No client of that network exists here, so the product installs none.
class GameCenterAdapter {
public:
    struct Player {
        std::string playerId;
        std::string displayName;
        std::string alias;
    };
    // Called with a screen to show, or with none once the authentication ended.
    using AuthenticationHandler = std::function<void(const std::shared_ptr<ui::ViewController>& screen)>;
    // None when loading failed.
    using FriendIdsCompletion = std::function<void(const std::optional<std::vector<std::string>>& ids)>;
    using PlayersCompletion = std::function<void(const std::optional<std::vector<Player>>& players)>;

    virtual ~GameCenterAdapter() = default;
    virtual bool isAuthenticated() = 0;
    virtual std::string playerId() = 0;
    virtual std::string alias() = 0;
    virtual void setAuthenticationHandler(const AuthenticationHandler& handler) = 0;
    virtual void loadFriendIds(const FriendIdsCompletion& completion) = 0;
    virtual void loadPlayers(const std::vector<std::string>& ids, const PlayersCompletion& completion) = 0;
};

// The platform game network's service, "Platform": login, the local player's profile and friends.
// It posts nothing and takes no URLs.
class GameCenterService : public BaseSocialService {
public:
    // Available while the engine's game service exists and an adapter is installed.
    static bool isAvailable();
    static void setAdapter(std::shared_ptr<GameCenterAdapter> adapter);

    GameCenterService();

    bool onOpenUrl(const SocialUrl& url, Social::AppLinkData* appLinkData,
                   const std::string& sourceApplication) override;
    void onActivate(bool) override {}
    bool isLoggedIn() override;
    void loginWithParams(const std::map<std::string, std::string>& params, const LoginCompletion& completion) override;
    void logout() override {}
    bool isAccountAvailable() override { return true; }
    void startRequest(const std::shared_ptr<const SocialServiceRequest>& request,
                      const RequestCompletion& completion) override;
    std::string serviceName() const override { return "Platform"; }
    std::string displayName() const override { return "Game Center"; }

private:
    void friends(const SocialGetFriendsRequest& request, const RequestCompletion& completion);

    std::shared_ptr<GameCenterAdapter> m_adapter;
};

} // namespace nbx
