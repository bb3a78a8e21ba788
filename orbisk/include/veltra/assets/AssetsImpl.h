#pragma once

#include "veltra/assets/AssetRegistry.h"
#include "veltra/assets/Assets.h"
#include "veltra/core/ServiceRequest.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nbx {

class ServiceImplBase;

namespace assets {

// The apdrive asset query: app-scoped, with no time-out of its own.
class AssetRequest : public AppRequest {
public:
    using AppRequest::AppRequest;
};

// An apdrive reply: the records by name (the first of a name kept) and the failed names.
struct AssetInfoReply {
    std::map<std::string, Assets::Info> assets;
    std::vector<std::string> failed;
};

// Throws nbx::Exception with the reply's fault: text that is no such reply, an empty name, URL or
// hash, or a name that would leave the assets folder.
AssetInfoReply readAssetInfoReply(const std::string& text);
// A relative path of plain segments: no "." or ".." segment, no empty one, no backslash or control byte.
bool isSafeAssetName(const std::string& name);

// One load's or the metadata requests' work, on a worker thread: the query, the download decision
// and the callbacks, posted through the owner.
class AssetsImpl {
public:
    AssetsImpl(std::shared_ptr<IdentitySessionBase> identity, ServiceImplBase* owner,
               const Assets::Settings& settings);

    // Throws nbx::Exception "Unsupported segment backend." for an unknown backend.
    static std::string backendToApiVersion(Assets::SegmentBackend backend);
    std::pair<std::map<std::string, Assets::Info>, std::vector<std::string>> fetchAssetInfo(
        const std::vector<std::string>& names);
    // Posts exactly one success or error callback.
    void load(const std::vector<std::string>& names, const Assets::LoadSuccess& onSuccess,
              const Assets::Error& onError, const Assets::Progress& onProgress);
    void loadMetadata(const std::vector<std::string>& names, const Assets::MetadataSuccess& onSuccess,
                      const Assets::Error& onError);
    // Serves each asset from disk when its recorded and actual MD5 and its size match, else downloads it.
    std::map<std::string, std::string> loadFromAssetInfo(const std::map<std::string, Assets::Info>& records);
    void loadFromServerAndSave(const Assets::Info& info);
    void reportHttpProgressFunction(double bytes);

protected:
    std::shared_ptr<IdentitySessionBase> identity;
    double totalBytes = 0;
    double completedBytes = 0;
    double currentBytes = 0;
    Assets::Progress progress;
    std::map<std::string, std::string> completedAssets;
    std::vector<std::string> pendingAssets;
    AssetRegistry registry;
    ServiceImplBase* owner;
    Assets::SegmentBackend segmentBackend;
    bool resumeEnabled;

private:
    // The asset's file matches the record, read back whole.
    bool isStored(const Assets::Info& info);
};

} // namespace assets
} // namespace nbx
