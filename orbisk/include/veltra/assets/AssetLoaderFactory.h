#pragma once

#include "veltra/assets/AssetLoader.h"
#include "veltra/assets/Assets.h"

#include <functional>
#include <memory>
#include <vector>

namespace nbx::assets {

// Chooses the resume when it is enabled, a partial file of the same server version exists and the
// server takes byte ranges; else the download from the beginning.
class AssetLoaderFactory {
public:
    using Condition = std::function<bool(const Assets::Info&)>;

    explicit AssetLoaderFactory(bool resumeEnabled);

    bool isResumeEnabled() const { return m_resumeEnabled; }
    // The conditions run in order and stop at the first false, so the HEAD request comes last.
    std::shared_ptr<AssetLoader> createLoader(const Assets::Info& info) const;

private:
    bool m_resumeEnabled;
    std::vector<Condition> m_conditions;
};

namespace conditions {

AssetLoaderFactory::Condition checkResumeEnabled(const AssetLoaderFactory& factory);
AssetLoaderFactory::Condition partialFileExists();
// The partial file's recorded server hash is the record's.
AssetLoaderFactory::Condition assetHashUnchanged();
// A HEAD of the URL answers 200 with the line "Accept-Ranges: bytes"; a failed HEAD is a warning
// and false.
AssetLoaderFactory::Condition httpRangeSupported();

} // namespace conditions

} // namespace nbx::assets
