/*
 * Turns each input into one of four files in a freshly emptied folder, then calls the code that
 * reads it. The configuration goes through a GamerService, the other three through a
 * LocalGameCenterProvider made anew for each input. The two storage roots are set once, on the
 * first non-empty input. For the catalogue and progress files, counters in the callbacks check
 * that each request has answered by the time the calls return.
 */
#include "FuzzSupport.h"
#include "gamerservices/Configuration.h"
#include "gamerservices/GamerService.h"
#include "io/Roots.h"
#include "lang/event/EventProcessor.h"
#include "pf/linux/GameCenterProvider.h"
#include "util/JSON.h"

#include <stdexcept>

namespace {

using pf::linux::LocalGameCenterProvider;

// The first byte picks the file the rest becomes: the gamer-services configuration, the catalogue,
// the player or the progress file. Each is read as the running game reads it: a configuration may
// throw only its JSON errors, the others never throw.
void readConfiguration() {
    // Must come before the service is built, so that a configuration kept from an earlier input
    // does not stand in for the file just written.
    gamerservices::Configuration::forget();
    try {
        gamerservices::GamerService service(nullptr, "en-US", "kestra/gamerservices", {}, false);
        std::list<gamerservices::Link> links;
        service.retrieveLeaderboardList([](const auto&, bool) {}, links);
        // A range_error is an accepted outcome of posting. Catching it here, apart from the JSON
        // errors, lets the event update below still run.
        try {
            service.postAchievement([](const std::string&, bool) {}, links, "a");
        } catch (const std::range_error&) {
        }
        // Runs before service and links go out of scope, so callbacks queued on the default
        // processor can run while both still exist.
        lang::event::EventProcessor::updateDefault(0);
    } catch (const util::JSON::JSONException&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::string root = [] {
        io::setAppDataRoot(fuzz::scratchFolder() + "appdata/");
        io::setBundleRoot(fuzz::scratchFolder() + "bundle/");
        return fuzz::scratchFolder();
    }();
    // Without this, the player and progress files written by the default case would still be there
    // for the next input.
    fuzz::emptyFolder(root);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    // Built before its file is written, so it is the calls in the switch that meet the new
    // contents.
    LocalGameCenterProvider provider;
    // The remainder picks the case, so a first byte of 7 gives 3 and lands in default, the
    // progress file.
    switch (data[0] % 4) {
    case 0:
        fuzz::writeFile(root + "bundle/" + gamerservices::Configuration::PATH, bytes);
        readConfiguration();
        break;
    case 1: {
        fuzz::writeFile(root + "bundle/" + LocalGameCenterProvider::CATALOGUE_PATH, bytes);
        // The callbacks hold a reference to this local, so they have to run before the case ends;
        // the check relies on that too.
        int answers = 0;
        provider.loadLeaderboards([&](const std::string&, const auto&) { ++answers; });
        provider.loadAchievementDescriptions([&](const std::string&, const auto&) { ++answers; });
        provider.achievementScreenLines();
        provider.leaderboardScreenLines(std::nullopt);
        fuzz::check(answers == 2, "every catalogue request answers");
        break;
    }
    case 2:
        fuzz::writeFile(root + "appdata/" + LocalGameCenterProvider::PLAYER_PATH, bytes);
        provider.getPlayer();
        break;
    default: {
        // A fixed player goes with the progress file, so the progress text is the only part that
        // varies.
        fuzz::writeFile(root + "appdata/" + LocalGameCenterProvider::PLAYER_PATH, R"({"playerId": "p"})");
        fuzz::writeFile(root + "appdata/" + LocalGameCenterProvider::PROGRESS_PATH, bytes);
        int answers = 0;
        provider.loadAchievementProgress([&](const std::string&, const auto&) { ++answers; });
        provider.reportScore("b", 7, [&](const std::string&) { ++answers; });
        provider.reportAchievement("a", 50, false, [&](const std::string&) { ++answers; });
        provider.leaderboardScreenLines(std::nullopt);
        fuzz::check(answers == 3, "every progress request answers");
        break;
    }
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    // kind is the raw byte value, not a digit. Building a one-character string from it keeps the
    // zero byte of kind 0, which a plain C string would drop. The values must follow the order of
    // the switch above.
    auto seed = [&](const char* name, char kind, std::string_view text) {
        seeds.add(name, std::string(1, kind) + std::string(text));
    };
    seed(
        "config", 0,
        R"({"achievements": {"a": {"platformid": "p", "disabled": false}}, "leaderboards": {"b": {"platformid": "q"}}})");
    seed("catalogue", 1,
         R"({"achievements": [{"identifier": "a", "title": "A", "hidden": true, "maximumPoints": 10}],)"
         R"( "leaderboards": [{"identifier": "b", "title": "B"}]})");
    seed("player", 2, R"({"playerId": "p", "alias": "Ann"})");
    seed("progress", 3, R"({"achievements": {"a": 40}, "scores": {"b": 12}})");
    for (const char* word :
         {"\"achievements\"", "\"leaderboards\"", "\"platformid\"", "\"disabled\"", "\"identifier\"",
          "\"scores\"", "\"playerId\"", "\"alias\"", "\"maximumPoints\""})
        seeds.word(word);
}
