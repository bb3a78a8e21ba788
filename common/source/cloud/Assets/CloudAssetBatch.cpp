/*
 * Runs one operation, a download or an installation, over a named group of assets. The owner calls
 * update() again and again: it starts the operation as soon as it can and later tells when it has
 * ended. Downloads go through the shared asset service and end in its callbacks, while
 * installations run on the batch's own thread. What the callbacks need lives in a shared Download
 * they hold only weakly, so a batch may be destroyed while its request is still running.
 */
#include "cloud/Assets/CloudAssetBatch.h"

#include "cloudassets/SegmentedFileSystem.h"
#include "lang/Log.h"
#include "veltra/assets/Assets.h"

#include <mutex>

namespace CloudAssets {

namespace {

constexpr const char* TAG = "CloudAssetBatch";

// The mutex guards only the pointer. Users get their own shared_ptr, which keeps the service alive
// through their call even when it is replaced meanwhile.
struct ServiceHolder {
    std::mutex mutex;
    std::shared_ptr<nbx::Assets> service;
};

ServiceHolder& serviceHolder() {
    static ServiceHolder holder;
    return holder;
}

} // namespace

void CloudAssetBatch::setAssetService(std::shared_ptr<nbx::Assets> service) {
    std::lock_guard lock(serviceHolder().mutex);
    serviceHolder().service = std::move(service);
}

std::shared_ptr<nbx::Assets> CloudAssetBatch::getAssetService() {
    std::lock_guard lock(serviceHolder().mutex);
    return serviceHolder().service;
}

CloudAssetBatch::CloudAssetBatch(const std::string& name, ECloudAssetOperation operation)
    : m_name(name), m_operation(operation) {}

CloudAssetBatch::~CloudAssetBatch() {
    // Comes first because the thread works on this object's members and must have ended before
    // they go.
    killCurrentOperation();
    // A download whose answer never comes here leaves its assets to their next refresh.
    if (m_download && !m_download->done)
        for (const auto& asset : m_download->assets)
            if (asset->getOperation() == DOWNLOAD) asset->setOperation(NONE);
}

// The call that starts the work returns false even when there was nothing to do, so an empty batch
// is reported as ended one call later.
bool CloudAssetBatch::update() {
    if (m_started) return m_done || (m_download && m_download->done);
    startOperation(m_operation);
    return false;
}

void CloudAssetBatch::startOperation(ECloudAssetOperation operation) {
    if (operation == DOWNLOAD) {
        const std::shared_ptr<nbx::Assets> service = getAssetService();
        // Tried again at the next update.
        if (!service) return;
        killCurrentOperation();
        m_started = true;
        download(*service);
        return;
    }
    killCurrentOperation();
    m_started = true;
    if (operation != PROCESS) {
        // Nothing to do for these.
        m_done = true;
        return;
    }
    // An exception leaving a thread's function ends the whole program, so it is caught here, and
    // m_done is set to keep the owner from waiting forever.
    m_thread = std::make_unique<std::thread>([this] {
        try {
            process();
        } catch (const std::exception&) {
            KESTRA_LOG(TAG, lang::log::ERROR, "Failed to process batch %s", m_name.c_str());
            m_done = true;
        }
    });
}

// Waits for the thread to finish its work and does not interrupt it, so the caller may block for
// the rest of an installation.
void CloudAssetBatch::killCurrentOperation() {
    if (m_thread && m_thread->joinable()) {
        try {
            m_thread->join();
        } catch (const std::exception& e) {
            KESTRA_LOG(TAG, lang::log::ERROR, "Failed to join current operation thread!!! %s", e.what());
        }
    }
    m_thread.reset();
}

// Asks every asset anew when the work starts, as its need may have changed while the batch was
// queued. The old error is cleared, or getState() would go on reporting NO_CONNECTION.
std::vector<lang::Ptr<CloudAsset>> CloudAssetBatch::collectAssets() {
    std::vector<lang::Ptr<CloudAsset>> collected;
    for (const auto& asset : m_assets)
        if (asset->getRequiredOperation() == m_operation) {
            asset->setErrorCode(0);
            collected.push_back(asset);
        }
    return collected;
}

void CloudAssetBatch::download(nbx::Assets& service) {
    m_download = std::make_shared<Download>();
    m_download->assets = collectAssets();
    if (m_download->assets.empty()) {
        m_done = true;
        return;
    }
    std::vector<std::string> names;
    for (const auto& asset : m_download->assets) {
        asset->setOperation(DOWNLOAD);
        names.push_back(asset->getName());
    }
    // A reply that comes after the batch is gone finds an expired pointer and touches nothing; the
    // destructor has then already ended the assets' operations.
    const std::weak_ptr<Download> state = m_download;
    const auto assetNamed = [](Download& download, const std::string& name) -> CloudAsset* {
        for (const auto& asset : download.assets)
            if (asset->getName() == name) return asset.ptr();
        return nullptr;
    };
    service.load(
        names,
        [state, assetNamed](const std::map<std::string, std::string>& paths) {
            const auto download = state.lock();
            if (!download) return;
            for (const auto& [name, path] : paths)
                if (CloudAsset* asset = assetNamed(*download, name)) {
                    // Refreshed while the asset still counts as downloading, so that nobody sees
                    // it idle with its old path and hash.
                    asset->refreshLocalState();
                    asset->setOperation(NONE);
                }
            // An asset the reply left out is not downloading any more either.
            for (const auto& asset : download->assets)
                if (asset->getOperation() == DOWNLOAD) asset->setOperation(NONE);
            // Set last: update() reports the end by this flag, and by then the assets must carry
            // their final state.
            download->done = true;
        },
        [state, assetNamed](const std::vector<std::string>& requested, const std::vector<std::string>&,
                            nbx::Assets::ErrorCode, const std::string& message) {
            const auto download = state.lock();
            if (!download) return;
            const int32_t code = CloudAsset::classifyError(message);
            for (const auto& name : requested)
                if (CloudAsset* asset = assetNamed(*download, name)) {
                    // The error goes in before the operation ends, so getState() moves from
                    // DOWNLOADING straight to the failure. All requested assets get the one code
                    // of the message.
                    asset->setErrorCode(code);
                    asset->setOperation(NONE);
                }
            for (const auto& asset : download->assets)
                if (asset->getOperation() == DOWNLOAD) asset->setOperation(NONE);
            download->done = true;
        },
        [state](const std::map<std::string, std::string>&, const std::vector<std::string>&, double total,
                double current) {
            // The total comes before the current amount: 200 and 50 give 0.25. A total of zero
            // gives 0 instead of a division by zero.
            if (const auto download = state.lock()) download->progress = total > 0 ? float(current / total) : 0.0f;
        });
}

void CloudAssetBatch::process() {
    const std::vector<lang::Ptr<CloudAsset>> assets = collectAssets();
    bool ok = true;
    try {
        for (const auto& asset : assets) {
            // Asked again just before each installation, because CloudAsset::process() may have
            // installed the same asset since it was collected.
            if (asset->getRequiredOperation() != PROCESS) continue;
            if (!SegmentedFileSystem::instance().installSegment(asset->getName(), asset->getLocalPath(),
                                                                asset->getLocalHash())) {
                KESTRA_LOG(TAG, lang::log::ERROR, "Processing asset %s failed!!", asset->getName().c_str());
                ok = false;
                // The first failure ends the batch. The assets behind it stay downloaded and can
                // go into a later batch.
                break;
            }
        }
    } catch (const std::exception&) {
        ok = false;
    }
    for (const auto& asset : assets)
        asset->setOperation(NONE);
    if (!ok) KESTRA_LOG(TAG, lang::log::ERROR, "Failed to process batch %s", m_name.c_str());
    // Also set after a failure: it means that the batch has ended, not that it succeeded, so the
    // owner has to look at the assets.
    m_done = true;
}

} // namespace CloudAssets
