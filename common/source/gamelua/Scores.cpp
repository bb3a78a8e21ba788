/*
 * Connects the game's scripts to a gamer service: signing in, leaderboards, achievements and the
 * overlay. setupGameCenter listens for service events and then starts the sign-in; once signed in,
 * enableGameCenter builds a fresh gameCenter table in Lua and requests the lists that fill it.
 * Those Lua tables are the shared state: their "posted" and "completed" flags decide whether a
 * score or achievement is sent, and the asynchronous replies update them. A service given to
 * setApplicationService takes effect only at the next initGameCenter.
 */
#include "gamelua/Scores.h"

#include "framework/App.h"
#include "gamelua/Binding.h"
#include "gamelua/GameCenterSessionDelegate.h"
#include "gamelua/GameLua.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"

extern "C" {
#include <lua.h>
}

namespace gamelua {

namespace {

using gamerservices::GamerService;

// The first table among the script's achievements (string keys only) with this id and a string icon.
std::string findIcon(const lua::LuaTable& achievements, const std::string& id) {
    // Walks the table through the raw Lua API. If two entries share an id, which one wins depends
    // on the order of lua_next, which Lua leaves unspecified, so ids should be unique.
    lua::LuaState& state = *achievements.getState();
    lua_State* L = state.getState();
    lua::StackGuard guard(L);
    achievements.push();
    // An absolute index, because the keys and values pushed during the walk would shift a relative
    // one.
    const int table = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        // lua_type tests the key without converting it. Reading a numeric key as a string would
        // change it in place and confuse the next lua_next.
        if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TTABLE) {
            const lua::LuaTable entry(&state, -1);
            if (entry.getType("id") == LUA_TSTRING && entry.get<std::string>("id") == id &&
                entry.getType("icon") == LUA_TSTRING)
                return entry.get<std::string>("icon");
        }
        // Only the value is popped; lua_next needs the key on top to find the following entry.
        lua_pop(L, 1);
    }
    return std::string();
}

} // namespace

Scores::Scores(GameLua& game) : game(game) {}

Scores::~Scores() {
    GameCenterSessionDelegate& delegate = GameCenterSessionDelegate::instance();
    // The delegate is a shared instance and may by now hold another game, whose registration has
    // to stay.
    if (delegate.getGame() == &game) delegate.setGameCenter(nullptr, nullptr);
}

void Scores::publish(lua::LuaObject& table) {
    setMethod(table, "initGameCenter", this, &Scores::initGameCenter);
    setMethod(table, "getLeaderboardScoresForRange", this, &Scores::getLeaderboardScoresForRange);
    setMethod(table, "showLeaderboard", this, &Scores::showLeaderboard);
    setMethod(table, "showAchievements", this, &Scores::showAchievements);
    setMethod(table, "setGCPopupAllowed", this, &Scores::setGCPopupAllowed);
    setMethod(table, "postHighscore", this, &Scores::postHighscore);
    setMethod(table, "unlockAchievement", this, &Scores::unlockAchievement);
}

void Scores::setApplicationService(const lang::Ptr<GamerService>& service) {
    applicationService = service;
}

// Both listeners are added before initGameCenter, so a status sent during sign-in is not missed.
// Each call adds two more listeners, so this should run once per object. The lambdas capture this
// and must not run after the object is gone.
void Scores::setupGameCenter() {
    auto* processor = lang::event::EventProcessor::getDefault();
    gamerServiceEventLinks.push_back(processor->doListen(
        GamerService::EVENT_OVERLAY_STATE,
        [this](GamerService::OverlayState state) { onOverlayStateChanged(state); }, true));
    gamerServiceEventLinks.push_back(processor->doListen(
        GamerService::EVENT_AUTHENTICATION_STATUS,
        [this](GamerService::AuthenticationStatus status) { onAuthenticationStatusChanged(status); }, true));
    GameCenterSessionDelegate& delegate = GameCenterSessionDelegate::instance();
    delegate.setGameCenter(&game, game.app ? game.app->getOS() : nullptr);
    delegate.registerForAuthenticationNotification();
    initGameCenter();
}

void Scores::initGameCenter() {
    // Taken over again on each call, so a script that calls initGameCenter picks up a service set
    // since the last time. With no service nothing happens.
    gameCenter = applicationService;
    if (!gameCenter) return;
    if (gameCenter->isSignedIn())
        enableGameCenter();
    else
        gameCenter->signIn();
}

// Runs on every sign-in and replaces the whole gameCenter table, so the "posted" and "completed"
// flags of the previous session are dropped.
void Scores::enableGameCenter() {
    game.set("gameCenterEnabled", true);
    const lua::LuaTable center(game.state);
    game.set("gameCenter", center);
    center.set("achievements", lua::LuaTable(game.state));
    center.set("leaderboards", lua::LuaTable(game.state));
    const auto [id, alias] =
        gameCenter ? gameCenter->getLocalPlayer() : std::pair<std::string, std::string>();
    center.set("localPlayerID", id);
    center.set("localPlayerAlias", alias);
    // Both loaders look up their section through game's gameCenter table, so the sections must be
    // in place by now. The script function called last may run before the lists have arrived; the
    // "loading" flags tell it so.
    loadLeaderboards();
    loadAchievements();
    game.callFunction("enableGameCenter");
}

void Scores::loadLeaderboards() {
    game.getTable("gameCenter").getTable("leaderboards").set("loading", true);
    if (!gameCenter) return;
    gameCenter->retrieveLeaderboardList([this](const std::vector<gamerservices::Leaderboard>& list,
                                               bool success) { onLeaderboardsReceived(list, success); },
                                        gamerServiceLinks);
}

// The loading flag spans two requests: descriptions first, then progress. It is cleared after the
// second reply, or at once if the first one fails.
void Scores::loadAchievements() {
    setAchievementsLoading(true);
    if (!gameCenter) return;
    gameCenter->retrieveAchievementDescriptions(
        [this](const std::vector<gamerservices::AchievementDescription>& list, bool success) {
            onAchievementDescriptionsReceived(list, success);
        },
        gamerServiceLinks);
}

void Scores::setAchievementsLoading(bool loading) {
    game.getTable("gameCenter").getTable("achievements").set("loading", loading);
}

void Scores::onLeaderboardsReceived(const std::vector<gamerservices::Leaderboard>& list, bool success) {
    const lua::LuaTable leaderboards = game.getTable("gameCenter").getTable("leaderboards");
    // A failed list clears the flag too, as the achievement lists do.
    leaderboards.set("loading", false);
    if (!success) return;
    // Board ids share this table with the "loading" key, which is why later lookups check that a
    // value is a table before using it.
    for (const gamerservices::Leaderboard& board : list) {
        const lua::LuaTable entry(game.state);
        entry.set("title", board.title);
        entry.set("posted", false);
        leaderboards.set(board.id, entry);
    }
    // Called after the entries exist, because postHighscore ignores a leaderboard without one.
    if (game.getType("levelOrder_allLevels") == LUA_TTABLE) game.callFunction("postTotalHighScores");
}

void Scores::onAchievementDescriptionsReceived(const std::vector<gamerservices::AchievementDescription>& list,
                                               bool success) {
    if (!success) {
        setAchievementsLoading(false);
        return;
    }
    const lua::LuaTable achievements = game.getTable("gameCenter").getTable("achievements");
    const lua::LuaTable scriptAchievements = game.getTable("achievements");
    for (const gamerservices::AchievementDescription& description : list) {
        const lua::LuaTable entry(game.state);
        entry.set("title", description.title);
        entry.set("achievedText", description.achievedDescription);
        entry.set("hidden", description.hidden);
        // A provisional value; the progress reply overwrites it for the achievements it lists.
        entry.set("completed", false);
        // The icon comes from the scripts' own achievements table, matched by id; without a match
        // the field stays unset.
        const std::string icon = findIcon(scriptAchievements, description.id);
        if (!icon.empty()) entry.set("icon", icon);
        achievements.set(description.id, entry);
    }
    if (!gameCenter) return;
    gameCenter->retrieveAchievementProgress(
        [this](const std::vector<gamerservices::AchievementProgress>& progress, bool ok) {
            onAchievementProgressReceived(progress, ok);
        },
        gamerServiceLinks);
}

void Scores::onAchievementProgressReceived(const std::vector<gamerservices::AchievementProgress>& list,
                                           bool success) {
    if (success) {
        const lua::LuaTable achievements = game.getTable("gameCenter").getTable("achievements");
        for (const gamerservices::AchievementProgress& progress : list) {
            // Progress for an id that had no description is skipped, as there is no entry to
            // update.
            if (achievements.getType(progress.id.c_str()) != LUA_TTABLE) continue;
            const lua::LuaTable entry = achievements.getTable(progress.id);
            entry.set("completed", progress.completed);
            // Goes through float, so the script sees single precision: 33.3 arrives as about
            // 33.2999992.
            entry.set("percentComplete", double(float(progress.percentComplete)));
        }
    }
    setAchievementsLoading(false);
}

// Gives a section only while Game Center is enabled, otherwise an empty LuaTable that callers
// detect with isEmpty. Tables left over after disableGameCenter are thus ignored.
lua::LuaTable Scores::enabledSection(const char* section) {
    if (!game.isTrue("gameCenterEnabled") || game.getType("gameCenter") != LUA_TTABLE) return {};
    const lua::LuaTable center = game.getTable("gameCenter");
    if (center.getType(section) != LUA_TTABLE) return {};
    return center.getTable(section);
}

void Scores::postHighscore(std::string leaderboard, float score, bool skip) {
    if (skip) return;
    const lua::LuaTable leaderboards = enabledSection("leaderboards");
    if (leaderboards.isEmpty() || leaderboards.getType(leaderboard.c_str()) != LUA_TTABLE) return;
    const lua::LuaTable entry = leaderboards.getTable(leaderboard);
    // "posted" turns true only in onHighscorePosted, after a success. A failed post can therefore
    // be repeated, while after a success further scores for this board are just logged until the
    // tables are rebuilt.
    if (entry.getType("posted") == LUA_TBOOLEAN && !entry.isTrue("posted") && gameCenter) {
        gameCenter->postScore([this](const std::string& id, bool success) { onHighscorePosted(id, success); },
                              gamerServiceLinks, leaderboard, double(score));
        return;
    }
    KESTRA_LOG("", lang::log::WARNING,
               "Not posting score %f to leaderboard %s because it has been already posted.", double(score),
               leaderboard.c_str());
}

void Scores::onHighscorePosted(const std::string& id, bool success) {
    if (!success) return;
    const lua::LuaTable leaderboards = game.getTable("gameCenter").getTable("leaderboards");
    // The entry is looked up anew, since the tables may have been replaced between the request and
    // its reply.
    if (leaderboards.getType(id.c_str()) == LUA_TTABLE) leaderboards.getTable(id).set("posted", true);
}

void Scores::unlockAchievement(std::string id) {
    const lua::LuaTable achievements = enabledSection("achievements");
    if (achievements.isEmpty() || achievements.getType(id.c_str()) != LUA_TTABLE) return;
    const lua::LuaTable entry = achievements.getTable(id);
    // An achievement already completed is not sent again. A missing or non-boolean flag also stops
    // it.
    if (entry.getType("completed") != LUA_TBOOLEAN || entry.isTrue("completed") || !gameCenter) return;
    gameCenter->postAchievement(
        [this](const std::string& posted, bool success) { onAchievementPosted(posted, success); },
        gamerServiceLinks, id);
}

void Scores::onAchievementPosted(const std::string& id, bool success) {
    if (!success) return;
    const lua::LuaTable achievements = game.getTable("gameCenter").getTable("achievements");
    // showPopUpID and the completed flag are set before the script function runs, so that it can
    // read both.
    achievements.set("showPopUpID", id);
    if (achievements.getType(id.c_str()) == LUA_TTABLE) achievements.getTable(id).set("completed", true);
    game.callFunction("showAchievementPopUp");
}

void Scores::getLeaderboardScoresForRange(std::string, float, float) {}

void Scores::showLeaderboard() {
    if (gameCenter) gameCenter->showLeaderboards();
}

void Scores::showAchievements() {
    if (gameCenter) gameCenter->showAchievements();
}

void Scores::setGCPopupAllowed(bool allowed) {
    if (gameCenter) gameCenter->setShowsCompletionBanner(allowed);
}

// The gameCenter table stays in place; clearing gameCenterEnabled is enough to make enabledSection
// refuse it.
void Scores::disableGameCenter() {
    game.set("gameCenterEnabled", false);
    game.set("localPlayerID", 0);
    game.callFunction("disableGameCenter");
}

void Scores::disableUnsupportedGameCenter() {
    game.set("gameCenterEnabled", false);
    game.set("gameCenterSupported", false);
    game.set("localPlayerID", 0);
    game.callFunction("disableGameCenter");
}

void Scores::hideLoadingInitGameCenter() {
    game.callFunction("hideLoadingInitGameCenter");
}

void Scores::onOverlayStateChanged(GamerService::OverlayState state) {
    // The event does not say which screen was closed, so both loading indicators are hidden.
    if (state != GamerService::OVERLAY_CLOSED) return;
    game.callFunction("hideLoadingLeaderboards");
    game.callFunction("hideLoadingAchievements");
}

// A player who signed out is not enabled again with empty tables: Game Center goes off instead.
void Scores::onAuthenticationStatusChanged(GamerService::AuthenticationStatus status) {
    // Every status other than SIGNED_IN switches Game Center off, not just an explicit sign-out.
    if (status == GamerService::SIGNED_IN)
        enableGameCenter();
    else
        disableGameCenter();
}

} // namespace gamelua
