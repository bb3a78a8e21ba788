/*
 * Drives a CloudAssetManager over packs whose archives have been put into chosen states, and
 * checks pack status, queued batches, manifest loading and the automatic passes. Each test
 * installs a manifest and calls onInitDone, after which the manager knows its packs; later
 * manifests are taken in by loadCloudManifest. Archives are changed on disk and in the registry
 * first, and the manager's asset is then refreshed, as it does not notice such changes itself. The
 * callbacks handed to the manager write into the fixture, where the tests read what was announced
 * or asked. Queued batches move on when the manager is updated, so a test that does not update can
 * inspect a queue at rest.
 */
#include "cloud/Assets/CloudAssetManager.h"

#include "AssetRoots.h"
#include "CloudClientSupport.h"
#include "CoreTestSupport.h"
#include "DataPack.h"
#include "cloud/Assets/FileSystemSegment.h"
#include "native/GameVersion.h"
#include "veltra/assets/Assets.h"
#include "veltra/core/CloudRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

using CloudAssets::CloudAsset;
using CloudAssets::CloudAssetBatch;
using CloudAssets::CloudAssetManager;
using Names = std::vector<std::string>;

std::vector<uint8_t> bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A manager over archives put in each state by hand; the asset service (which these tests never ask
// anything) exists unless a test takes it away.
class CloudPacksTest : public nbx::test::AssetRoots {
public:
    // The base fixture comes first because the manager and the helpers work on its directories.
    // The callbacks read release and dateReached when they are called, so a test can change an
    // answer after the manager has been built.
    void SetUp() override {
        AssetRoots::SetUp();
        CloudAssets::AssetScriptCalls scripts;
        scripts.allowNewBackgroundThread = [] { return true; };
        scripts.notifyPackInstalled = [this](const std::string& pack) { announced.push_back(pack); };
        scripts.notifyUpdateAvailable = [this](bool required) { notices.push_back(required); };
        scripts.deviceProfile = [] { return std::string("1024x768"); };
        scripts.releaseBuild = [this] { return release; };
        CloudAssets::AssetManagerSetup setup;
        setup.identity = [this] { return identity; };
        // Records the date it was asked about and answers with the flag, which lets a test check
        // both the date read from the manifest and the effect of reaching it.
        setup.serverDateReached = [this](int year, int month, int day) {
            asked = std::to_string(year).append("-").append(std::to_string(month)).append("-").append(
                std::to_string(day));
            return dateReached;
        };
        manager = std::make_unique<CloudAssetManager>(scripts, setup);
        // It is enough that a service exists: without one, a pack that needs a download reports NO
        // CONNECTION in place of NOT DOWNLOADED. The address is a local one, and no test lets a
        // download batch run against it.
        CloudAssetBatch::setAssetService(std::make_shared<nbx::Assets>(
            std::make_shared<nbx::test::FakeIdentity>("http://127.0.0.1:9"), nbx::Assets::SEGMENT_BACKEND_NONE));
    }
    void TearDown() override {
        // The manager holds callbacks into this fixture, so it goes before the base fixture is
        // taken down.
        manager.reset();
        AssetRoots::TearDown();
    }

    // The manifest as its PROCESS batch leaves it: installed as the segment of its name.
    void installManifest(const std::string& json) {
        // The manifest is packed under its own file name and encrypted with the data key. Both
        // have to fit what the loader opens; the test of unreadable manifests passes another key
        // and is refused.
        install("cloudManifest.json", datapack::packDataFile(bytes(json), "cloudManifest.json", dataDecryptionKey()));
    }
    // Installed as the segment of the name, the download gone, as after a PROCESS batch.
    std::string install(const std::string& name, const std::vector<uint8_t>& content) {
        // The segment is installed from a real download, since the install takes its file and
        // hash. Both traces of the download are then removed, so that the archive counts as
        // installed and not also as downloaded.
        const std::string hash = download(name, content);
        EXPECT_TRUE(CloudAssets::SegmentedFileSystem::instance().installSegment(name, "assets_service/" + name, hash));
        std::filesystem::remove(appData + "assets_service/" + name);
        nbx::CloudRegistry::setString("assets#" + name, "");
        return hash;
    }
    // A download with the hash the asset service records for it.
    std::string download(const std::string& name, const std::vector<uint8_t>& content) {
        writeFile(appData + "assets_service/" + name, std::string(content.begin(), content.end()));
        const std::string hash = datapack::md5Hex(content);
        nbx::CloudRegistry::setString("assets#" + name, hash);
        return hash;
    }
    // The one file inside carries the archive's name as its content. Reading it back through the
    // data files thus shows which archive it came from.
    static std::vector<uint8_t> pack(const std::string& name, const std::string& file) {
        return datapack::cloudPack({{file, bytes("{\"in\":\"" + name + "\"}")}}, name,
                                   CloudAssets::FileSystemSegment::GAME_VERSION, true, dataDecryptionKey());
    }
    // Archive states by hand; the manager's asset takes the remote hash.
    void ready(const std::string& name) { remote(name, install(name, pack(name, name + ".json"))); }
    // The argument is evaluated first, so the file and its recorded hash exist before the
    // manager's asset is touched. Equal local and remote hashes then make the archive DOWNLOADED.
    void downloaded(const std::string& name) { remote(name, download(name, pack(name, name + ".json"))); }
    // Sets an error code and nothing else. It shows as NO CONNECTION just for an archive that is
    // not installed, as an installed one stays READY despite an error.
    void offline(const std::string& name) { manager->getAsset(name)->setErrorCode(6); }
    // The remote hash belongs to no content the tests write, and nothing lies on disk, so the
    // archive needs a download.
    void missing(const std::string& name) { remote(name, "0123456789abcdef0123456789abcdef"); }
    // The manager may have created the asset before the files were written, for instance while
    // loading the packs, so setting the hash is followed by a refresh.
    void remote(const std::string& name, const std::string& hash) {
        manager->getAsset(name)->setRemoteHash(hash);
        refresh(name);
    }
    void refresh(const std::string& name) { manager->getAsset(name)->refreshLocalState(); }
    // Compared as text, so a failed check shows the name of the state and not its number.
    std::string status(const std::string& pack) { return CloudAsset::stateText(manager->getPackStatus(pack)); }
    Names queued() const {
        Names names;
        for (const auto& b : manager->getQueue()) names.push_back(b->getName());
        return names;
    }
    // Throws when there is no batch at the index, so a test fails clearly on a queue that is
    // shorter than expected.
    Names batchAssets(size_t index) const {
        Names names;
        for (const auto& a : manager->getQueue().at(index)->getAssets()) names.push_back(a->getName());
        return names;
    }
    Names errors() { return log.warnings(); }
    // Frames until the queue and the current batch are done.
    bool finish() {
        // Both conditions are needed: the queue is empty while the last batch is still the current
        // one.
        return nbx::test::eventually([&] {
            manager->update(0);
            nbx::test::frame(0);
            return !manager->getCurrentBatch() && manager->getQueue().empty();
        });
    }

    nbx::test::LogRecorder log;
    std::unique_ptr<CloudAssetManager> manager;
    // Stays null in these tests, so the manager is exercised without an identity session.
    std::shared_ptr<nbx::IdentitySessionBase> identity;
    Names announced;
    std::vector<bool> notices;
    bool release = false;
    bool dateReached = false;
    std::string asked;
};

// Packs of one data archive and one audio archive, "<p>.7z" before "<p>_audio_…".
std::string twoArchivePacks(const Names& packs) {
    std::string json = R"({"packs": {)";
    for (size_t i = 0; i < packs.size(); ++i)
        json.append(i ? "," : "").append("\"").append(packs[i]).append(
            R"(": {"subType": "x", "include": {"gameData": []}, "packedAudioProfiles": ["16000hz-16bit-mono-mp3"]})");
    return json.append("}}");
}
// Must name the audio format that twoArchivePacks writes into the manifest. If the two differed,
// the tests would prepare archives that belong to no pack.
std::string audio(const std::string& pack) {
    return pack + "_audio_16000hz-16bit-mono-mp3.7z";
}

TEST_F(CloudPacksTest, TheStatusIsTheLowestArchiveStateUnlessOneFailed) {
    // Before a manifest is loaded even a valid name gives NEED_REMOTE_META. Once it is loaded, a
    // name it does not contain gives FAILURE, as checked below.
    EXPECT_EQ(status("rd"), "NEED_REMOTE_META");
    installManifest(twoArchivePacks({"rd", "rn", "nr", "nn", "dd"}));
    manager->onInitDone();
    ready("rd.7z");
    downloaded(audio("rd"));
    ready("rn.7z");
    offline(audio("rn"));
    offline("nr.7z");
    ready(audio("nr"));
    missing("nn.7z");
    missing(audio("nn"));
    downloaded("dd.7z");
    downloaded(audio("dd"));
    EXPECT_EQ(status("rd"), "DOWNLOADED");
    // The failed archive decides whether it comes first or second, so a READY partner cannot hide
    // it.
    EXPECT_EQ(status("rn"), "NO CONNECTION");
    EXPECT_EQ(status("nr"), "NO CONNECTION");
    EXPECT_EQ(status("nn"), "NOT DOWNLOADED");
    EXPECT_EQ(status("dd"), "DOWNLOADED");
    EXPECT_EQ(status("undefined"), "FAILURE");
    // The mean over the pack's archives: one ready at 1 and one failed at 0 give 0.5.
    EXPECT_FLOAT_EQ(manager->getPackProgress("rn"), 0.5f);
    EXPECT_FLOAT_EQ(manager->getPackProgress("undefined"), 0.0f);
    // Without the asset service nothing can download.
    CloudAssetBatch::setAssetService(nullptr);
    // nn still has to be fetched and so loses its prospect without the service. dd has both
    // archives on disk and keeps its status.
    EXPECT_EQ(status("nn"), "NO CONNECTION");
    EXPECT_EQ(status("dd"), "DOWNLOADED");
    // Batches of the pack's name come first.
    ASSERT_TRUE(manager->queuePackBatch("dd", CloudAssets::PROCESS, true));
    ASSERT_TRUE(manager->queuePackBatch("nn", CloudAssets::DOWNLOAD, false));
    // The batches have not been updated yet. Waiting for PROCESS already reads PROCESSING, while
    // waiting for DOWNLOAD reads QUEUED, and both hide the state of the archives.
    EXPECT_EQ(status("dd"), "PROCESSING");
    EXPECT_EQ(status("nn"), "QUEUED");
    manager->deleteAllCloudData();
    EXPECT_EQ(status("dd"), "CLEANING");
}

TEST_F(CloudPacksTest, AccessibleWhileCurrentInstalledWhileOnlyAnUpdateIsPending) {
    installManifest(R"({"packs": {
        "solo": {"subType": "other", "include": {"gameData": []}},
        "themeWood": {"subType": "theme", "include": {"gameData": []}},
        "episodeVetchmoorA": {"subType": "episode", "include": {"gameData": []},
                              "depedencies": {"packs": ["themeWood"]}}}})");
    manager->onInitDone();
    ready("solo.7z");
    ready("episodeVetchmoorA.7z");
    downloaded("themeWood.7z");
    EXPECT_TRUE(manager->isPackAccessible("solo"));
    EXPECT_EQ(status("solo"), "READY");
    // The episode's theme archive is only downloaded: enough, and its PROCESS batch leaves it out.
    EXPECT_TRUE(manager->isPackAccessible("episodeVetchmoorA"));
    EXPECT_TRUE(manager->isPackInstalled("episodeVetchmoorA"));
    // On its own the theme must be installed to be accessible; being downloaded is enough only
    // where an episode depends on it.
    EXPECT_FALSE(manager->isPackAccessible("themeWood"));
    ASSERT_TRUE(manager->queuePackBatch("episodeVetchmoorA", CloudAssets::PROCESS, true));
    // The episode's own archive is installed already and the theme is left out, so the batch is
    // queued with no assets.
    EXPECT_EQ(batchAssets(0), Names{});
    manager->cancelOperations();

    // A game-version change asks for updates: installed, not accessible, until the next metadata.
    manager->onGameVersionChanged(GameVersion("6.5.0"), GameVersion("6.6.0"));
    // Three questions now differ: the pack is no longer accessible, but it remains installed and
    // its status remains READY, because its files have not changed.
    EXPECT_FALSE(manager->isPackAccessible("solo"));
    EXPECT_TRUE(manager->isPackInstalled("solo"));
    EXPECT_EQ(status("solo"), "READY");
    EXPECT_FALSE(manager->isPackAccessible("undefined"));
    EXPECT_FALSE(manager->isPackInstalled("undefined"));
}

// The game's own theme scripts stand for their packs: an episode needs only the other themes' archives.
TEST_F(CloudPacksTest, ThemesTheGameHasScriptsForStayOutOfTheEpisodes) {
    // Written after the manager was built in SetUp and before onInitDone, so the scripts must not
    // be looked up in the constructor.
    writeFile(bundle + "scripts/themes/themeForest.lua", "return {}");
    installManifest(R"({"packs": {
        "themeForest": {"subType": "theme", "include": {"gameData": []}},
        "themeDesert": {"subType": "theme", "include": {"gameData": []}},
        "episodeVetchmoorA": {"subType": "episode", "include": {"gameData": []},
                              "depedencies": {"packs": ["themeForest", "themeDesert"]}}}})");
    manager->onInitDone();
    // The script names keep their extension, and the manifest matches themes against them in this
    // form.
    EXPECT_EQ(manager->getThemeScripts(), std::set<std::string>{"themeForest.lua"});
    EXPECT_EQ(*manager->getPackAssets("episodeVetchmoorA"),
              (std::set<std::string>{"episodeVetchmoorA.7z", "themeDesert.7z"}));
}

TEST_F(CloudPacksTest, SteppingDownloadsInstallsAndStartsFailedArchivesAfresh) {
    installManifest(twoArchivePacks({"down", "fail", "inst"}));
    manager->onInitDone();
    missing("down.7z");
    missing(audio("down"));
    // One step chooses the next operation from the pack's status, here a download of both
    // archives. The manager is not updated, so the batch stays in the queue.
    manager->stepPack("down");
    EXPECT_EQ(queued(), Names{"down"});
    EXPECT_EQ(batchAssets(0), (Names{"down.7z", audio("down")}));
    // Stepping again while its batch waits changes nothing.
    manager->stepPack("down");
    EXPECT_EQ(queued(), Names{"down"});

    // A failed archive is removed and the pack stepped from its new status in the same call.
    offline("fail.7z");
    missing(audio("fail"));
    EXPECT_EQ(status("fail"), "NO CONNECTION");
    manager->stepPack("fail");
    EXPECT_EQ(queued(), (Names{"down", "fail"}));
    // The error is gone at once, which lets the pack count as NOT DOWNLOADED and be queued within
    // the same call. Both archives are in the new batch, the failed one included.
    EXPECT_EQ(manager->getAsset("fail.7z")->getErrorCode(), 0);
    EXPECT_EQ(batchAssets(1), (Names{"fail.7z", audio("fail")}));

    // A downloaded pack installs first.
    downloaded("inst.7z");
    downloaded(audio("inst"));
    manager->stepPack("inst");
    // Installing needs no network, and its batch is placed ahead of the two downloads that were
    // queued earlier.
    EXPECT_EQ(queued(), (Names{"inst", "down", "fail"}));
    manager->stepPack("undefined");
    EXPECT_EQ(queued().size(), 3u);
    // The two downloads have to go before the queue is run to its end, since nothing here could
    // answer them. The install is what remains.
    manager->cancelPackOperation("down");
    manager->cancelPackOperation("fail");
    ASSERT_TRUE(finish());
    EXPECT_EQ(announced, Names{"inst"});
    EXPECT_EQ(status("inst"), "READY");
    // Goes further than the status: the file inside the archive can be opened through the data
    // files and has the expected content.
    EXPECT_EQ(io::InputStream::readAllAsString(*openDataFile("inst.7z.json")), "{\"in\":\"inst.7z\"}");
}

TEST_F(CloudPacksTest, ManifestTextsAndTheFirstLoadsAnnouncement) {
    // Installed before the manager loads its first manifest, so solo is announced by that load and
    // not by a batch. The pack later is in the manifest too but has no archive yet.
    ready("solo.7z");
    installManifest(R"({"meta": {"svnRevision": "41", "svnUrl": "svn://cloud"},
        "packs": {"solo": {"subType": "other", "include": {"gameData": []}},
                  "later": {"subType": "other", "include": {"gameData": []}}}})");
    EXPECT_EQ(manager->getCloudDataVersionString(), "");
    manager->onInitDone();
    EXPECT_EQ(announced, Names{"solo"});
    EXPECT_EQ(manager->getCloudDataVersionString(), "Cloud data\nsvn://cloud (41)");
    // Cached until the next manifest.
    release = true;
    // The release flag has changed, but no manifest has been loaded since, so the text built
    // before is returned.
    EXPECT_EQ(manager->getCloudDataVersionString(), "Cloud data\nsvn://cloud (41)");

    ready("later.7z");
    installManifest(R"({"packs": {"solo": {"subType": "other", "include": {"gameData": []}},
                                  "later": {"subType": "other", "include": {"gameData": []}}}})");
    manager->loadCloudManifest();
    // Although later is installed by now, a second load announces nothing; this belongs to the
    // first load.
    EXPECT_EQ(announced, Names{"solo"});
    // The new manifest makes the text be built again, now with release set: the URL is left out.
    // It has no meta of its own, so the revision 41 comes from the manifest before.
    EXPECT_EQ(manager->getCloudDataVersionString(), "Cloud data\n (41)");
}

TEST_F(CloudPacksTest, AManifestThatCannotBeReadIsKeptOrFetchedAgain) {
    installManifest(R"({"cloudConstants": {"k": "v"}, "packs": {"solo": {"subType": "other", "include": {"gameData": []}}}})");
    manager->onInitDone();
    ASSERT_EQ(manager->getCloudConstant("k"), "v");
    // Files that do not read as a manifest: the manifest held stays.
    const std::vector<uint8_t> whole =
        datapack::packDataFile(bytes(R"({"cloudConstants": {"k": "w"}})"), "cloudManifest.json", dataDecryptionKey());
    // Fails at different stages: data that was not encrypted, a file cut in half, JSON that breaks
    // off, another key, and finally valid JSON whose root is an array or a string.
    const std::vector<std::vector<uint8_t>> bad = {
        bytes("not encrypted"),
        std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() / 2)),
        datapack::packDataFile(bytes(R"({"cloudConstants": {"k": )"), "cloudManifest.json", dataDecryptionKey()),
        datapack::packDataFile(bytes(R"({"k": "v"})"), "cloudManifest.json", std::vector<uint8_t>(32, 1)),
        // JSON, but no object at its root.
        datapack::packDataFile(bytes("[1,2,3]"), "cloudManifest.json", dataDecryptionKey()),
        datapack::packDataFile(bytes(R"("packs")"), "cloudManifest.json", dataDecryptionKey()),
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        log.clear();
        // Removes the asset left by the previous round, so that each bad file is installed afresh
        // under the same name.
        manager->removeAsset("cloudManifest.json");
        install("cloudManifest.json", bad[i]);
        manager->loadCloudManifest();
        EXPECT_EQ(manager->getCloudConstant("k"), "v") << i;
        // The packs must survive as well as the constants: a failed load may not leave half of the
        // old manifest.
        EXPECT_EQ(*manager->getPackAssets("solo"), std::set<std::string>{"solo.7z"}) << i;
        ASSERT_EQ(errors().size(), 1u) << i;
        EXPECT_EQ(errors()[0].rfind("Cannot read cloudManifest.json: ", 0), 0u) << errors()[0];
        // The message must be longer than its prefix, which means that a reason is given in each
        // case.
        EXPECT_GT(errors()[0].size(), std::string("Cannot read cloudManifest.json: ").size()) << i;
    }
    // Installed without its file: the asset goes, so that it is fetched again.
    std::filesystem::remove(appData + "cloud_fs/cloudManifest.json/cloudManifest.json");
    manager->loadCloudManifest();
    // Both have to go. If the segment stayed, the asset would again look installed and would not
    // be fetched.
    EXPECT_FALSE(manager->hasAsset("cloudManifest.json"));
    EXPECT_FALSE(CloudAssets::SegmentedFileSystem::instance().hasSegment("cloudManifest.json"));
}

TEST_F(CloudPacksTest, InstallingAtOnceAndTheAutomaticPasses) {
    // Covers the rules of the automatic passes with one pack per case: a plain download, one with
    // a local directory, one with a date, a theme, one with a single missing archive and one to be
    // installed.
    installManifest(R"({"packs": {
        "auto": {"subType": "other", "autoDownload": true, "include": {"gameData": []}},
        "local": {"subType": "episode", "autoDownload": true, "include": {"gameData": []}},
        "dated": {"subType": "episode", "autoDownloadDate": {"year": 2016, "month": 5, "day": 23.7},
                  "include": {"gameData": []}},
        "theme": {"subType": "theme", "autoDownload": true, "include": {"gameData": []}},
        "mixed": {"subType": "other", "autoDownload": true, "include": {"gameData": []},
                  "packedAudioProfiles": ["16000hz-16bit-mono-mp3"]},
        "inst": {"subType": "other", "autoInstall": true, "include": {"gameData": []}}}})");
    // Registers a local data directory for the pack, which is expected to keep it out of the
    // download queue despite its autoDownload flag.
    addCloudDataDir("local", "data_cloud/local");
    // Only the archive before the last one needs its download.
    missing("mixed.7z");
    ready(audio("mixed"));
    manager->onInitDone();
    // The day 23.7 is cut to 23, not rounded to 24.
    EXPECT_EQ(asked, "2016-5-23");
    // dated is absent since its date is not reached, theme because themes are not downloaded by
    // themselves, local because of its directory and inst because it does not ask for a download.
    EXPECT_EQ(queued(), (Names{"auto", "mixed"}));
    EXPECT_EQ(batchAssets(1), Names{"mixed.7z"});
    dateReached = true;
    manager->loadPacks();
    // Loading the packs again adds dated at the end and does not queue auto and mixed a second
    // time.
    EXPECT_EQ(queued(), (Names{"auto", "mixed", "dated"}));
    manager->cancelOperations();
    clearCloudDataDirs();

    // Unknown packs are refused; autoInstall packs install at once from startLoading.
    manager->syncInstallPack("nope");
    EXPECT_EQ(errors(), Names{"Attempting to install nope that is not included in packs!"});
    downloaded("inst.7z");
    // Installs within the call, as no update runs between it and the checks. The second call finds
    // the pack installed and does not announce it again.
    manager->startLoading();
    EXPECT_EQ(announced, Names{"inst"});
    EXPECT_EQ(status("inst"), "READY");
    manager->startLoading();
    EXPECT_EQ(announced, Names{"inst"});
}

TEST_F(CloudPacksTest, ANewServerDateLoadsThePacksAgainOnceNoBatchWaits) {
    installManifest(R"({"packs": {"dated": {"subType": "other", "include": {"gameData": []},
                                            "autoDownloadDate": {"year": 2016, "month": 6, "day": 1}}}})");
    manager->onInitDone();
    EXPECT_EQ(queued(), Names{});
    dateReached = true;
    // A batch without work under a name that is in no manifest; it serves to keep the manager
    // busy.
    ASSERT_TRUE(manager->queuePackBatch("other", CloudAssets::NONE, false));
    manager->onDateUpdated();
    // A batch waits: the packs wait too.
    manager->update(0);
    EXPECT_EQ(manager->getCurrentBatch()->getName(), "other");
    // The reached date has not queued dated yet. After this update the queue holds
    // versionMeta.json alone.
    EXPECT_EQ(queued(), Names{"versionMeta.json"});
    manager->cancelOperations();
    // With the waiting batches cancelled, later updates find the manager free and load the packs
    // again. The condition asks for an idle manager with dated as the one queued batch, so it may
    // take several updates to hold.
    ASSERT_TRUE(nbx::test::eventually([&] {
        manager->update(0);
        return !manager->getCurrentBatch() && queued() == Names{"dated"};
    })) << queued().size();
}

} // namespace
