/*
 * Applies parsed JSON to a CloudManifest and resolves its packs to archive names, then reads the
 * same JSON as a VersionNotice. The graphics profile and the theme names stay fixed, so the
 * outcome depends on the input alone. Only the parse is guarded: once the text is JSON, an
 * exception from the manifest or the notice ends the run.
 */
#include "FuzzSupport.h"
#include "cloud/Assets/CloudManifest.h"
#include "cloud/Assets/InstallRecord.h"
#include "util/JSON.h"

// A cloud manifest of any text: its packs to their archives under a fixed profile, and the same text as a
// version notice. Never a throw, a hang or a deep recursion; only file names as archives, sets kept.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    util::JSON root;
    try {
        root = util::JSON::parse(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    } catch (const std::exception&) {
        return 0;
    }
    CloudAssets::CloudManifest manifest;
    manifest.apply(root);
    const auto profile = [] { return std::string("1024x768"); };
    const std::set<std::string> themes{"themeA", "themeA.lua"};
    for (const auto& [pack, definition] : manifest.getPacks()) {
        // The result is dereferenced at once, so the loop counts on an answer for whatever pack
        // getPacks lists, even one whose dependencies are undefined or circular.
        const auto archives = manifest.getPackAssets(pack, profile, themes);
        for (const auto& name : *archives)
            fuzz::check(CloudAssets::isSegmentName(name), "archives are file names", "a file name", name);
        // Asking again with the same profile and themes must give an equal result.
        fuzz::check(manifest.getPackAssets(pack, profile, themes) == archives, "a pack's set is kept", pack);
    }
    const auto& dates = manifest.getUnlockDates();
    // Starting at 1 leaves lists of none or one date with nothing to compare. The strict
    // comparison rejects duplicates as well as wrong order.
    for (size_t i = 1; i < dates.size(); ++i)
        fuzz::check(dates[i - 1] < dates[i], "unlock dates sorted and distinct", dates[i - 1], dates[i]);
    // The verdict is dropped; reading a document that is no notice just has to come to an end.
    CloudAssets::VersionNotice::read(root).verdict("6.6.0");
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    // The two packs depend on each other, so resolving either one walks into a cycle, and themeA
    // is named as a dependency without being defined. The unlock dates are listed with the later
    // one first.
    seeds.add("manifest", std::string(R"({"meta": {"svnRevision": "1", "svnUrl": "u"}, "cloudConstants": {"a": "b"},)"
                                      R"("levelUnlockDates": {"2016_06_01": 0, "2016_05_23": 0}, "packs": {)"
                                      R"("episodeVetchmoorA": {"subType": "episode", "autoDownload": true,)"
                                      R"("include": {"gameData": []}, "packedGraphicsProfiles": ["1024x768", "common_cloud"],)"
                                      R"("packedAudioProfiles": ["16000hz-16bit-mono-mp3"], "depedencies": {"packs": ["themeA", "b"]}},)"
                                      R"("b": {"subType": "other", "autoDownloadDate": {"day": 1, "month": 2, "year": 2016},)"
                                      R"("include": {"textResourceFiles": []}, "depedencies": {"packs": ["episodeVetchmoorA"]}}}})"));
    seeds.add("notice", std::string(R"({"requiredVersion": "6.7.0", "newestVersion": "10.0.0"})"));
    for (const char* word : {"packs", "subType", "episode", "include", "gameData", "packedGraphicsProfiles",
                             "packedAudioProfiles", "depedencies", "autoDownloadDate", "levelUnlockDates",
                             "cloudConstants", "requiredVersion", "newestVersion", "16000hz-16bit-mono-mp3",
                             "common_cloud", "1024x768_cloud", "episodeVetchmoor", "theme"})
        seeds.word(word);
}
