#pragma once

#include "pf/linux/GameCenterProvider.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestra_test {

// A game-service provider that tests drive: it records reports, answers with the lists it is given,
// fails with error when that is set, holds its answers while deferred (release runs them, on any
// thread), and changes the player on demand.
class FakeGameCenterProvider : public pf::linux::GameCenterProvider {
public:
    struct Report {
        std::string identifier;
        double value;
        bool showsBanner;
    };

    std::optional<pf::linux::GameCenterPlayer> getPlayer() override { return player; }
    void setPlayerChangedHandler(std::function<void()> handler) override { m_handler = std::move(handler); }

    void reportAchievement(const std::string& identifier, double percent, bool showsBanner,
                           Done done) override {
        achievements.push_back({identifier, percent, showsBanner});
        answer([this, done] { done(error); });
    }
    void reportScore(const std::string& board, int64_t value, Done done) override {
        scores.push_back({board, static_cast<double>(value), false});
        answer([this, done] { done(error); });
    }
    void loadAchievementProgress(Loaded<pf::gamecenter::AchievementProgress> done) override {
        answer([this, done] { done(error, progress); });
    }
    void loadAchievementDescriptions(Loaded<pf::gamecenter::AchievementDescription> done) override {
        answer([this, done] { done(error, descriptions); });
    }
    void loadLeaderboards(Loaded<pf::gamecenter::Leaderboard> done) override {
        answer([this, done] { done(error, leaderboards); });
    }
    std::vector<std::string> leaderboardScreenLines(const std::optional<std::string>& board) override {
        return {"board " + board.value_or("(default)")};
    }
    std::vector<std::string> achievementScreenLines() override { return {"achievements"}; }

    void changePlayer(const std::optional<pf::linux::GameCenterPlayer>& next) {
        player = next;
        if (m_handler) m_handler();
    }
    // Runs the held answers; the provider may be gone by then only when they were copied out first.
    std::vector<std::function<void()>> takeHeld() { return std::exchange(held, {}); }
    void release() {
        for (auto& f : takeHeld())
            f();
    }

    std::optional<pf::linux::GameCenterPlayer> player;
    std::string error;
    bool deferred = false;
    std::vector<std::function<void()>> held;
    std::vector<Report> achievements, scores;
    std::vector<pf::gamecenter::AchievementProgress> progress;
    std::vector<pf::gamecenter::AchievementDescription> descriptions;
    std::vector<pf::gamecenter::Leaderboard> leaderboards;

private:
    void answer(std::function<void()> f) {
        if (deferred)
            held.push_back(std::move(f));
        else
            f();
    }

    std::function<void()> m_handler;
};

// Makes a fake the shared provider for the life of the object; the local one comes back after.
struct ScopedFakeProvider {
    ScopedFakeProvider() : fake(std::make_shared<FakeGameCenterProvider>()) {
        pf::linux::GameCenterProvider::setShared(fake);
        pf::linux::GameCenterScreens::closeOpen(std::nullopt, 2);
        pf::linux::GameCenterScreens::remember(std::nullopt, 2);
    }
    ~ScopedFakeProvider() {
        pf::linux::GameCenterScreens::closeOpen(std::nullopt, 2);
        pf::linux::GameCenterProvider::setShared(nullptr);
    }
    std::shared_ptr<FakeGameCenterProvider> fake;
};

} // namespace kestra_test
