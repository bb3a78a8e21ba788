/*
 * Keeps the game's downloadable packs up to date, driven by update() once per frame. Fresh hashes
 * from the server and the manifest tell which archives each pack needs; batches then download and
 * install them, one batch at a time from a queue. Core assets are queued by the manager itself,
 * packs by loadPacks(), when they may download by themselves, or by stepPack(). onInitDone() must
 * come first, as update() does nothing before it. Late service replies reach the manager through a
 * weak handle, so they may arrive after its end.
 */
#include "cloud/Assets/CloudAssetManager.h"

#include "assets/DynamicHandler.h"
#include "cloud/Assets/FileSystemSegment.h"
#include "cloud/Assets/InstallRecord.h"
#include "cloud/Assets/LuaCloudAssetManager.h"
#include "cloudassets/SegmentedFileSystem.h"
#include "data/DataFiles.h"
#include "framework/App.h"
#include "gamelua/GameApp.h"
#include "io/BundleFileSystem.h"
#include "io/IOException.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "util/JSON.h"
#include "veltra/assets/Assets.h"

#include <algorithm>
#include <mutex>

namespace CloudAssets {

namespace {

const char* const TAG = "CloudAssetManager";
// The game version a remote hash is recorded under.
const char* const GAME_VERSION = "6.6.0";
// Seconds: after a meta success or any failure but an exception (which retries sooner); the first request.
constexpr float META_INTERVAL = 300.0f;
constexpr float META_RETRY = 10.0f;
constexpr float META_SOON = 1.0f;
// Stops the countdown while a request runs.
constexpr float META_IDLE = -1000.0f;
// Seconds a failed core download waits at most before its next try.
constexpr float RETRY_LIMIT = 300.0f;
// Each of these two names serves at once as the name of the asset, of its batch, of its segment
// and of the file inside that segment.
const char* const MANIFEST = "cloudManifest.json";
const char* const VERSION_NOTICE = "versionMeta.json";
// Archives of packs that no longer exist, removed at start.
const char* const RETIRED[] = {
    "episodeVetchmoorCommon.7z", "episodeVetchmoorCommon_audio_16000hz-16bit-mono-mp3.7z",
    "episodeVetchmoorCommon_sheets_480x320.7z", "episodeVetchmoorCommon_sheets_1024x768.7z",
    "episodeVetchmoorCommon_sheets_2048x1536.7z"};

// Nested taking by the main thread is normal (getAsset inside initialize).
std::recursive_mutex& managerLock() {
    static std::recursive_mutex lock;
    return lock;
}

// The configuration's identity while it is logged in.
std::shared_ptr<nbx::IdentitySessionBase> readyIdentity() {
    // An exception while asking counts as not logged in, so callers need only test for null.
    try {
        const auto configuration = gamelua::VeltraCloudManager::getCloudConfiguration();
        return configuration->isReady() ? configuration->getIdentitySession() : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool serverDateReached(int year, int month, int day) {
    // An app of another type gives null here, and the date then counts as not reached.
    auto* app = dynamic_cast<gamelua::GameApp*>(framework::App::getInstance());
    return app && app->isServerDateReached(year, month, day);
}

} // namespace

// m_self holds the address of this object in shared memory. Service callbacks take a weak pointer
// to it and can so tell whether the manager still exists.
CloudAssetManager::CloudAssetManager(AssetScriptCalls scripts, AssetManagerSetup setup)
    : m_scripts(std::move(scripts)), m_setup(std::move(setup)), m_self(std::make_shared<CloudAssetManager*>(this)) {
    m_registry.load();
    m_lastMetaTime = now();
}

// The script calls stay empty during the delegated construction, because the Lua side is given
// this object and can be made only afterwards.
CloudAssetManager::CloudAssetManager(gamelua::GameLua* game)
    : CloudAssetManager(AssetScriptCalls{}, AssetManagerSetup{readyIdentity, {}, serverDateReached}) {
    m_lua = std::make_shared<LuaCloudAssetManager>(this, game);
    m_scripts = m_lua->scriptCalls();
}

CloudAssetManager::~CloudAssetManager() {
    // Released first, so that a metadata reply arriving from here on finds no manager to call.
    m_self.reset();
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    m_queue.clear();
    m_current = nullptr;
    // The service is shared by all batches and would otherwise outlive this manager.
    CloudAssetBatch::setAssetService(nullptr);
}

// On a return to the game, metadata older than 120 is asked for again soon, and long retry waits
// are cut: a wait of 200 s drops to 1 s. Entries without a running wait hold a negative value and
// keep it.
void CloudAssetManager::activate(bool active) {
    if (!active) return;
    if (now() - m_lastMetaTime >= 120) m_metaTimer = META_SOON;
    for (auto& [name, retry] : m_retries) {
        retry.delay = 1.0f;
        if (retry.left > retry.delay) retry.left = retry.delay;
    }
}

// Looks at each core asset every frame and queues the operation it needs. Assets with a batch
// queued or running are passed over, so no second one is made.
void CloudAssetManager::updateCoreAssets(float dt) {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    auto& segments = SegmentedFileSystem::instance();
    bool versionQueued = false;
    for (const auto& name : m_coreAssets) {
        if (isBatchActive(name)) continue;
        const auto asset = getAsset(name);
        const auto operation = asset->getRequiredOperation();
        Retry& retry = m_retries[name];
        if (operation == PROCESS) {
            if (segments.hasSegment(name)) segments.removeSegment(name, true);
            // Installations go to the front and downloads to the back, so a file already here does
            // not wait behind network work.
            queueAssetBatch(name, PROCESS, true);
        } else if (operation == DOWNLOAD) {
            if (asset->getErrorCode() != 0) {
                // Against a failing server a try every frame would be a tight loop of requests.
                if (retry.left < 0) {
                    // A negative value means that no wait is running, so this happens once per
                    // failure. From a delay of 1 the waits are 1, 2, 4 and so on up to 256, and
                    // then 300 each time.
                    retry.left = retry.delay;
                    retry.delay = std::min(retry.delay * 2, RETRY_LIMIT);
                    KESTRA_LOG(TAG, lang::log::INFO, "Download of %s failed; next try in %g s", name.c_str(),
                               double(retry.left));
                }
                // Held at 0 at the lowest, so that a wait that has run out is not mistaken for one
                // not yet begun. At 0 the download is queued again.
                retry.left = std::max(retry.left - dt, 0.0f);
                if (retry.left > 0) continue;
            }
            // Marks the wait as used up, so that the next failure begins a new and longer one.
            retry.left = -1.0f;
            queueAssetBatch(name, DOWNLOAD, false);
            if (name == "versionMeta.json") versionQueued = true;
        } else {
            // A core asset with nothing due and no error starts over with a fresh retry entry.
            if (asset->getErrorCode() == 0) retry = Retry{};
            if (segments.getSegmentState(name) < 0 && asset->getState() != CloudAsset::NO_CONNECTION) removeAsset(name);
        }
    }
    // Done after the loop, since erasing from the list inside it would invalidate the iteration.
    // The notice is so queued for download only once.
    if (versionQueued) std::erase(m_coreAssets, std::string("versionMeta.json"));
}

// Called on every frame the scripts allow and returns at once when the service exists, so the
// service appears as soon as an identity is logged in.
void CloudAssetManager::createAssetsService() {
    if (CloudAssetBatch::getAssetService() || !m_setup.identity) return;
    const auto identity = m_setup.identity();
    if (!identity) return;
    CloudAssetBatch::setAssetService(std::make_shared<nbx::Assets>(identity, nbx::Assets::SEGMENT_BACKEND_NONE));
    {
        std::lock_guard<std::recursive_mutex> hold(managerLock());
        // Assets made before the service existed read their file and recorded hash again.
        for (const auto& [name, asset] : m_assets) asset->refreshLocalState();
    }
    m_metaTimer = META_SOON;
}

// Only sends the request; the answer arrives in onMetadata() or onMetadataError(), and both set
// the timer for the next one.
void CloudAssetManager::startAssetMetaUpdate() {
    const auto service = CloudAssetBatch::getAssetService();
    if (!service) return;
    const std::weak_ptr<CloudAssetManager*> self = m_self;
    service->loadMetadata(
        [self](const std::map<std::string, nbx::Assets::Info>& assets) {
            const auto manager = self.lock();
            if (!manager) return;
            std::map<std::string, std::string> hashes;
            for (const auto& [name, info] : assets) hashes[name] = info.hash;
            (*manager)->onMetadata(hashes);
        },
        [self](const std::vector<std::string>&, const std::vector<std::string>& failed, nbx::Assets::ErrorCode code,
               const std::string& message) {
            if (const auto manager = self.lock()) (*manager)->onMetadataError(failed, code, message);
        });
}

// Records every hash with a usable name, but passes it on only to assets that a pack lists or that
// are already held. Other names get no asset object.
void CloudAssetManager::onMetadata(const std::map<std::string, std::string>& hashes) {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    std::set<std::string> packAssets;
    for (const auto& [pack, definition] : m_contents.getPacks()) {
        const auto names = getPackAssets(pack);
        packAssets.insert(names->begin(), names->end());
    }
    // The reply replaces the records as a whole, so names the server no longer lists disappear
    // from the registry.
    m_registry.meta.clear();
    for (const auto& [name, hash] : hashes) {
        // Such a name would become a path outside the asset folders.
        if (!isSegmentName(name)) {
            KESTRA_LOG(TAG, lang::log::ERROR, "Skipping asset meta of the name \"%s\": not a file name", name.c_str());
            continue;
        }
        m_registry.meta[name] = {name, hash, GAME_VERSION};
        if (packAssets.count(name) || m_assets.count(name)) getAsset(name)->setRemoteHash(hash);
    }
    // The hashes are fresh now, so packs need no longer be held back after a change of game
    // version.
    m_registry.requirePackUpdates = false;
    m_registry.save();
    m_metaTimer = META_INTERVAL;
    // Only noted here: update() reloads the packs once no batch is running or queued.
    m_metaUpdated = true;
    m_lastMetaTime = now();
}

void CloudAssetManager::onMetadataError(const std::vector<std::string>& failed, int32_t code,
                                        const std::string& message) {
    KESTRA_LOG(TAG, lang::log::ERROR, "Failed to get asset meta %s", message.c_str());
    for (const auto& name : failed)
        KESTRA_LOG(TAG, lang::log::ERROR, "Tried to request file %s that is missing.", name.c_str());
    // Any other failure also tries again, later: else the hashes stayed stale until an activation.
    m_metaTimer = code == nbx::Assets::ERROR_EXCEPTION ? META_RETRY : META_INTERVAL;
}

// Until this call update() returns at once, so no service is made and nothing is requested.
void CloudAssetManager::onInitDone() {
    m_enabled = true;
    initialize();
}

void CloudAssetManager::initialize() {
    if (!m_enabled || m_state != NOT_INITIALISED) return;
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    // Making the asset registers its segment, which must happen before loadCloudManifest() asks
    // for the segment's state.
    getAsset(MANIFEST);
    scanThemeScripts();
    // Set before the manifest is loaded: packPasses() refuses every pack in any other state, and
    // the packs already installed would then not be announced.
    m_state = INITIALISED;
    createAssetsService();
    loadCloudManifest();
    removeObsoleteAssets();
}

// Collects the names of the theme scripts in the bundle, which getPackAssets() hands on when it
// works out a pack's archives. A missing folder leaves the set empty.
void CloudAssetManager::scanThemeScripts() {
    m_themeScripts.clear();
    const std::string root = gamelua::folderNames().resourceRoot;
    const std::string folder = root.empty() ? "scripts/themes" : root + "/scripts/themes";
    if (!io::BundleFileSystem::isDirectory(folder)) return;
    try {
        for (const auto& entry : io::BundleFileSystem::enumerate(folder, "theme*.lua", io::DirEntry::TYPE_FILE, false))
            m_themeScripts.insert(entry.name);
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Cannot list the theme scripts: %s", e.what());
    }
}

// Steps the running batch or starts the next one, then finishes a pending cleaning, and only then
// looks after packs, metadata and core assets. The scripts can hold back new work, but a batch
// already running is stepped in any case.
void CloudAssetManager::update(float dt) {
    if (!m_enabled) return;
    const bool allow = m_scripts.allowNewBackgroundThread && m_scripts.allowNewBackgroundThread();
    if (allow) createAssetsService();
    if (m_current) {
        updateCurrentBatch();
    } else if (!m_queue.empty() && allow) {
        {
            std::lock_guard<std::recursive_mutex> hold(managerLock());
            m_current = m_queue.front();
            m_queue.erase(m_queue.begin());
        }
        updateCurrentBatch();
    }
    // A running batch is allowed to end first, because the cleaning deletes the files it may be
    // working on.
    if (m_state == CLEANING && m_queue.empty() && !m_current) cleanUp();
    if (!CloudAssetBatch::getAssetService() || m_state == CLEANING) return;
    // Waits for an idle queue; the two flags stay set until then, so news that arrives during a
    // batch is not lost.
    if (m_manifest && (m_metaUpdated || m_dateUpdated) && !m_current && m_queue.empty()) {
        loadPacks();
        saveRegistry();
        m_metaUpdated = m_dateUpdated = false;
    }
    if (m_metaTimer > 0) m_metaTimer = std::max(m_metaTimer - dt, 0.0f);
    // At 0 it waits for a frame the scripts allow.
    if (m_metaTimer == 0 && allow) {
        // Neither above nor equal to 0, so no second request starts meanwhile. Set before the
        // call, or a reply given during it would have its new time overwritten.
        m_metaTimer = META_IDLE;
        startAssetMetaUpdate();
    }
    updateCoreAssets(dt);
}

void CloudAssetManager::cleanUp() {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    // The names are copied because removeAsset() erases from the map that would otherwise be
    // walked.
    std::vector<std::string> names;
    for (const auto& [name, asset] : m_assets) names.push_back(name);
    for (const auto& name : names) removeAsset(name);
    m_assets.clear();
    m_manifest.reset();
    m_versionText.clear();
    m_contents.clearArchives();
    DynamicHandler::clearLoadListCache();
    // Lifts the block on new batches. The early metadata request then begins the fetching anew.
    m_state = INITIALISED;
    m_metaTimer = META_SOON;
}

// Returns true only in the frame in which the batch ends. Finished downloads need no more here, as
// their installation is queued by updateCoreAssets() or stepPack(); finished installations are
// read in or announced.
bool CloudAssetManager::updateCurrentBatch() {
    if (!m_current || !m_current->update()) return false;
    lang::Ptr<CloudAssetBatch> done;
    {
        std::lock_guard<std::recursive_mutex> hold(managerLock());
        done = m_current;
        // Cleared before the follow-up work, since a batch still current blocks its name:
        // loadCloudManifest() could not remove the manifest asset. The local pointer keeps the
        // batch alive.
        m_current = nullptr;
    }
    if (done->getOperation() != PROCESS) return true;
    const std::string& name = done->getName();
    if (name == MANIFEST) {
        loadCloudManifest();
    } else if (name == VERSION_NOTICE) {
        checkVersionMeta();
    } else if (isPackAccessible(name)) {
        if (m_scripts.notifyPackInstalled) m_scripts.notifyPackInstalled(name);
    } else {
        KESTRA_LOG(TAG, lang::log::ERROR, "Pack %s did not install succesfully!!", name.c_str());
    }
    return true;
}

// Makes the asset on first use and sets the recorded remote hash on every call. The constructor
// throws for a name that is no file name, and nothing is added then.
lang::Ptr<CloudAsset> CloudAssetManager::getAsset(const std::string& name) {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    auto found = m_assets.find(name);
    if (found == m_assets.end()) found = m_assets.emplace(name, new CloudAsset(name, this)).first;
    const auto meta = m_registry.meta.find(name);
    if (meta != m_registry.meta.end()) found->second->setRemoteHash(meta->second.remoteHash);
    return found->second;
}

// Deletes the asset's files as well as the object. It does nothing for a name not held or one
// whose own batch is queued or running.
void CloudAssetManager::removeAsset(const std::string& name) {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    if (isBatchActive(name)) return;
    const auto found = m_assets.find(name);
    if (found == m_assets.end()) return;
    found->second->cleanup();
    m_assets.erase(found);
}

bool CloudAssetManager::isBatchActive(const std::string& name) const {
    return static_cast<bool>(findBatch(name));
}

lang::Ptr<CloudAssetBatch> CloudAssetManager::findBatch(const std::string& name) const {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    if (m_current && m_current->getName() == name) return m_current;
    for (const auto& batch : m_queue)
        if (batch->getName() == name) return batch;
    return nullptr;
}

// Keeps at most one batch per name, whatever its operation, and takes none during cleaning. False
// means that the batch was not taken.
bool CloudAssetManager::enqueueBatch(const lang::Ptr<CloudAssetBatch>& batch, bool front) {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    if (!batch || m_state == CLEANING || isBatchActive(batch->getName())) return false;
    m_queue.insert(front ? m_queue.begin() : m_queue.end(), batch);
    return true;
}

bool CloudAssetManager::queueAssetBatch(const std::string& name, ECloudAssetOperation operation, bool front) {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    if (m_state == CLEANING || isBatchActive(name)) return false;
    lang::Ptr<CloudAssetBatch> batch = new CloudAssetBatch(name, operation);
    batch->addAsset(getAsset(name));
    return enqueueBatch(batch, front);
}

bool CloudAssetManager::isDownloading() const {
    return m_current && m_current->getOperation() == DOWNLOAD;
}

// Installations still in the queue count too, whereas isDownloading() looks only at the running
// batch.
bool CloudAssetManager::isProcessing() const {
    if (m_current && m_current->getOperation() == PROCESS) return true;
    return std::any_of(m_queue.begin(), m_queue.end(), [](const auto& b) { return b->getOperation() == PROCESS; });
}

// Empties the queue only; the running batch goes on to its end.
void CloudAssetManager::cancelOperations() {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    m_queue.clear();
}

void CloudAssetManager::cancelPackOperation(const std::string& name) {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    std::erase_if(m_queue, [&](const auto& b) { return b->getName() == name && b->getOperation() != ERASE; });
}

// Only marks the request. update() does the deleting once the running batch has ended, and
// enqueueBatch() refuses new ones until then.
void CloudAssetManager::deleteAllCloudData() {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    m_state = CLEANING;
    m_queue.clear();
}

// Reads the manifest from its installed segment and replaces the one held only after it parsed as
// an object. Without an installed segment it returns quietly, and the end of the manifest's own
// batch calls it again.
void CloudAssetManager::loadCloudManifest() {
    auto& segments = SegmentedFileSystem::instance();
    if (segments.getSegmentState(MANIFEST) != FileSystemSegment::INSTALLED) return;
    std::shared_ptr<util::JSON> manifest;
    const lang::Ptr<io::InputStream> stream = segments.openFromSegment(MANIFEST, MANIFEST);
    if (!stream) {
        // Installed without its file: fetched again.
        KESTRA_LOG(TAG, lang::log::ERROR, "The installed %s holds no file; fetching it again", MANIFEST);
        // Made first, so that its segment goes with it.
        getAsset(MANIFEST);
        removeAsset(MANIFEST);
        return;
    }
    try {
        manifest = loadJSONDataFile(stream.get(), false);
        if (manifest->getType() != util::JSON::Object) throw lang::Exception("The manifest's root is no object");
    } catch (const std::exception& e) {
        // The same bytes come until the remote hash changes; the manifest held stays.
        KESTRA_LOG(TAG, lang::log::ERROR, "Cannot read %s: %s", MANIFEST, e.what());
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> hold(managerLock());
        m_manifest = manifest;
        // The version text is built on demand and kept, so it must be dropped with the manifest it
        // was made from.
        m_versionText.clear();
        m_contents.apply(*manifest);
    }
    loadPacks();
    // The packs found accessible are announced in one go only once. Later ones are announced
    // singly as their batches end, so a reloaded manifest does not repeat them.
    if (m_packsAnnounced) return;
    for (const auto& [pack, definition] : m_contents.getPacks())
        if (isPackAccessible(pack) && m_scripts.notifyPackInstalled) m_scripts.notifyPackInstalled(pack);
    m_packsAnnounced = true;
}

// Compares the installed notice with the game version and tells the scripts when there is an
// update; the argument is true only when that update is required. A notice that cannot be read is
// logged and changes nothing.
void CloudAssetManager::checkVersionMeta() {
    auto& segments = SegmentedFileSystem::instance();
    if (getAsset(VERSION_NOTICE)->getState() != CloudAsset::READY || !segments.isCached(VERSION_NOTICE)) return;
    const lang::Ptr<io::InputStream> stream = segments.openFromSegment(VERSION_NOTICE, VERSION_NOTICE);
    if (!stream) return;
    VersionNotice notice;
    try {
        notice = VersionNotice::read(*loadJSONDataFile(stream.get(), false));
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Cannot read %s: %s", VERSION_NOTICE, e.what());
        return;
    }
    const auto verdict = notice.verdict(GAME_VERSION);
    if (verdict != VersionNotice::NOTHING && m_scripts.notifyUpdateAvailable)
        m_scripts.notifyUpdateAvailable(verdict == VersionNotice::UPDATE_REQUIRED);
}

// A release build leaves out the repository address: for revision 123 the second line is then just
// " (123)". Before a manifest is loaded the text is empty.
std::string CloudAssetManager::getCloudDataVersionString() {
    if (!m_manifest) return "";
    if (m_versionText.empty()) {
        const bool release = m_scripts.releaseBuild && m_scripts.releaseBuild();
        m_versionText = std::string("Cloud data\n");
        if (!release) m_versionText.append(m_contents.getSvnUrl());
        m_versionText.append(" (").append(m_contents.getSvnRevision()).append(")");
    }
    return m_versionText;
}

// Never null, as an empty set stands in before the manifest is loaded. Callers keep the pointer in
// a local while they loop, because a range-for over a dereferenced temporary could outlive the
// set.
std::shared_ptr<const std::set<std::string>> CloudAssetManager::getPackAssets(const std::string& pack) {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    if (!m_manifest) return std::make_shared<const std::set<std::string>>();
    return m_contents.getPackAssets(pack, m_scripts.deviceProfile, m_themeScripts);
}

// Works in two passes, so that every archive has its final flag before any pack is queued. An
// archive shared by several packs keeps the flag of the last pack walked.
void CloudAssetManager::loadPacks() {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    for (const auto& [pack, definition] : m_contents.getPacks()) {
        bool download = definition.autoDownload && !hasCloudDataDir(pack);
        // A date replaces the plain autoDownload rule altogether: a negative year allows the
        // download at once, any other date only when the server date has reached it.
        if (definition.hasAutoDownloadDate)
            download = definition.year < 0 || (m_setup.serverDateReached &&
                                               m_setup.serverDateReached(definition.year, definition.month,
                                                                         definition.day));
        const auto archives = getPackAssets(pack);
        for (const auto& name : *archives)
            getAsset(name)->setAutoDownload(download);
    }
    for (const auto& [pack, definition] : m_contents.getPacks()) {
        if (definition.subType != "episode" && definition.subType != "other") continue;
        // Any archive that needs its download and may fetch it by itself brings the pack's download.
        bool wanted = false;
        const auto archives = getPackAssets(pack);
        for (const auto& name : *archives) {
            const auto asset = getAsset(name);
            wanted = wanted || (asset->getRequiredOperation() == DOWNLOAD && asset->isAutoDownload());
        }
        if (wanted) queuePackBatch(pack, DOWNLOAD, false);
    }
}

// Shared test of isPackAccessible() and isPackInstalled(): every archive must pass, and a pack
// without archives fails. Only the accessible form also fails while fresh hashes are awaited after
// a change of game version.
bool CloudAssetManager::packPasses(const std::string& pack, bool installed) {
    if (m_state != INITIALISED) return false;
    const auto archives = getPackAssets(pack);
    if (archives->empty()) return false;
    auto& segments = SegmentedFileSystem::instance();
    for (const auto& name : *archives) {
        if (!installed && m_registry.requirePackUpdates) return false;
        const auto asset = getAsset(name);
        const auto operation = asset->getRequiredOperation();
        if (operation == NONE && segments.getSegmentState(name) == FileSystemSegment::INSTALLED) continue;
        // Theme archives of an episode need only be present, not installed, which matches
        // queuePackBatch() leaving them out of installations.
        if (isEpisodePack(pack) && isThemeAsset(name)) {
            const int32_t state = asset->getState();
            const bool present = state == CloudAsset::DOWNLOADED || state == CloudAsset::READY;
            if (present && (installed || operation != DOWNLOAD)) continue;
        }
        return false;
    }
    return true;
}

bool CloudAssetManager::isPackAccessible(const std::string& pack) {
    return packPasses(pack, false);
}

bool CloudAssetManager::isPackInstalled(const std::string& pack) {
    return packPasses(pack, true);
}

// A batch of the pack's own name decides first, running before queued. Otherwise the archives are
// asked, and the numerically smallest state speaks for the pack, so one archive left behind holds
// back the whole. An archive that failed or lacks a required hash ends the search at once.
int32_t CloudAssetManager::getPackStatus(const std::string& pack) {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    if (m_state == CLEANING) return PACK_CLEANING;
    if (!m_manifest) return CloudAsset::NEED_REMOTE_META;
    const bool service = static_cast<bool>(CloudAssetBatch::getAssetService());
    if (m_current && m_current->getName() == pack) {
        if (m_current->getOperation() == PROCESS) return CloudAsset::PROCESSING;
        if (m_current->getOperation() == DOWNLOAD) return service ? CloudAsset::DOWNLOADING : CloudAsset::NO_CONNECTION;
        return PACK_FAILURE;
    }
    for (const auto& batch : m_queue)
        if (batch->getName() == pack) return batch->getOperation() == PROCESS ? int32_t(CloudAsset::PROCESSING) : int32_t(PACK_QUEUED);
    const auto archives = getPackAssets(pack);
    if (archives->empty()) return PACK_FAILURE;
    int32_t status = PACK_FAILURE;
    for (const auto& name : *archives) {
        const auto asset = getAsset(name);
        if (m_registry.requirePackUpdates && !asset->isRemoteHashKnown()) {
            status = CloudAsset::NEED_REMOTE_META;
            break;
        }
        const int32_t state = asset->getState();
        if (state == CloudAsset::NO_CONNECTION || state == PACK_FAILURE) {
            status = state;
            break;
        }
        status = std::min(status, state);
    }
    // States up to DOWNLOADING need the network to get further, so without a service they are
    // reported as no connection. Later states stand, as installing needs only the local file.
    if (!service && status <= CloudAsset::DOWNLOADING) status = CloudAsset::NO_CONNECTION;
    return status;
}

// Moves a pack one step on and queues at most one batch, so it has to be called repeatedly: first
// for the download, then for the installation.
void CloudAssetManager::stepPack(const std::string& pack) {
    if (isBatchActive(pack) || m_state != INITIALISED) return;
    int32_t status = getPackStatus(pack);
    if (isPackAccessible(pack)) {
        // The pack can be used already, so its update goes behind the other work, and a downloaded
        // one is installed only while an identity is logged in.
        if (status == CloudAsset::REQUIRES_UPDATE) queuePackBatch(pack, DOWNLOAD, false);
        else if (status == CloudAsset::DOWNLOADED && configurationReady()) queuePackBatch(pack, PROCESS, true);
        return;
    }
    if (status == CloudAsset::NO_CONNECTION || status == PACK_FAILURE) {
        const auto archives = getPackAssets(pack);
        for (const auto& name : *archives) {
            const auto asset = getAsset(name);
            if (m_registry.requirePackUpdates && !asset->isRemoteHashKnown())
                KESTRA_LOG(TAG, lang::log::ERROR, " Asset %s remote hash is unknown and asset update is required! ",
                           name.c_str());
            // Removing a failed archive also drops its stored error. The next getAsset() makes it
            // anew, so the status read again below can lead to a new download.
            const int32_t state = asset->getState();
            if (state == CloudAsset::NO_CONNECTION || state == PACK_FAILURE) removeAsset(name);
        }
        status = getPackStatus(pack);
    }
    if (status == CloudAsset::REQUIRES_UPDATE || status == CloudAsset::NOT_DOWNLOADED)
        queuePackBatch(pack, DOWNLOAD, false);
    else if (status == CloudAsset::DOWNLOADED)
        queuePackBatch(pack, PROCESS, true);
}

// Takes only the archives that need this very operation. A batch left without any is queued all
// the same and ends without work.
bool CloudAssetManager::queuePackBatch(const std::string& pack, ECloudAssetOperation operation, bool front) {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    if (isBatchActive(pack)) return false;
    lang::Ptr<CloudAssetBatch> batch = new CloudAssetBatch(pack, operation);
    const auto archives = getPackAssets(pack);
    for (const auto& name : *archives) {
        const auto asset = getAsset(name);
        const auto required = asset->getRequiredOperation();
        const bool take =
            operation == DOWNLOAD ? required == DOWNLOAD
            : operation == PROCESS ? asset->getState() == CloudAsset::DOWNLOADED && required == PROCESS &&
                                         !(isEpisodePack(pack) && isThemeAsset(name))
                                   : false;
        if (take) batch->addAsset(asset);
    }
    return enqueueBatch(batch, front);
}

// Installs on the calling thread, without a batch, and holds the manager's lock meanwhile, so the
// caller waits for every archive of the pack.
void CloudAssetManager::syncInstallPack(const std::string& pack) {
    if (!m_contents.findPack(pack) || !m_manifest) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Attempting to install %s that is not included in packs!", pack.c_str());
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> hold(managerLock());
        try {
            const auto archives = getPackAssets(pack);
            for (const auto& name : *archives) {
                const auto asset = getAsset(name);
                if (asset->getRequiredOperation() == PROCESS) asset->process();
            }
        } catch (const std::exception&) {
            return;
        }
    }
    if (m_scripts.notifyPackInstalled) m_scripts.notifyPackInstalled(pack);
}

// Installs the autoInstall packs that are fully downloaded before it returns. Packs in any other
// state are left alone.
void CloudAssetManager::startLoading() {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    if (!m_manifest) return;
    for (const auto& [pack, definition] : m_contents.getPacks())
        if (definition.autoInstall && getPackStatus(pack) == CloudAsset::DOWNLOADED) syncInstallPack(pack);
}

// A running batch reports its own progress. Otherwise it is the mean over the archives, each
// counting 0 or 1: three of four present give 0.75.
float CloudAssetManager::getPackProgress(const std::string& pack) {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    if (m_current && m_current->getName() == pack) return m_current->getProgress();
    const auto archives = getPackAssets(pack);
    if (archives->empty()) return 0.0f;
    float sum = 0;
    for (const auto& name : *archives)
        sum += getAsset(name)->getProgress();
    return sum / float(archives->size());
}

void CloudAssetManager::removeObsoleteAssets() {
    for (const char* name : RETIRED)
        removeAsset(name);
}

// A setup without an identity call counts as not ready.
bool CloudAssetManager::configurationReady() const {
    return m_setup.identity && m_setup.identity();
}

} // namespace CloudAssets
