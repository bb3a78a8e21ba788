#pragma once

#include "gamerservices/GamerService.h"
#include "lang/Ptr.h"
#include "lang/event/Link.h"
#include "lua/LuaObject.h"

#include <list>
#include <string>
#include <vector>

namespace gamelua {

class GameLua;

// Game Center scores and achievements mirrored into gamelua.gameCenter, with scores and achievements
// posted once per loaded list.
class Scores {
public:
    explicit Scores(GameLua& game);
    ~Scores();

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    // The application's gamer service, which initGameCenter takes.
    void setApplicationService(const lang::Ptr<gamerservices::GamerService>& service);
    // Start-up when Game Center is supported: subscribes to the service's events, then initGameCenter.
    void setupGameCenter();
    void enableGameCenter();
    void disableGameCenter();
    void disableUnsupportedGameCenter();
    void hideLoadingInitGameCenter();

    // The script functions.
    void initGameCenter();
    void postHighscore(std::string leaderboard, float score, bool skip);
    void unlockAchievement(std::string id);
    void getLeaderboardScoresForRange(std::string leaderboard, float from, float to);
    void showLeaderboard();
    void showAchievements();
    void setGCPopupAllowed(bool allowed);

    // Answers of the gamer service and its events.
    void onLeaderboardsReceived(const std::vector<gamerservices::Leaderboard>& list, bool success);
    void onAchievementDescriptionsReceived(const std::vector<gamerservices::AchievementDescription>& list,
                                           bool success);
    void onAchievementProgressReceived(const std::vector<gamerservices::AchievementProgress>& list,
                                       bool success);
    void onHighscorePosted(const std::string& id, bool success);
    void onAchievementPosted(const std::string& id, bool success);
    void onOverlayStateChanged(gamerservices::GamerService::OverlayState state);
    void onAuthenticationStatusChanged(gamerservices::GamerService::AuthenticationStatus status);

private:
    void loadLeaderboards();
    void loadAchievements();
    void setAchievementsLoading(bool loading);
    // gamelua.gameCenter[section] when Game Center is enabled and both are tables; empty otherwise.
    lua::LuaTable enabledSection(const char* section);

    GameLua& game;
    lang::Ptr<gamerservices::GamerService> applicationService;
    lang::Ptr<gamerservices::GamerService> gameCenter;
    // Open requests; clearing them drops their answers.
    std::list<gamerservices::Link> gamerServiceLinks;
    std::vector<lang::Ptr<lang::event::Link>> gamerServiceEventLinks;
};

} // namespace gamelua
