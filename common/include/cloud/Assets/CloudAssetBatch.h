#pragma once

#include "cloud/Assets/CloudAsset.h"
#include "lang/Object.h"
#include "lang/Ptr.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace CloudAssets {

// One operation over a list of assets, run once. PROCESS installs the downloads on a worker of the
// batch's own; ERASE and NONE have no work and are done at their first update. DOWNLOAD goes through the
// asset service, which the cloud asset manager provides; until it exists a DOWNLOAD batch waits.
class CloudAssetBatch : public lang::Object {
public:
    CloudAssetBatch(const std::string& name, ECloudAssetOperation operation);
    // Joins the worker.
    ~CloudAssetBatch() override;

    void addAsset(const lang::Ptr<CloudAsset>& asset) { m_assets.push_back(asset); }
    const std::string& getName() const { return m_name; }
    ECloudAssetOperation getOperation() const { return m_operation; }
    float getProgress() const { return m_progress; }
    const std::vector<lang::Ptr<CloudAsset>>& getAssets() const { return m_assets; }

    // Once per frame while the batch is current: starts it at the first call; true once it is done.
    bool update();
    void startOperation(ECloudAssetOperation operation);
    // Joins the worker and drops it.
    void killCurrentOperation();

private:
    // The assets that need the batch's operation; their error codes are cleared.
    std::vector<lang::Ptr<CloudAsset>> collectAssets();
    void process();

    std::string m_name;
    std::vector<lang::Ptr<CloudAsset>> m_assets;
    ECloudAssetOperation m_operation;
    std::unique_ptr<std::thread> m_thread;
    bool m_started = false;
    std::atomic<bool> m_done{false};
    float m_progress = 0;
};

} // namespace CloudAssets
