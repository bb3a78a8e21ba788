/*
 * Runs the asset service from Lua scripts against a fake backend and follows one pack from
 * download to installed data file. Each test makes a cloud manager with the asset service in it,
 * gives NativeCloudAssets its callbacks, calls onInitDone, and then steps service updates and
 * frames until the scripts see the status they wait for. The segment backing and the app-data
 * folder outlive a manager, so a second manager in the same test acts as the next run of the game.
 * Callbacks have to be defined after the manager is made, because they are stored on the object it
 * gives the scripts.
 */
#include "cloud/Assets/CloudAssetManager.h"

#include "CloudServiceFixture.h"
#include "DataPack.h"
#include "cloud/Assets/FileSystemSegment.h"
#include "cloud/Assets/InstalledSegments.h"
#include "orbisk/veltra/fakebackend/AssetService.h"
#include "lua/LuaException.h"
#include "util/JSON.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

using cloud_test::join;
using gamelua::VeltraCloudManager;

std::vector<uint8_t> bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}
std::string text(const std::vector<uint8_t>& data) {
    return std::string(data.begin(), data.end());
}

const char* const MANIFEST = R"({"meta": {"svnRevision": "12", "svnUrl": "svn://cloud"},
    "cloudConstants": {"greeting": "hello"},
    "levelUnlockDates": {"2016_06_01": 0, "2016_05_23": 0},
    "packs": {"levelsA": {"subType": "other", "autoDownload": true, "include": {"gameData": []}}}})";

// The asset manager as the cloud manager makes it, over the fake backend's apdrive and file routes; the
// scripts keep NativeCloudAssets' three callbacks and record what they hear.
class NativeCloudAssetsTest : public cloud_test::CloudServiceTest {
protected:
    void SetUp() override {
        CloudServiceTest::SetUp();
        // The segmented file system is one object for the whole process, so each test gives it a
        // fresh backing and TearDown takes it away again.
        CloudAssets::SegmentedFileSystem::instance().setBacking(std::make_shared<CloudAssets::InstalledSegments>());
        assets.emplace(backend, files, "APP");
        // Taken before a manager exists; make() hands this same configuration to each manager it
        // builds.
        ready = VeltraCloudManager::getCloudConfiguration();
    }
    // Goes from the users to what they use: the manager with its service, the makers, the servers,
    // then one last frame while the asset routes still exist. The backing goes after them, and the
    // base fixture last.
    void TearDown() override {
        manager.reset();
        VeltraCloudManager::installServiceMakers({});
        files.release();
        backend.release();
        backend.stop();
        nbx::test::frame(0);
        assets.reset();
        CloudAssets::SegmentedFileSystem::instance().setBacking(nullptr);
        CloudServiceTest::TearDown();
    }
    // Can be called again for a second run, but the caller resets manager first: the assignment
    // alone would construct the new manager while the old one still lives.
    void make() {
        VeltraCloudManager::installServiceMakers({[](const gamelua::CloudServiceContext& c) {
            return std::make_shared<CloudAssets::CloudAssetManager>(c.game);
        }});
        manager = std::make_unique<VeltraCloudManager>(game.get(), nullptr, "audio", std::vector<uint8_t>(32, 7), "");
        // Set once the manager exists, from the copy kept in SetUp.
        VeltraCloudManager::setCloudConfiguration(ready);
    }
    // Starts with an empty list of calls, so after a second make() the scripts' record holds only
    // what the new manager told them.
    void listen() {
        run("calls = {}\n"
            "platform = {Profiles = {getDefaultProfile = function() return 1024.9, 768 end}}\n"
            "function NativeCloudAssets.allowNewBackgroundThread() return true end\n"
            "function NativeCloudAssets.notifyPackInstalled(p) calls[#calls + 1] = 'installed ' .. p end\n"
            "function NativeCloudAssets.notifyUpdateAvailable(r) calls[#calls + 1] = 'update ' .. tostring(r) end\n");
    }
    // The inner parentheses cut the expression down to exactly one value, so a call with several
    // results gives its first and a call with none gives "nil".
    std::string eval(const std::string& expression) {
        run(join("result = table.concat({tostring((", expression, "))}, ',')"));
        return state->getGlobals()->get<std::string>("result");
    }
    // Gives all results and their count: three numbers become "2016,6,1/3" and a single nil
    // becomes "nil/1", which a plain table length could not tell from no result. The call's text
    // is pasted in three times and so runs three times; use it only for calls that change nothing.
    std::string values(const std::string& call) {
        run(join("local t = {", call, "} for i = 1, select('#', ", call, ") do t[i] = tostring(t[i]) end "
                 "result = table.concat(t, ',') .. '/' .. select('#', ", call, ")"));
        return state->getGlobals()->get<std::string>("result");
    }
    std::string calls() {
        run("result = table.concat(calls, '|')");
        return state->getGlobals()->get<std::string>("result");
    }
    // The service alone is driven: the manager's own configuration would start a login of its own.
    gamelua::IVeltraCloudService& service() { return *VeltraCloudManager::findService("assets"); }
    // One frame of dt, then frames without time until pred holds.
    bool frames(float dt, const std::function<bool()>& pred) {
        // Only this update carries time. The polling below passes zero, so a slow machine that
        // polls longer does not move the service's clock any further.
        service().update(dt);
        nbx::test::frame(0);
        return nbx::test::eventually([&] {
            service().update(0);
            nbx::test::frame(0);
            return pred();
        });
    }
    // Packs with the key the game's own data files use, so that the service can read what it
    // downloads.
    static std::vector<uint8_t> dataFile(const std::string& json, const std::string& name) {
        return datapack::packDataFile(bytes(json), name, dataDecryptionKey());
    }

    nbx::test::FileServer files;
    // Optional because it is built in SetUp, after the base fixture's, and dropped in TearDown at
    // a chosen point instead of with the other members.
    std::optional<nbx::test::AssetService> assets;
    std::shared_ptr<gamelua::CloudConfiguration> ready;
    std::unique_ptr<VeltraCloudManager> manager;
};

// Follows the status NEED_REMOTE_META, DOWNLOADED, PROCESSING, READY through one run, then a
// second run over the same folders, then a full clean that returns to the first status.
TEST_F(NativeCloudAssetsTest, APackTravelsFromTheBackendToTheGamesDataFiles) {
    const std::vector<uint8_t> manifest = dataFile(MANIFEST, "cloudManifest.json");
    assets->add("cloudManifest.json", text(manifest));
    assets->add("versionMeta.json", text(dataFile(R"({"requiredVersion": "6.7.0"})", "versionMeta.json")));
    assets->add("levelsA.7z", text(datapack::cloudPack({{"levels/a.json", bytes(R"({"level":1})")}}, "levelsA.7z",
                                                       CloudAssets::FileSystemSegment::GAME_VERSION, true,
                                                       dataDecryptionKey())));
    make();
    listen();
    // The backend already has the manifest, but nothing has been fetched before onInitDone.
    EXPECT_EQ(eval("NativeCloudAssets.getPackStatus('levelsA')"), "NEED_REMOTE_META");
    run("NativeCloudAssets.onInitDone()");
    // The manifest arrives and installs, and its pack downloads by itself; the version notice downloads
    // once a run, and installs at the next.
    ASSERT_TRUE(frames(1.0f, [&] {
        // Waits for three things, since the pack's status says nothing about the version notice:
        // the pack is down, the notice is on disk, and no transfer is left running.
        return eval("NativeCloudAssets.getPackStatus('levelsA')") == "DOWNLOADED" &&
               std::filesystem::exists(appData + "assets_service/versionMeta.json") &&
               eval("NativeCloudAssets.isDownloading()") == "false";
    })) << eval("NativeCloudAssets.getPackStatus('levelsA')");
    // The manifest was served packed and is read back as plain JSON through the ordinary data file
    // lookup.
    EXPECT_EQ(readDataFile("cloudManifest.json"), bytes(MANIFEST));
    // A finished download has progress 1, yet its files stay out of reach until packStep installs
    // them.
    EXPECT_EQ(eval("NativeCloudAssets.isPackAccessible('levelsA')"), "false");
    EXPECT_EQ(eval("NativeCloudAssets.getPackProgress('levelsA')"), "1");

    run("NativeCloudAssets.packStep('levelsA')");
    // The status changes within the packStep call itself, while the "installed" callback comes
    // only with later updates.
    EXPECT_EQ(eval("NativeCloudAssets.getPackStatus('levelsA')"), "PROCESSING");
    ASSERT_TRUE(frames(0, [&] { return calls() == "installed levelsA"; })) << calls();
    EXPECT_EQ(eval("NativeCloudAssets.getPackStatus('levelsA')"), "READY");
    EXPECT_EQ(eval("NativeCloudAssets.isPackInstalled('levelsA')"), "true");
    EXPECT_EQ(io::InputStream::readAllAsString(*openDataFile("levels/a.json")), R"({"level":1})");

    // What the manifest tells the scripts.
    EXPECT_EQ(eval("NativeCloudAssets.getCloudConstant('greeting')"), "hello");
    EXPECT_EQ(eval("NativeCloudAssets.getCloudDataVersionString()"), "Cloud data\nsvn://cloud (12)");
    EXPECT_EQ(eval("NativeCloudAssets.hasUnlockDates()"), "true");
    // The fraction of the day is dropped: 23.9 counts as 23, which is in the manifest's dates. A
    // missing argument, as in the next call, gives one nil and no error.
    EXPECT_EQ(values("NativeCloudAssets.isUnlockDate(2016, 5, 23.9)"), "true/1");
    EXPECT_EQ(values("NativeCloudAssets.isUnlockDate(2016, 5)"), "nil/1");
    EXPECT_EQ(values("NativeCloudAssets.nextUnlockDate(2016, 5, 30)"), "2016,6,1/3");
    // The search is strictly after the given day: from 30 May it finds 1 June, but from 1 June
    // itself nothing is left.
    EXPECT_EQ(values("NativeCloudAssets.nextUnlockDate(2016, 6, 1)"), "nil/1");
    EXPECT_EQ(values("NativeCloudAssets.nextUnlockDate(2016, 5)"), "nil/1");
    // A call with too few or too many arguments answers IDLE and does not raise an error.
    EXPECT_EQ(eval("NativeCloudAssets.getPackStatus()"), "IDLE");
    EXPECT_EQ(eval("NativeCloudAssets.getPackStatus('levelsA', 'x')"), "IDLE");
    EXPECT_EQ(eval("NativeCloudAssets.startLoading('', '')"), "false");
    EXPECT_EQ(eval("NativeCloudAssets.isDownloading() or NativeCloudAssets.isProcessing()"), "false");

    // The next run announces the installed pack at once and tells of the version notice; the old object
    // kept by a script calls nothing.
    run("old = NativeCloudAssets");
    manager.reset();
    EXPECT_NE(scriptError("old.packStep('levelsA')"), "");
    make();
    listen();
    run("NativeCloudAssets.onInitDone()");
    // Checked with no frame in between, so the callback must come from inside onInitDone; the
    // notice needs further updates.
    EXPECT_EQ(calls(), "installed levelsA");
    ASSERT_TRUE(frames(0, [&] { return calls() == "installed levelsA|update true"; })) << calls();
    EXPECT_EQ(eval("NativeCloudAssets.getPackStatus('levelsA')"), "READY");

    // Cleaning from the scripts: everything goes, the pack needs its metadata again.
    run("NativeCloudAssets.deleteAllCloudData()");
    EXPECT_EQ(eval("NativeCloudAssets.isCleaning()"), "true");
    ASSERT_TRUE(frames(0, [&] { return eval("NativeCloudAssets.isCleaning()") == "false"; }));
    // Checked before another update, because the manager then begins fetching again and the status
    // moves on.
    EXPECT_EQ(eval("NativeCloudAssets.getPackStatus('levelsA')"), "NEED_REMOTE_META");
    EXPECT_FALSE(dataFileExists("levels/a.json"));
    // The manager starts over from the server at once; the test ends once that is done, so that no
    // download still stores into the data folder as the test's folders go.
    ASSERT_TRUE(frames(0, [&] {
        return eval("NativeCloudAssets.getPackStatus('levelsA')") == "DOWNLOADED" &&
               eval("NativeCloudAssets.isDownloading() or NativeCloudAssets.isProcessing()") == "false";
    })) << eval("NativeCloudAssets.getPackStatus('levelsA')");
}

TEST_F(NativeCloudAssetsTest, ScriptsWithoutTheCallbacksOrWithWrongArgumentsAreTold) {
    make();
    // Nothing is asked before onInitDone.
    service().update(1.0f);
    run("NativeCloudAssets.onInitDone()");
    // Caught by hand because the message is compared too; ADD_FAILURE covers the case where update
    // returns normally.
    try {
        service().update(0);
        ADD_FAILURE() << "no error";
    } catch (const lua::LuaException& e) {
        EXPECT_EQ(std::string(e.what()), "Tried to get a Lua function from index 'allowNewBackgroundThread', but type was NIL");
    }
    // A wrong type raises a script error, also for '2016', which Lua could have converted to a
    // number.
    EXPECT_NE(scriptError("NativeCloudAssets.packStep(3)"), "");
    EXPECT_NE(scriptError("NativeCloudAssets.isUnlockDate('2016', 5, 1)"), "");
    run("function NativeCloudAssets.allowNewBackgroundThread() return 1 end");
    // The callback has to return a boolean; 1 is true to Lua but is refused here.
    EXPECT_THROW(service().update(0), lua::LuaException);
    // syncInstallPack of a pack the manifest lacks only warns.
    run("function NativeCloudAssets.allowNewBackgroundThread() return false end\n"
        "NativeCloudAssets.syncInstallPack('nope')");
    EXPECT_TRUE(logged(lang::log::WARNING, "CloudAssetManager", "Attempting to install nope that is not included"));
}

} // namespace
