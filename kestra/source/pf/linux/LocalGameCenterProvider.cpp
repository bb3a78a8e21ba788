/*
 * Stands in for the game service with three JSON files: the player and the progress in app data,
 * and the catalogue in the bundle, which is only read. File contents are not cached: requests read
 * what they need afresh, and reports load the progress, change it and write it back whole. A
 * readable player file means signed in, which reports and loadAchievementProgress require. Results
 * reach the done callback before the method returns, with an empty string for success.
 */
#include "io/AppDataFileSystem.h"
#include "io/BundleFileSystem.h"
#include "io/IOException.h"
#include "lang/Log.h"
#include "pf/linux/GameCenterProvider.h"
#include "util/JSON.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <mutex>

namespace pf::linux {

namespace {

const char* const TAG = "GameCenter";

// Guards the pointer below, not the calls made on the provider.
std::mutex sharedLock;
std::shared_ptr<GameCenterProvider> sharedProvider;

// An absent key gives an empty text, but a value of another type is an error rather than a
// default.
std::string textOf(const std::string& key, const util::JSON& entry) {
    auto found = entry.find(key);
    if (!found) return {};
    found->expectType(util::JSON::String);
    return found->getString();
}

bool flagOf(const std::string& key, const util::JSON& entry) {
    auto found = entry.find(key);
    if (!found) return false;
    found->expectType(util::JSON::Bool);
    return found->getBool();
}

double numberOf(const util::JSON& value) {
    value.expectType(util::JSON::Number);
    return value.getDouble();
}

// A missing file gives nullopt; one that cannot be read throws.
std::optional<util::JSON> readAppData(const std::string& path) {
    if (!io::AppDataFileSystem::exists(path)) return std::nullopt;
    return util::JSON::parse(
        io::InputStream::readAllAsString(*io::AppDataFileSystem::createInputStream(path)));
}

// What the player has done: {"achievements": {id: percent}, "scores": {board: best}}.
struct Progress {
    util::JSON json{util::JSON::Object};

    // Checks both sections and every number in them up front, so that get and the loops over a
    // section can read values without further type checks. One bad entry fails the whole load; an
    // absent file or section is accepted.
    static Progress load() {
        Progress progress;
        if (auto json = readAppData(LocalGameCenterProvider::PROGRESS_PATH)) {
            json->expectType(util::JSON::Object);
            for (const char* section : {"achievements", "scores"})
                if (auto found = json->find(section)) {
                    found->expectType(util::JSON::Object);
                    for (const auto& member : found->getObject())
                        numberOf(member.value);
                }
            progress.json = std::move(*json);
        }
        return progress;
    }
    // Gives nullopt for a missing section as well as for a missing id, and callers choose their
    // own default.
    std::optional<double> get(const char* section, const std::string& id) const {
        auto found = json.find(section);
        if (!found) return std::nullopt;
        auto value = found->find(id);
        if (!value) return std::nullopt;
        return value->getDouble();
    }
    void save() const {
        auto out = io::AppDataFileSystem::createOutputStream(LocalGameCenterProvider::PROGRESS_PATH, true);
        const std::string text = json.toString(true);
        // Thrown so that the report methods hand the failure to done instead of reporting success.
        if (out->write(text.data(), text.size()) != text.size())
            throw io::IOException(
                ("Short write of " + std::string(LocalGameCenterProvider::PROGRESS_PATH)).c_str());
    }
};

GameCenterCatalogue loadCatalogue() {
    // A missing catalogue is no error: the lists are just empty.
    if (!io::BundleFileSystem::exists(LocalGameCenterProvider::CATALOGUE_PATH)) return {};
    return GameCenterCatalogue::parse(io::InputStream::readAllAsString(
        *io::BundleFileSystem::createInputStream(LocalGameCenterProvider::CATALOGUE_PATH)));
}

// Runs body; an exception becomes the error text, logged once here.
template <class F> std::string attempt(const char* what, F body) {
    // Callers invoke done after this returns, not within body, so an exception from a callback is
    // not caught here and mistaken for a file error.
    try {
        body();
        return {};
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "%s: %s", what, e.what());
        return e.what();
    }
}

const char* const NOT_SIGNED_IN = "The local player is not signed in";

} // namespace

const char* const LocalGameCenterProvider::PLAYER_PATH = "kestra/gamecenter/player.json";
const char* const LocalGameCenterProvider::PROGRESS_PATH = "kestra/gamecenter/progress.json";
const char* const LocalGameCenterProvider::CATALOGUE_PATH = "kestra/gamecenter/catalogue.json";

void GameCenterProvider::setShared(std::shared_ptr<GameCenterProvider> provider) {
    // Passing null makes the next call of shared create a new local provider.
    std::lock_guard<std::mutex> hold(sharedLock);
    sharedProvider = std::move(provider);
}

std::shared_ptr<GameCenterProvider> GameCenterProvider::shared() {
    // Creation happens under the lock, so two threads cannot make two providers. The returned
    // pointer shares ownership, so a caller's provider lives on even if setShared replaces it
    // meanwhile.
    std::lock_guard<std::mutex> hold(sharedLock);
    if (!sharedProvider) sharedProvider = std::make_shared<LocalGameCenterProvider>();
    return sharedProvider;
}

GameCenterCatalogue GameCenterCatalogue::parse(const std::string& text) {
    const util::JSON json = util::JSON::parse(text);
    json.expectType(util::JSON::Object);
    GameCenterCatalogue catalogue;
    if (auto list = json.find("achievements")) {
        list->expectType(util::JSON::Array);
        for (const auto& entry : list->getArray()) {
            entry.expectType(util::JSON::Object);
            gamecenter::AchievementDescription d;
            // An entry needs only its identifier; missing texts become empty and missing flags
            // false.
            entry.at("identifier").expectType(util::JSON::String);
            d.identifier = entry.at("identifier").getString();
            d.title = textOf("title", entry);
            d.groupIdentifier = textOf("groupIdentifier", entry);
            d.achievedDescription = textOf("achievedDescription", entry);
            d.unachievedDescription = textOf("unachievedDescription", entry);
            d.hidden = flagOf("hidden", entry);
            d.replayable = flagOf("replayable", entry);
            // Clamped before the cast, since converting a double outside the range of int32_t is
            // undefined: 3000000000 becomes 2147483647.
            if (auto points = entry.find("maximumPoints"))
                d.maximumPoints =
                    static_cast<int32_t>(std::clamp(numberOf(*points), -2147483648.0, 2147483647.0));
            catalogue.achievements.push_back(std::move(d));
        }
    }
    if (auto list = json.find("leaderboards")) {
        list->expectType(util::JSON::Array);
        for (const auto& entry : list->getArray()) {
            entry.expectType(util::JSON::Object);
            entry.at("identifier").expectType(util::JSON::String);
            // The score starts at 0, and loadLeaderboards fills it in for a signed-in player.
            catalogue.leaderboards.push_back({entry.at("identifier").getString(), textOf("title", entry), 0});
        }
    }
    return catalogue;
}

// The playerId is required and the alias may be missing. Failures are logged and count as signed
// out, so callers can use the answer as a plain test before they start any file work.
std::optional<GameCenterPlayer> LocalGameCenterProvider::getPlayer() {
    try {
        auto json = readAppData(PLAYER_PATH);
        if (!json) return std::nullopt;
        json->expectType(util::JSON::Object);
        json->at("playerId").expectType(util::JSON::String);
        return GameCenterPlayer{json->at("playerId").getString(), textOf("alias", *json)};
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Unreadable player file %s, signed out: %s", PLAYER_PATH, e.what());
        return std::nullopt;
    }
}

void LocalGameCenterProvider::setPlayerChangedHandler(std::function<void()> handler) {
    m_playerChanged = std::move(handler);
}

// No player means signing out, which removes the file. The handler runs last, when getPlayer
// already sees the new file state, and it runs even if nothing changed, as when signing out twice.
// An exception from the file work goes to the caller, and the handler is then not called.
void LocalGameCenterProvider::setPlayer(const std::optional<GameCenterPlayer>& player) {
    if (player) {
        util::JSON json(util::JSON::Object);
        json["playerId"] = player->playerId;
        json["alias"] = player->alias;
        const std::string text = json.toString(true);
        io::AppDataFileSystem::createOutputStream(PLAYER_PATH, true)->write(text.data(), text.size());
    } else if (io::AppDataFileSystem::exists(PLAYER_PATH)) {
        io::AppDataFileSystem::remove(PLAYER_PATH);
    }
    if (m_playerChanged) m_playerChanged();
}

void LocalGameCenterProvider::reportAchievement(const std::string& identifier, double percentComplete, bool,
                                                Done done) {
    if (!getPlayer()) return done(NOT_SIGNED_IN);
    done(attempt("Saving achievement progress", [&] {
        Progress progress = Progress::load();
        const double percent = std::clamp(percentComplete, 0.0, 100.0);
        // Progress never goes back, as the platform keeps it.
        if (progress.get("achievements", identifier).value_or(-1) >= percent) return;
        progress.json["achievements"][identifier] = percent;
        progress.save();
    }));
}

void LocalGameCenterProvider::reportScore(const std::string& leaderboardIdentifier, int64_t value,
                                          Done done) {
    if (!getPlayer()) return done(NOT_SIGNED_IN);
    done(attempt("Saving score", [&] {
        Progress progress = Progress::load();
        auto best = progress.get("scores", leaderboardIdentifier);
        // Only a higher score is stored: with a best of 500, a report of 500 changes nothing and
        // 501 replaces it. A first score is stored even if it is zero or negative, as there is no
        // best to compare with.
        if (best && *best >= static_cast<double>(value)) return;
        progress.json["scores"][leaderboardIdentifier] = value;
        progress.save();
    }));
}

void LocalGameCenterProvider::loadAchievementProgress(Loaded<gamecenter::AchievementProgress> done) {
    if (!getPlayer()) return done(NOT_SIGNED_IN, {});
    std::vector<gamecenter::AchievementProgress> list;
    const std::string error = attempt("Reading achievement progress", [&] {
        Progress progress = Progress::load();
        // No progress yet gives an empty list without an error. An achievement counts as complete
        // from 100 percent, so 99.5 does not.
        if (auto section = progress.json.find("achievements"))
            for (const auto& member : section->getObject())
                list.push_back({member.key, member.value.getDouble() >= 100, member.value.getDouble()});
    });
    done(error, list);
}

// Needs no signed-in player, as the catalogue is the same for everyone.
void LocalGameCenterProvider::loadAchievementDescriptions(Loaded<gamecenter::AchievementDescription> done) {
    GameCenterCatalogue catalogue;
    const std::string error = attempt("Reading the catalogue", [&] { catalogue = loadCatalogue(); });
    done(error, catalogue.achievements);
}

void LocalGameCenterProvider::loadLeaderboards(Loaded<gamecenter::Leaderboard> done) {
    GameCenterCatalogue catalogue;
    std::string error = attempt("Reading the catalogue", [&] { catalogue = loadCatalogue(); });
    // When signed out, the boards are still delivered, with their scores at 0. A catalogue error
    // skips this step, so that error is the one passed on; if reading the scores fails, done gets
    // the error together with the boards.
    if (error.empty() && getPlayer())
        error = attempt("Reading scores", [&] {
            Progress progress = Progress::load();
            for (auto& board : catalogue.leaderboards)
                board.localPlayerScore = progress.get("scores", board.identifier).value_or(0);
        });
    done(error, catalogue.leaderboards);
}

std::vector<std::string>
LocalGameCenterProvider::leaderboardScreenLines(const std::optional<std::string>& board) {
    std::vector<std::string> lines;
    // The error text is not used here: after a failure the lines gathered so far are returned,
    // which may be the title alone or nothing.
    attempt("Listing scores", [&] {
        GameCenterCatalogue catalogue = loadCatalogue();
        // Without a board the test accepts the first entry, so the catalogue's first leaderboard
        // is shown. An unknown identifier matches nothing.
        auto shown = std::find_if(catalogue.leaderboards.begin(), catalogue.leaderboards.end(),
                                  [&](const auto& b) { return !board || b.identifier == *board; });
        if (shown == catalogue.leaderboards.end()) {
            lines.push_back("No leaderboard");
            return;
        }
        lines.push_back(shown->title.empty() ? shown->identifier : shown->title);
        auto player = getPlayer();
        // A signed-out player has no best, so a value in best also proves that player is set,
        // which the score line below relies on.
        auto best = player ? Progress::load().get("scores", shown->identifier) : std::nullopt;
        if (best) {
            // The longest value, -9223372036854775808, takes 20 characters and a terminator.
            char score[32];
            std::snprintf(score, sizeof score, "%" PRId64, static_cast<int64_t>(*best));
            lines.push_back((player->alias.empty() ? player->playerId : player->alias) + ": " + score);
        } else {
            lines.push_back("No scores");
        }
    });
    return lines;
}

std::vector<std::string> LocalGameCenterProvider::achievementScreenLines() {
    std::vector<std::string> lines;
    attempt("Listing achievements", [&] {
        GameCenterCatalogue catalogue = loadCatalogue();
        // When signed out, empty progress is used: visible achievements show 0% and hidden ones
        // are left out.
        Progress progress = getPlayer() ? Progress::load() : Progress{};
        for (const auto& a : catalogue.achievements) {
            // A hidden achievement appears once it has an entry in the progress, even one of 0
            // percent.
            if (a.hidden && !progress.get("achievements", a.identifier)) continue;
            char percent[16];
            // Rounded to a whole number for display: 66.7 shows as 67%.
            std::snprintf(percent, sizeof percent, "%.0f%%",
                          progress.get("achievements", a.identifier).value_or(0));
            lines.push_back((a.title.empty() ? a.identifier : a.title) + ": " + percent);
        }
    });
    // Also reached when the catalogue is missing or could not be read, so the screen has at least
    // one line.
    if (lines.empty()) lines.push_back("No achievements");
    return lines;
}

} // namespace pf::linux
