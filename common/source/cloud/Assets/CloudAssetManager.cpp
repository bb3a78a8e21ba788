#include "cloud/Assets/CloudAssetManager.h"

#include <algorithm>
#include <mutex>

namespace CloudAssets {

namespace {

// Nested taking by the main thread is normal (getAsset inside initialize).
std::recursive_mutex& managerLock() {
    static std::recursive_mutex lock;
    return lock;
}

} // namespace

CloudAssetManager::CloudAssetManager(AssetScriptCalls scripts) : m_scripts(std::move(scripts)) {
    m_registry.load();
}

CloudAssetManager::~CloudAssetManager() {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    m_queue.clear();
    m_current = nullptr;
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
}

void CloudAssetManager::update(float) {
    if (!m_enabled) return;
    const bool allow = m_scripts.allowNewBackgroundThread && m_scripts.allowNewBackgroundThread();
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
}

void CloudAssetManager::cleanUp() {
    std::lock_guard<std::recursive_mutex> hold(managerLock());
    std::vector<std::string> names;
    for (const auto& [name, asset] : m_assets) names.push_back(name);
    for (const auto& name : names) removeAsset(name);
    m_assets.clear();
    m_state = INITIALISED;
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
