#pragma once

#include "lang/Object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pf {

// Record types of the game service's answers.
namespace gamecenter {

struct AchievementProgress {
    std::string identifier;
    bool completed = false;
    double percentComplete = 0;
};

struct AchievementDescription {
    std::string identifier;
    std::string title;
    std::string groupIdentifier;
    std::string achievedDescription;
    std::string unachievedDescription;
    bool hidden = false;
    bool replayable = false;
    int32_t maximumPoints = 0;
};

struct Leaderboard {
    std::string identifier;
    std::string title;
    double localPlayerScore = 0;
};

} // namespace gamecenter

// Receives every answer of a GameCenter. Answers come in pairs: the first form for requests made
// without a context, the second with the context given to the request. Main thread only.
class GameCenterListener {
public:
    using AchievementDescriptions = std::vector<gamecenter::AchievementDescription>;
    using AchievementProgressList = std::vector<gamecenter::AchievementProgress>;
    using Leaderboards = std::vector<gamecenter::Leaderboard>;
    using Pairs = std::vector<std::pair<std::string, std::string>>;

    virtual void onAuthenticationChanged(bool signedIn) = 0;
    virtual void onViewOpened() = 0;
    virtual void onViewClosed() = 0;
    virtual void onAchievementDescriptionsReceived(bool success, const AchievementDescriptions& list) = 0;
    virtual void onAchievementDescriptionsReceived(bool success, const AchievementDescriptions& list,
                                                   void* context) = 0;
    virtual void onAchievementProgressReceived(bool success, const AchievementProgressList& list) = 0;
    virtual void onAchievementProgressReceived(bool success, const AchievementProgressList& list,
                                               void* context) = 0;
    virtual void onLeaderboardsReceived(bool success, const Leaderboards& list) = 0;
    virtual void onLeaderboardsReceived(bool success, const Leaderboards& list, void* context) = 0;
    // Two kinds of answer this service never gives.
    virtual void onPairsReceived(bool success, const Pairs& list) = 0;
    virtual void onPairsReceived(bool success, const Pairs& list, void* context) = 0;
    virtual void onOtherPairsReceived(bool success, const Pairs& list) = 0;
    virtual void onOtherPairsReceived(bool success, const Pairs& list, void* context) = 0;
    virtual void onAchievementReported(const std::string& identifier, bool success) = 0;
    virtual void onAchievementReported(const std::string& identifier, bool success, void* context) = 0;
    virtual void onScoreReported(const std::string& leaderboardIdentifier, bool success) = 0;
    virtual void onScoreReported(const std::string& leaderboardIdentifier, bool success, void* context) = 0;

protected:
    ~GameCenterListener() = default;
};

// The platform's game service: the local player, achievements, leaderboards and their screens.
// Requests return at once; every answer is posted to the default event processor's queue 0 and
// reaches the listener when the main loop runs that queue, never after this object is destroyed.
class GameCenter : public lang::Object {
public:
    using AchievementProgress = gamecenter::AchievementProgress;
    using AchievementDescription = gamecenter::AchievementDescription;
    using Leaderboard = gamecenter::Leaderboard;

    explicit GameCenter(GameCenterListener* listener);
    ~GameCenter() override;
    GameCenter(const GameCenter&) = delete;
    GameCenter& operator=(const GameCenter&) = delete;

    static bool isSupported();
    // True while a GameCenter object lives.
    static bool isCreated();

    bool isSignedIn();
    // The sign-in is the provider's; there is nothing to start here.
    bool signIn();
    // (player id, alias), both empty while no player is signed in.
    std::pair<std::string, std::string> getLocalPlayer();

    void showLeaderboards();
    void showAchievements();
    void setShowsCompletionBanner(bool shows);

    void reportAchievement(const std::string& identifier, void* context, float percentComplete);
    void reportScore(const std::string& leaderboardIdentifier, void* context, double score);
    void retrieveAchievementProgress(void* context);
    void retrieveAchievementDescriptions(void* context);
    void retrieveLeaderboards(void* context);

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace pf
