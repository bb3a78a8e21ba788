/*
 * Applies manifests written as JSON text to a CloudManifest and checks what it takes over, what it
 * keeps from before and which archives it names for a pack. Faulty input is expected to leave a
 * warning in the log and not to throw, so the tests compare the recorded messages as closely as
 * the results. Archives are worked out from a pack's content, the device's graphics profile, its
 * dependencies and the themes passed in. The last test is separate from the manifest and compares
 * version notices with a game version.
 */
#include "cloud/Assets/CloudManifest.h"

#include "CoreTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CloudAssets::CloudManifest;
using CloudAssets::VersionNotice;
using Names = std::vector<std::string>;

class CloudManifestTest : public ::testing::Test {
public:
    void apply(const std::string& text) { manifest.apply(util::JSON::parse(text)); }
    // Copies the archive set into a vector, so the expected lists must be in sorted order. The
    // graphics profile is requested through a callback; counting its calls lets a test see whether
    // a result was worked out again or taken from an earlier one.
    Names archives(const std::string& pack, const std::set<std::string>& themes = {}) {
        const auto names = manifest.getPackAssets(pack, [this] {
            ++profileAsked;
            return std::string("1024x768");
        }, themes);
        return Names(names->begin(), names->end());
    }
    Names errors() { return log.warnings(); }

    nbx::test::LogRecorder log;
    CloudManifest manifest;
    int profileAsked = 0;
};

TEST_F(CloudManifestTest, ConstantsDatesAndMetaKeepWhatTheManifestLeavesOut) {
    // The unlock dates are given out of order and with values of different types. They must come
    // back sorted, and the key alone decides whether a date is known.
    apply(R"({"meta": {"svnRevision": "r7", "svnUrl": "svn://data"},
              "cloudConstants": {"name": "value", "count": 3},
              "levelUnlockDates": {"2016_06_01": 1, "2016_05_23": true}})");
    EXPECT_EQ(manifest.getSvnRevision(), "r7");
    EXPECT_EQ(manifest.getCloudConstant("name"), "value");
    // The constant is there, but as a number; a value that is no string reads like a missing one.
    EXPECT_EQ(manifest.getCloudConstant("count"), "");
    EXPECT_EQ(manifest.getUnlockDates(), (Names{"2016_05_23", "2016_06_01"}));
    EXPECT_TRUE(manifest.isUnlockDate("2016_05_23"));
    EXPECT_FALSE(manifest.isUnlockDate("2016_05_24"));
    // The answer is the first date strictly after the key, but not for a key before the first
    // date: 2016_05_30 leads to 2016_06_01, while 2016_01_01 gives an empty string, as does a key
    // on or after the last date.
    for (const auto& [key, next] : std::vector<std::pair<const char*, const char*>>{{"2016_05_23", "2016_06_01"},
                                                                                  {"2016_05_30", "2016_06_01"},
                                                                                  {"2016_06_01", ""},
                                                                                  {"2016_07_01", ""},
                                                                                  {"2016_01_01", ""}})
        EXPECT_EQ(manifest.nextUnlockDate(key), next) << key;

    // Absent keys, keys of another type and a meta without both Strings keep the earlier values.
    apply(R"({"cloudConstants": [], "levelUnlockDates": "none", "meta": {"svnRevision": "r8"}, "packs": 3})");
    // The new meta has a revision r8 but no URL. Taking half of it would pair r8 with the URL of
    // r7, so both old values stay and a warning says so.
    EXPECT_EQ(manifest.getSvnRevision(), "r7");
    EXPECT_EQ(manifest.getSvnUrl(), "svn://data");
    EXPECT_EQ(manifest.getCloudConstant("name"), "value");
    EXPECT_TRUE(manifest.hasUnlockDates());
    EXPECT_EQ(errors(), Names{"Cloud manifest meta without svnRevision and svnUrl: kept r7"});
    EXPECT_TRUE(manifest.getPacks().empty());
    // An empty object is of the right type and does replace the dates, unlike the string "none"
    // above, which left them alone.
    apply(R"({"levelUnlockDates": {}})");
    EXPECT_FALSE(manifest.hasUnlockDates());
    EXPECT_EQ(manifest.nextUnlockDate("2016_01_01"), "");
}

// Checks the archive names for a device profile of 1024x768. Pack p yields its data archive, the
// sheets for 1024x768, their _cloud variant and common_cloud, but not 480x320; of the two audio
// formats, 44100hz is left out. A data archive needs an include entry, so themeStone has none. A
// theme is excluded by its script name with extension: themeStone.lua removes themeStone, while
// the bare themeWood removes nothing.
TEST_F(CloudManifestTest, ArchivesFollowTheProfileDependenciesAndThemes) {
    apply(R"({"packs": {
        "p": {"subType": "other", "include": {"gameData": []},
              "packedGraphicsProfiles": ["480x320", "1024x768", "1024x768_cloud", "common_cloud"],
              "packedAudioProfiles": ["16000hz-16bit-mono-mp3", "44100hz"]},
        "themeWood": {"subType": "theme", "include": {"textResourceFiles": ["t"]},
                      "packedAudioProfiles": ["16000hz-16bit-mono-mp3"]},
        "themeStone": {"subType": "theme", "packedGraphicsProfiles": ["1024x768"]},
        "episodeVetchmoorOne": {"subType": "episode", "packedGraphicsProfiles": ["1024x768"],
                                "depedencies": {"packs": ["themeWood", "missing", "p"]}},
        "other": {"subType": "other", "depedencies": {"packs": ["themeWood", "themeStone"]}}}})");
    EXPECT_EQ(archives("p"), (Names{"p.7z", "p_audio_16000hz-16bit-mono-mp3.7z", "p_sheets_1024x768.7z",
                                    "p_sheets_1024x768_cloud.7z", "p_sheets_common_cloud.7z"}));
    // An episode takes its dependencies' data and sheets, not their audio; an unknown one is skipped.
    EXPECT_EQ(archives("episodeVetchmoorOne"),
              (Names{"episodeVetchmoorOne_sheets_1024x768.7z", "p.7z", "p_sheets_1024x768.7z",
                     "p_sheets_1024x768_cloud.7z", "p_sheets_common_cloud.7z", "themeWood.7z"}));
    // A theme the game has a script for (as the scan names it) is left out; one it has none for joins
    // with its archives.
    EXPECT_EQ(archives("other", {"themeStone.lua", "themeWood"}),
              (Names{"themeWood.7z", "themeWood_audio_16000hz-16bit-mono-mp3.7z"}));
    // An unknown pack gives an empty set and no warning; the result can be dereferenced all the
    // same.
    EXPECT_EQ(archives("undefined"), Names{});
    // Kept: the profile is not asked again.
    const int asked = profileAsked;
    EXPECT_EQ(archives("p").size(), 5u);
    EXPECT_EQ(profileAsked, asked);
    EXPECT_EQ(errors(), Names{});
}

TEST_F(CloudManifestTest, PacksOfWrongTypesAreLeftOutAndTheOthersLoad) {
    // What a pack must have: a string subType, profile lists that are arrays of strings, string
    // dependencies and, if an autoDownloadDate object is given, a numeric day, month and year. One
    // breach drops the whole pack.
    const char* bad[] = {
        R"({})",
        R"({"subType": 1})",
        R"([1])",
        R"({"subType": "other", "packedGraphicsProfiles": "1024x768"})",
        R"({"subType": "other", "packedAudioProfiles": [1]})",
        R"({"subType": "other", "depedencies": {"packs": [null]}})",
        R"({"subType": "other", "autoDownloadDate": {"day": 1, "month": 1}})",
        R"({"subType": "other", "autoDownloadDate": {"day": "1", "month": 1, "year": 2016}})",
    };
    for (const char* definition : bad) {
        // Cleared in each round, so that exactly one message can be expected per definition.
        log.clear();
        apply(std::string(R"({"packs": {"good": {"subType": "other", "include": {"gameData": []}}, "bad": )")
                  .append(definition)
                  .append("}}"));
        EXPECT_EQ(manifest.getPacks().size(), 1u) << definition;
        EXPECT_TRUE(manifest.findPack("good")) << definition;
        // An assertion that stops the test, since the next line reads the first element.
        ASSERT_EQ(errors().size(), 1u) << definition;
        // Searching backwards from position 0 finds the text at the very start or not at all,
        // which makes this a prefix test.
        EXPECT_EQ(errors()[0].rfind("Pack bad left out: ", 0), 0u) << errors()[0];
    }
    // Flags and lists of other types inside optional Objects count as absent.
    apply(R"({"packs": {"p": {"subType": "x", "autoInstall": 1, "autoDownload": "yes", "include": [],
              "depedencies": {"packs": {}}, "autoDownloadDate": 3}}})");
    const auto* p = manifest.findPack("p");
    ASSERT_TRUE(p);
    // An autoDownloadDate of 3 is no object and counts as absent, whereas an object with a missing
    // year cost the pack its place above. An include that is an array likewise means no data
    // archive.
    EXPECT_FALSE(p->autoInstall || p->autoDownload || p->hasAutoDownloadDate || p->hasData);
    EXPECT_TRUE(p->dependencies.empty());
}

TEST_F(CloudManifestTest, CyclesAndDeepChainsGiveNoArchivesWithAnError) {
    // One pack depends on itself, three form a ring from a to b to c and back, and user stands
    // outside the ring but depends on b.
    apply(R"({"packs": {"self": {"subType": "other", "include": {"gameData": []}, "depedencies": {"packs": ["self"]}},
              "a": {"subType": "other", "include": {"gameData": []}, "depedencies": {"packs": ["b"]}},
              "b": {"subType": "other", "include": {"gameData": []}, "depedencies": {"packs": ["c"]}},
              "c": {"subType": "other", "include": {"gameData": []}, "depedencies": {"packs": ["a"]}},
              "user": {"subType": "other", "include": {"gameData": []}, "depedencies": {"packs": ["b"]}}}})");
    EXPECT_EQ(archives("self"), Names{});
    EXPECT_EQ(archives("a"), Names{});
    EXPECT_EQ(archives("user"), Names{});
    EXPECT_EQ(archives("c"), Names{});
    // The ring is reported once, at c, where following the dependencies from a leads back to a.
    // Asking for user and c afterwards gives empty sets without new messages, so the outcome is
    // remembered for the packs involved.
    EXPECT_EQ(errors(), (Names{"Dependency cycle in pack self", "Dependency cycle in pack c"}));

    // A chain 1,000 deep: the packs more than the limit above its end have no archives; the others do.
    std::string chain = R"({"packs": {)";
    for (int i = 0; i < 1000; ++i) {
        // Leaves the pack's object open so that a dependency can be added; the last step of the
        // loop closes it. p999 gets no dependency and ends the chain.
        chain.append("\"p").append(std::to_string(i)).append(R"(": {"subType": "other", "include": {"gameData": []})");
        if (i < 999) chain.append(R"(, "depedencies": {"packs": ["p)").append(std::to_string(i + 1)).append("\"]}");
        chain.append(i < 999 ? "}," : "}");
    }
    chain.append("}}");
    log.clear();
    apply(chain);
    EXPECT_EQ(archives("p0"), Names{});
    EXPECT_EQ(errors(), Names{"Dependencies of pack p0 nest deeper than 64"});
    // Asked after p0 has failed on the same chain: a failure from too far above must not spoil the
    // packs near the end, which still get their ten archives.
    EXPECT_EQ(archives("p990"), (Names{"p990.7z", "p991.7z", "p992.7z", "p993.7z", "p994.7z", "p995.7z",
                                       "p996.7z", "p997.7z", "p998.7z", "p999.7z"}));
    // With the limit of 64 named in the message, p936 heads the 64 packs up to p999 and gets 64
    // archives. p935 would make it 65 and gets none.
    EXPECT_EQ(archives(std::string("p").append(std::to_string(1000 - CloudManifest::MAX_DEPENDENCY_DEPTH))).size(),
              size_t(CloudManifest::MAX_DEPENDENCY_DEPTH));
    EXPECT_EQ(archives(std::string("p").append(std::to_string(999 - CloudManifest::MAX_DEPENDENCY_DEPTH))), Names{});
}

TEST_F(CloudManifestTest, TenThousandPacksAndArchiveNamesThatAreNoFileNames) {
    std::string many = R"({"packs": {)";
    for (int i = 0; i < 10000; ++i)
        many.append(i ? "," : "").append("\"p").append(std::to_string(i)).append(
            i ? R"(": {"subType": "other", "include": {"gameData": []}, "depedencies": {"packs": ["p0"]}})"
              : R"(": {"subType": "other", "include": {"gameData": []}})");
    // This pack is valid as an entry and is counted among the 10001. Its name is refused later,
    // when an archive file name is made from it.
    many.append(R"(, "../up": {"subType": "other", "include": {"gameData": []}}}})");
    apply(many);
    EXPECT_EQ(manifest.getPacks().size(), 10001u);
    // Samples eleven packs, from p1 to p9991; each has its own archive and that of p0.
    for (int i = 1; i < 10000; i += 999)
        EXPECT_EQ(archives(std::string("p").append(std::to_string(i))).size(), 2u);
    EXPECT_EQ(archives("../up"), Names{});
    EXPECT_EQ(errors(), Names{"Skipping archive \"../up.7z\" of pack ../up: not a file name"});
}

TEST(VersionNoticeTest, VersionsCompareByTheirNumbers) {
    struct Case {
        const char* notice;
        VersionNotice::Verdict verdict;
    };
    const Case cases[] = {
        {R"({"requiredVersion": "6.7.0"})", VersionNotice::UPDATE_REQUIRED},
        {R"({"requiredVersion": "", "newestVersion": "6.6.1"})", VersionNotice::NEWER_AVAILABLE},
        {R"({"newestVersion": "6.6.0"})", VersionNotice::NOTHING},
        {R"({"requiredVersion": "10.0.0"})", VersionNotice::UPDATE_REQUIRED},
        {R"({"requiredVersion": "6.6", "newestVersion": "6.6.0.1"})", VersionNotice::NOTHING},
        {R"({"requiredVersion": "abc", "newestVersion": "7"})", VersionNotice::NEWER_AVAILABLE},
        {R"({"requiredVersion": 7, "newestVersion": ["7.0.0"]})", VersionNotice::NOTHING},
        {R"([])", VersionNotice::NOTHING},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionNotice::read(util::JSON::parse(c.notice)).verdict("6.6.0"), c.verdict) << c.notice;
}

} // namespace
