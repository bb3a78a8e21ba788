#pragma once

#include "pf/GameCenter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf::linux {

struct GameCenterPlayer {
    std::string playerId;
    std::string alias;
};

// Where the game service's data comes from. Completions may run on any thread, inside or after the
// call; an empty error text means success.
class GameCenterProvider {
public:
    using Done = std::function<void(const std::string& error)>;
    template <class T>
    using Loaded = std::function<void(const std::string& error, const std::vector<T>& list)>;

    virtual ~GameCenterProvider() = default;

    virtual std::optional<GameCenterPlayer> getPlayer() = 0;
    // One handler at a time, as the platform keeps it: a later one replaces the earlier. It is called
    // whenever the player changes.
    virtual void setPlayerChangedHandler(std::function<void()> handler) = 0;

    virtual void reportAchievement(const std::string& identifier, double percentComplete, bool showsBanner,
                                   Done done) = 0;
    virtual void reportScore(const std::string& leaderboardIdentifier, int64_t value, Done done) = 0;
    virtual void loadAchievementProgress(Loaded<gamecenter::AchievementProgress> done) = 0;
    virtual void loadAchievementDescriptions(Loaded<gamecenter::AchievementDescription> done) = 0;
    virtual void loadLeaderboards(Loaded<gamecenter::Leaderboard> done) = 0;

    // The lines a screen lists: the stored scores of a board (the first board when none is given),
    // or every achievement with its progress.
    virtual std::vector<std::string> leaderboardScreenLines(const std::optional<std::string>& board) = 0;
    virtual std::vector<std::string> achievementScreenLines() = 0;

    // The provider every GameCenter made from now on uses; null restores the local one.
    static void setShared(std::shared_ptr<GameCenterProvider> provider);
    static std::shared_ptr<GameCenterProvider> shared();
};

// The provider over local files:
// - the player, "kestra/gamecenter/player.json" in app data: {"playerId": ..., "alias": ...};
//   no file means signed out;
// - progress and best scores, "kestra/gamecenter/progress.json" in app data, saved safely;
// - the catalogue of achievements and leaderboards, "kestra/gamecenter/catalogue.json" in the bundle:
//   {"achievements": [{"identifier", "title", "groupIdentifier", "achievedDescription",
//   "unachievedDescription", "hidden", "replayable", "maximumPoints"}], "leaderboards":
//   [{"identifier", "title"}]}; only "identifier" is required.
// A file that cannot be read is logged at ERROR; the request it serves answers an error.
class LocalGameCenterProvider : public GameCenterProvider {
public:
    static const char* const PLAYER_PATH;
    static const char* const PROGRESS_PATH;
    static const char* const CATALOGUE_PATH;

    std::optional<GameCenterPlayer> getPlayer() override;
    void setPlayerChangedHandler(std::function<void()> handler) override;
    void reportAchievement(const std::string& identifier, double percentComplete, bool showsBanner,
                           Done done) override;
    void reportScore(const std::string& leaderboardIdentifier, int64_t value, Done done) override;
    void loadAchievementProgress(Loaded<gamecenter::AchievementProgress> done) override;
    void loadAchievementDescriptions(Loaded<gamecenter::AchievementDescription> done) override;
    void loadLeaderboards(Loaded<gamecenter::Leaderboard> done) override;
    std::vector<std::string> leaderboardScreenLines(const std::optional<std::string>& board) override;
    std::vector<std::string> achievementScreenLines() override;

    // Signs a player in (writing the player file) or out (removing it) and tells the handler.
    void setPlayer(const std::optional<GameCenterPlayer>& player);

private:
    std::function<void()> m_playerChanged;
};

// What the catalogue file holds; throws util::JSON errors when it is malformed.
struct GameCenterCatalogue {
    std::vector<gamecenter::AchievementDescription> achievements;
    std::vector<gamecenter::Leaderboard> leaderboards;

    static GameCenterCatalogue parse(const std::string& text);
};

// The game service's screens. On a desktop window a message box lists the screen's lines; it is run
// from the default event processor's queue, so the shell shows it between two ticks. Without a window
// the screen stays open until closeOpen, the entry tests close it with.
struct GameCenterScreen {
    // 0 leaderboards, 1 achievements.
    int viewState = 0;
    std::optional<std::string> leaderboard;
    int timeScope = 2;
    std::vector<std::string> lines;
};

class GameCenterScreens {
public:
    using Closed = std::function<void(const std::optional<std::string>& leaderboard, int timeScope)>;

    // False when a screen is open already; the new one is then not shown.
    static bool present(const GameCenterScreen& screen, Closed closed);
    static bool isOpen();
    // The open screen without a window, or null.
    static const GameCenterScreen* getOpen();
    // Closes that screen as the player left it, on a board and time scope.
    static bool closeOpen(const std::optional<std::string>& leaderboard, int timeScope);

    // The board and time scope the next screen opens with: none and 2 until a screen was closed.
    static std::optional<std::string> rememberedLeaderboard();
    static int rememberedTimeScope();
    static void remember(const std::optional<std::string>& leaderboard, int timeScope);
};

} // namespace pf::linux
