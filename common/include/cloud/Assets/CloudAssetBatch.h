#pragma once

#include "cloud/Assets/CloudAsset.h"
#include "lang/Object.h"
#include "lang/Ptr.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace nbx {
class Assets;
}

namespace CloudAssets {

// One operation over a list of assets, run once. PROCESS installs the downloads on a worker of the
// batch's own; ERASE and NONE have no work and are done at their first update. DOWNLOAD asks the asset
// service for the assets' files; until the service exists a DOWNLOAD batch waits.
class CloudAssetBatch : public lang::Object {
public:
    CloudAssetBatch(const std::string& name, ECloudAssetOperation operation);
    // Joins the worker.
    ~CloudAssetBatch() override;

    void addAsset(const lang::Ptr<CloudAsset>& asset) { m_assets.push_back(asset); }
    const std::string& getName() const { return m_name; }
    ECloudAssetOperation getOperation() const { return m_operation; }
    float getProgress() const { return m_download ? m_download->progress.load() : 0.0f; }
    const std::vector<lang::Ptr<CloudAsset>>& getAssets() const { return m_assets; }

    // Once per frame while the batch is current: starts it at the first call; true once it is done.
    bool update();
    void startOperation(ECloudAssetOperation operation);
    // Joins the worker and drops it.
    void killCurrentOperation();

    // The asset service DOWNLOAD batches fetch through, which the cloud asset manager makes once the
    // identity is logged in; null (the start) holds every DOWNLOAD batch until one is set.
    static void setAssetService(std::shared_ptr<nbx::Assets> service);
    static std::shared_ptr<nbx::Assets> getAssetService();

private:
    // What a download's callbacks reach, which may outlive the batch.
    struct Download {
        std::vector<lang::Ptr<CloudAsset>> assets;
        std::atomic<bool> done{false};
        std::atomic<float> progress{0};
    };

    void download(nbx::Assets& service);
    // The assets that need the batch's operation; their error codes are cleared.
    std::vector<lang::Ptr<CloudAsset>> collectAssets();
    void process();

    std::string m_name;
    std::vector<lang::Ptr<CloudAsset>> m_assets;
    ECloudAssetOperation m_operation;
    std::unique_ptr<std::thread> m_thread;
    bool m_started = false;
    std::atomic<bool> m_done{false};
    std::shared_ptr<Download> m_download;
};

} // namespace CloudAssets
