#pragma once

#include "cloud/Assets/AssetRegistry.h"
#include "cloud/Assets/CloudAsset.h"
#include "cloud/Assets/CloudAssetBatch.h"
#include "cloud/Assets/CloudManifest.h"
#include "gamelua/VeltraCloudManager.h"
#include "lang/Ptr.h"

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class GameVersion;
namespace nbx {
class IdentitySessionBase;
}
namespace util {
class JSON;
}

namespace CloudAssets {

// What the manager needs of the cloud configuration and the clock.
struct AssetManagerSetup {
    // The logged-in identity the asset service is made with; null while the identity is not ready.
    std::function<std::shared_ptr<nbx::IdentitySessionBase>()> identity;
    // Wall-clock seconds; std::time when unset.
    std::function<time_t()> now;
    // Whether the server date is on or after that day; unset (or without a server date) answers false.
    std::function<bool(int year, int month, int day)> serverDateReached;
};

// What the manager asks of the scripts and tells them.
struct AssetScriptCalls {
    // Asked once a frame while enabled: whether new background work may start. Unset answers false.
    std::function<bool()> allowNewBackgroundThread;
    std::function<void(const std::string& pack)> notifyPackInstalled;
    // True when the running version may no longer run, false when only a newer one exists.
    std::function<void(bool required)> notifyUpdateAvailable;
    // The device's graphics profile, "1024x768"; asked only when a pack's archives are worked out.
    std::function<std::string()> deviceProfile;
    // The scripts' releaseBuild setting.
    std::function<bool()> releaseBuild;
};

class LuaCloudAssetManager;

// The game's cloud service "assets": knows every cloud asset by name and runs their batches one at a time
// from a queue, from the frame loop; reads the cloud manifest and the version notice, and moves the
// manifest's packs on as the scripts ask. Idle until the scripts call onInitDone. Main thread only.
class CloudAssetManager : public gamelua::IVeltraCloudService {
public:
    enum State : int { NOT_INITIALISED = 0, INITIALISED = 1, CLEANING = 2 };
    // Pack statuses beside the asset states.
    enum PackStatus : int32_t { PACK_CLEANING = 0, PACK_QUEUED = 4, PACK_FAILURE = 102 };

    // Loads the registry node.
    CloudAssetManager(AssetScriptCalls scripts, AssetManagerSetup setup);
    // As the cloud manager makes it: the scripts reached through NativeCloudAssets, which this makes,
    // the identity through the cloud configuration and the server date through the game application.
    explicit CloudAssetManager(gamelua::GameLua* game);
    ~CloudAssetManager() override;
    CloudAssetManager(const CloudAssetManager&) = delete;
    CloudAssetManager& operator=(const CloudAssetManager&) = delete;

    std::string getName() override { return "assets"; }
    void onInitDone();
    void initialize() override;
    void update(float dt) override;
    // Back in the foreground 120 s or more after the last metadata: metadata again in 1 s.
    void activate(bool active) override;
    void onDateUpdated() override { m_dateUpdated = true; }
    void onGameVersionChanged(const GameVersion& from, const GameVersion& to) override { m_registry.migrate(from, to); }
    // Makes the process-wide asset service once the identity is ready; every asset reads its download again.
    void createAssetsService();
    // Asks the asset service for the hash of every asset.
    void startAssetMetaUpdate();
    float getMetaTimer() const { return m_metaTimer; }
    int getState() const { return m_state; }

    // The asset of that name, made if absent, with the remote hash last announced for it. Throws
    // lang::Exception for a name that is not a single path component.
    lang::Ptr<CloudAsset> getAsset(const std::string& name);
    bool hasAsset(const std::string& name) const { return m_assets.count(name) != 0; }
    // Cleans the asset up and forgets it; nothing while a batch of its name is active.
    void removeAsset(const std::string& name);

    bool isBatchActive(const std::string& name) const;
    lang::Ptr<CloudAssetBatch> findBatch(const std::string& name) const;
    const lang::Ptr<CloudAssetBatch>& getCurrentBatch() const { return m_current; }
    const std::vector<lang::Ptr<CloudAssetBatch>>& getQueue() const { return m_queue; }
    // Refused while cleaning or while a batch of the same name is active. True when queued.
    bool enqueueBatch(const lang::Ptr<CloudAssetBatch>& batch, bool front);
    // A batch of the one asset of that name, unless one of that name is active.
    bool queueAssetBatch(const std::string& name, ECloudAssetOperation operation, bool front);
    bool isDownloading() const;
    bool isProcessing() const;

    // The queue is emptied; the current batch runs on.
    void cancelOperations();
    // The queued batches of that name go, ERASE batches excepted; the current batch runs on.
    void cancelPackOperation(const std::string& name);
    // Empties the queue and refuses new batches; once the current batch is done every asset is removed.
    // The remote hashes and requirePackUpdates stay.
    void deleteAllCloudData();

    bool updateCurrentBatch();
    const AssetRegistry& getRegistry() const { return m_registry; }
    void saveRegistry() { m_registry.save(); }

    // The manifest from its installed segment, when it is installed; the packs then load again.
    void loadCloudManifest();
    // Reads the version notice when it is READY and tells the scripts what it says.
    void checkVersionMeta();
    bool hasManifest() const { return static_cast<bool>(m_manifest); }
    std::string getCloudConstant(const std::string& name) const { return m_contents.getCloudConstant(name); }
    bool hasUnlockDates() const { return m_contents.hasUnlockDates(); }
    bool isUnlockDate(const std::string& key) const { return m_contents.isUnlockDate(key); }
    std::string nextUnlockDate(const std::string& key) const { return m_contents.nextUnlockDate(key); }
    std::string getCloudDataVersionString();

    // The archive names of the pack on this device; empty without a manifest or for an unknown pack.
    std::shared_ptr<const std::set<std::string>> getPackAssets(const std::string& pack);
    // The packs again from the manifest: their archives' download flags, and the packs that download by
    // themselves queued.
    void loadPacks();
    bool isPackAccessible(const std::string& pack);
    bool isPackInstalled(const std::string& pack);
    int32_t getPackStatus(const std::string& pack);
    // Moves the pack one step on its road: a download, an installation, or a fresh start after a failure.
    void stepPack(const std::string& pack);
    bool queuePackBatch(const std::string& pack, ECloudAssetOperation operation, bool front);
    // Installs the pack's downloads now, on this thread.
    void syncInstallPack(const std::string& pack);
    // Installs the downloaded packs marked "autoInstall".
    void startLoading();
    float getPackProgress(const std::string& pack);
    void removeObsoleteAssets();
    const std::set<std::string>& getThemeScripts() const { return m_themeScripts; }

private:
    // Whether every archive of the pack passes; installed drops the update flag and lets a downloaded
    // theme archive of an episode pass.
    bool packPasses(const std::string& pack, bool installed);
    bool configurationReady() const;
    void scanThemeScripts();
    void cleanUp();
    time_t now() const { return m_setup.now ? m_setup.now() : std::time(nullptr); }
    void onMetadata(const std::map<std::string, std::string>& hashes);
    // Queues what each core asset needs; a failed download waits its retry delay first.
    void updateCoreAssets(float dt);
    void onMetadataError(const std::vector<std::string>& failed, int32_t code, const std::string& message);

    AssetScriptCalls m_scripts;
    AssetManagerSetup m_setup;
    // What the asset service's callbacks reach; gone with the manager.
    std::shared_ptr<CloudAssetManager*> m_self;
    float m_metaTimer = 1.0f;
    time_t m_lastMetaTime = 0;
    bool m_metaUpdated = false;
    // The manager's own assets; "versionMeta.json" leaves once its download is queued (once a run).
    std::vector<std::string> m_coreAssets{"cloudManifest.json", "versionMeta.json"};
    // Per core asset whose download failed: the delay before the next try and what is left of it.
    struct Retry {
        float delay = 1.0f;
        float left = -1.0f;
    };
    std::map<std::string, Retry> m_retries;
    int m_state = NOT_INITIALISED;
    bool m_enabled = false;
    bool m_dateUpdated = false;
    bool m_packsAnnounced = false;
    std::shared_ptr<util::JSON> m_manifest;
    CloudManifest m_contents;
    std::string m_versionText;
    std::set<std::string> m_themeScripts;
    // NativeCloudAssets, when the manager was made for a game.
    std::shared_ptr<LuaCloudAssetManager> m_lua;
    std::map<std::string, lang::Ptr<CloudAsset>> m_assets;
    std::vector<lang::Ptr<CloudAssetBatch>> m_queue;
    lang::Ptr<CloudAssetBatch> m_current;
    AssetRegistry m_registry;
};

} // namespace CloudAssets
