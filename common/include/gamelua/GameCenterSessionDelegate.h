#pragma once

#include "lang/Ptr.h"
#include "lang/event/Link.h"

#include <string>
#include <vector>

namespace framework {
class OSInterface;
}
namespace pf {
class AlertBox;
}

namespace gamelua {

class GameLua;

// An error of the game service or of the system, as the delegate is told of it.
struct GameCenterError {
    // GAME_CENTER_DOMAIN for the game service's own errors.
    std::string domain;
    int code = 0;
    std::string localizedDescription;
    // Whether the description came with the error rather than from the system's defaults.
    bool describedByError = false;
};

// The one presenter of the game service's views for the program: follows the player's authentication,
// resumes the frame updates when a view is dismissed, and shows the service's errors as alerts.
class GameCenterSessionDelegate {
public:
    static const char* const GAME_CENTER_DOMAIN;
    enum ErrorCode { CANCELLED = 2, AUTHENTICATION_IN_PROGRESS = 7, NOT_SUPPORTED = 16 };

    static GameCenterSessionDelegate& instance();

    // Null game detaches the delegate.
    void setGameCenter(GameLua* game, framework::OSInterface* os);
    GameLua* getGame() const { return game; }
    // The view's orientation follows the window here.
    void setOrientationType(int) {}
    void registerForAuthenticationNotification();
    void removeAuthenticationNotification();

    void authenticationChanged(bool signedIn);
    void viewDidFinish();
    void showAlert(const GameCenterError& error, bool show);

private:
    void alert(const std::string& title);

    GameLua* game = nullptr;
    framework::OSInterface* os = nullptr;
    std::vector<lang::Ptr<lang::event::Link>> links;
    lang::Ptr<pf::AlertBox> alertBox;
};

} // namespace gamelua
