#include "cloud/Assets/CloudAssetManager.h"

#include "cloud/Assets/InstallRecord.h"
#include "cloudassets/SegmentedFileSystem.h"
#include "lang/Log.h"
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

// Nested taking by the main thread is normal (getAsset inside initialize).
std::recursive_mutex& managerLock() {
    static std::recursive_mutex lock;
    return lock;
}

} // namespace

CloudAssetManager::CloudAssetManager(AssetScriptCalls scripts, AssetManagerSetup setup)
    : m_scripts(std::move(scripts)), m_setup(std::move(setup)), m_self(std::make_shared<CloudAssetManager*>(this)) {
    m_registry.load();
    m_lastMetaTime = now();
}

CloudAssetManager::~CloudAssetManager() {
    m_self.reset();
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    m_queue.clear();
    m_current = nullptr;
    CloudAssetBatch::setAssetService(nullptr);
}

void CloudAssetManager::activate(bool active) {
    if (!active) return;
    if (now() - m_lastMetaTime >= 120) m_metaTimer = META_SOON;
    for (auto& [name, retry] : m_retries) {
        retry.delay = 1.0f;
        if (retry.left > retry.delay) retry.left = retry.delay;
    }
}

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
            queueAssetBatch(name, PROCESS, true);
        } else if (operation == DOWNLOAD) {
            if (asset->getErrorCode() != 0) {
                // Against a failing server a try every frame would be a tight loop of requests.
                if (retry.left < 0) {
                    retry.left = retry.delay;
                    retry.delay = std::min(retry.delay * 2, RETRY_LIMIT);
                }
                retry.left = std::max(retry.left - dt, 0.0f);
                if (retry.left > 0) continue;
            }
            retry.left = -1.0f;
            queueAssetBatch(name, DOWNLOAD, false);
            if (name == "versionMeta.json") versionQueued = true;
        } else {
            if (asset->getErrorCode() == 0) retry = Retry{};
            if (segments.getSegmentState(name) < 0 && asset->getState() != CloudAsset::NO_CONNECTION) removeAsset(name);
        }
    }
    if (versionQueued) std::erase(m_coreAssets, std::string("versionMeta.json"));
}

void CloudAssetManager::createAssetsService() {
    if (CloudAssetBatch::getAssetService() || !m_setup.identity) return;
    const auto identity = m_setup.identity();
    if (!identity) return;
    CloudAssetBatch::setAssetService(std::make_shared<nbx::Assets>(identity, nbx::Assets::SEGMENT_BACKEND_NONE));
    {
        std::lock_guard<std::recursive_mutex> hold(managerLock());
        for (const auto& [name, asset] : m_assets) asset->refreshLocalState();
    }
    m_metaTimer = META_SOON;
}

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

void CloudAssetManager::onMetadata(const std::map<std::string, std::string>& hashes) {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    m_registry.meta.clear();
    for (const auto& [name, hash] : hashes) {
        // Such a name would become a path outside the asset folders.
        if (!isSegmentName(name)) {
            KESTRA_LOG(TAG, lang::log::ERROR, "Skipping asset meta of the name \"%s\": not a file name", name.c_str());
            continue;
        }
        m_registry.meta[name] = {name, hash, GAME_VERSION};
        const auto found = m_assets.find(name);
        if (found != m_assets.end()) found->second->setRemoteHash(hash);
    }
    m_registry.requirePackUpdates = false;
    m_registry.save();
    m_metaTimer = META_INTERVAL;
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

void CloudAssetManager::onInitDone() {
    m_enabled = true;
    initialize();
}

void CloudAssetManager::initialize() {
    if (!m_enabled || m_state != NOT_INITIALISED) return;
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    getAsset("cloudManifest.json");
    m_state = INITIALISED;
    createAssetsService();
}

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
    if (m_state == CLEANING && m_queue.empty() && !m_current) cleanUp();
    if (!CloudAssetBatch::getAssetService() || m_state == CLEANING) return;
    if (m_metaTimer > 0) m_metaTimer = std::max(m_metaTimer - dt, 0.0f);
    // At 0 it waits for a frame the scripts allow.
    if (m_metaTimer == 0 && allow) {
        m_metaTimer = META_IDLE;
        startAssetMetaUpdate();
    }
    updateCoreAssets(dt);
}

void CloudAssetManager::cleanUp() {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    std::vector<std::string> names;
    for (const auto& [name, asset] : m_assets) names.push_back(name);
    for (const auto& name : names) removeAsset(name);
    m_assets.clear();
    m_state = INITIALISED;
    m_metaTimer = META_SOON;
}

bool CloudAssetManager::updateCurrentBatch() {
    if (!m_current || !m_current->update()) return false;
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    m_current = nullptr;
    return true;
}

lang::Ptr<CloudAsset> CloudAssetManager::getAsset(const std::string& name) {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    auto found = m_assets.find(name);
    if (found == m_assets.end()) found = m_assets.emplace(name, new CloudAsset(name, this)).first;
    const auto meta = m_registry.meta.find(name);
    if (meta != m_registry.meta.end()) found->second->setRemoteHash(meta->second.remoteHash);
    return found->second;
}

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

bool CloudAssetManager::isProcessing() const {
    if (m_current && m_current->getOperation() == PROCESS) return true;
    return std::any_of(m_queue.begin(), m_queue.end(), [](const auto& b) { return b->getOperation() == PROCESS; });
}

void CloudAssetManager::cancelOperations() {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    m_queue.clear();
}

void CloudAssetManager::cancelPackOperation(const std::string& name) {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    std::erase_if(m_queue, [&](const auto& b) { return b->getName() == name && b->getOperation() != ERASE; });
}

void CloudAssetManager::deleteAllCloudData() {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    m_state = CLEANING;
    m_queue.clear();
}

} // namespace CloudAssets
