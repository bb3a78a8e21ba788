#include "cloud/Assets/CloudAssetBatch.h"

#include "cloudassets/SegmentedFileSystem.h"
#include "lang/Log.h"

namespace CloudAssets {

namespace {

constexpr const char* TAG = "CloudAssetBatch";

} // namespace

CloudAssetBatch::CloudAssetBatch(const std::string& name, ECloudAssetOperation operation)
    : m_name(name), m_operation(operation) {}

CloudAssetBatch::~CloudAssetBatch() {
    killCurrentOperation();
}

bool CloudAssetBatch::update() {
    if (m_started) return m_done;
    startOperation(m_operation);
    return false;
}

void CloudAssetBatch::startOperation(ECloudAssetOperation operation) {
    if (operation == DOWNLOAD) return;
    killCurrentOperation();
    m_started = true;
    if (operation != PROCESS) {
        // Nothing to do for these.
        m_done = true;
        return;
    }
    m_thread = std::make_unique<std::thread>([this] {
        try {
            process();
        } catch (const std::exception&) {
            KESTRA_LOG(TAG, lang::log::ERROR, "Failed to process batch %s", m_name.c_str());
            m_done = true;
        }
    });
}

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

std::vector<lang::Ptr<CloudAsset>> CloudAssetBatch::collectAssets() {
    std::vector<lang::Ptr<CloudAsset>> collected;
    for (const auto& asset : m_assets)
        if (asset->getRequiredOperation() == m_operation) {
            asset->setErrorCode(0);
            collected.push_back(asset);
        }
    return collected;
}

void CloudAssetBatch::process() {
    const std::vector<lang::Ptr<CloudAsset>> assets = collectAssets();
    bool ok = true;
    try {
        for (const auto& asset : assets) {
            if (asset->getRequiredOperation() != PROCESS) continue;
            if (!SegmentedFileSystem::instance().installSegment(asset->getName(), asset->getLocalPath(),
                                                                asset->getLocalHash())) {
                KESTRA_LOG(TAG, lang::log::ERROR, "Processing asset %s failed!!", asset->getName().c_str());
                ok = false;
                break;
            }
        }
    } catch (const std::exception&) {
        ok = false;
    }
    for (const auto& asset : assets)
        asset->setOperation(NONE);
    if (!ok) KESTRA_LOG(TAG, lang::log::ERROR, "Failed to process batch %s", m_name.c_str());
    m_done = true;
}

} // namespace CloudAssets
