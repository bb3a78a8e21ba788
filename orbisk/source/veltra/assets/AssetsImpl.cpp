/*
 * Turns a list of asset names into files in the app's storage. load and loadMetadata both ask the
 * cloud for records through fetchAssetInfo; load then hands them to loadFromAssetInfo, which
 * downloads those that isStored can't confirm. Answers and progress reports are posted through the
 * owner, with copies of what they need. The pending and completed lists and the byte counts are
 * members, reset at the start of loadFromAssetInfo and read by reportHttpProgressFunction, so they
 * describe one load at a time.
 */
#include "veltra/assets/AssetsImpl.h"

#include "StoredFile.h"
#include "io/AppDataFileSystem.h"
#include "io/IOException.h"
#include "io/InputStream.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "lang/LogText.h"
#include "util/JSON.h"
#include "veltra/assets/AssetFiles.h"
#include "veltra/assets/AssetLoaderFactory.h"
#include "veltra/core/Body.h"
#include "veltra/core/Exception.h"
#include "veltra/core/HttpCloudClient.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/core/ServiceImplBase.h"

#include <algorithm>
#include <optional>

namespace nbx::assets {

using detail::TAG;

namespace {

const char* const NOT_FOUND = "Assets not found";

// None for a record whose name would leave the assets folder: that one is skipped, the others kept.
std::optional<Assets::Info> readRecord(const util::JSON& element) {
    Assets::Info info;
    info.name = element.at("name").getString();
    if (info.name.empty()) throw Exception("Received empty asset id from server");
    // The empty name is tested first: isSafeAssetName refuses it too, but here that would skip the
    // record and not fail the whole reply.
    if (!isSafeAssetName(info.name)) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Received unsafe asset name from server, skipped: \"%s\"",
                   lang::log::printable(info.name, 100).c_str());
        return std::nullopt;
    }
    // A cdnURL is taken only when it is a string; a null or a number there falls back to url. An
    // empty cdnURL doesn't fall back: it is chosen here and refused below.
    const auto cdn = element.find("cdnURL");
    info.url = cdn && cdn->getType() == util::JSON::String ? cdn->getString() : element.at("url").getString();
    if (info.url.empty()) throw Exception("Received empty asset URL from server");
    info.hash = element.at("hash").getString();
    if (info.hash.empty()) throw Exception("Received empty hash from server");
    info.size = element.at("size").getInt();
    return info;
}

} // namespace

// Two try blocks give each array its own error text. root is declared ahead of them since the
// second reads what the first parsed.
AssetInfoReply readAssetInfoReply(const std::string& text) {
    AssetInfoReply reply;
    util::JSON root;
    try {
        root = util::JSON::parse(text);
        for (const util::JSON& element : root.at("assets").getArray()) {
            std::optional<Assets::Info> info = readRecord(element);
            // A name listed again keeps its first record.
            if (info) reply.assets.emplace(info->name, std::move(*info));
        }
    } catch (const util::JSON::JSONException&) {
        throw Exception("Could not parse Asset info response from server");
    }
    try {
        for (const util::JSON& name : root.at("failedAssets").getArray())
            reply.failed.push_back(name.getString());
    } catch (const util::JSON::JSONException&) {
        throw Exception("Could not parse failed Asset info response from server");
    }
    return reply;
}

// Walks the name one slash-separated segment at a time. "maps/a.bin" yields "maps" and "a.bin" and
// passes; "maps/../a.bin" stops at ".."; "maps/" fails since the segment after its last slash is
// empty.
bool isSafeAssetName(const std::string& name) {
    if (name.empty() || name.front() == '/') return false;
    // Taking the byte as unsigned char matters: where char is signed, the bytes of UTF-8 letters
    // would be negative, fall below 0x20 and be refused.
    if (std::any_of(name.begin(), name.end(),
                    [](unsigned char c) { return c < 0x20 || c == 0x7f || c == '\\'; }))
        return false;
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string_view segment(name.data() + start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (end == name.size()) return true;
        start = end + 1;
    }
}

AssetsImpl::AssetsImpl(std::shared_ptr<IdentitySessionBase> identity, ServiceImplBase* owner,
                       const Assets::Settings& settings)
    : identity(std::move(identity)), owner(owner), segmentBackend(settings.segmentBackend),
      resumeEnabled(settings.resumeEnabled) {}

// The version goes with the form of the exchange: fetchAssetInfo sends a GET with "1" and a POST
// with a JSON body with "2". The switch has no default, so a value outside the enum reaches the
// throw.
std::string AssetsImpl::backendToApiVersion(Assets::SegmentBackend backend) {
    switch (backend) {
    case Assets::SEGMENT_BACKEND_NONE:
        return "1";
    case Assets::SEGMENT_BACKEND_ZENITH:
        return "2";
    case Assets::SEGMENT_BACKEND_PROFILER:
        KESTRA_LOG(TAG, lang::log::WARNING,
                   "SEGMENT_BACKEND_PROFILER has been deprecated. Use SEGMENT_BACKEND_ZENITH instead!");
        return "2";
    }
    KESTRA_LOG(TAG, lang::log::ERROR, "Unsupported segment backend: %d", static_cast<int>(backend));
    throw Exception("Unsupported segment backend.");
}

std::pair<std::map<std::string, Assets::Info>, std::vector<std::string>> AssetsImpl::fetchAssetInfo(
    const std::vector<std::string>& names) {
    AssetRequest request("apdrive", backendToApiVersion(segmentBackend), "assets");
    std::string text;
    try {
        if (segmentBackend == Assets::SEGMENT_BACKEND_NONE) {
            for (const std::string& name : names)
                request.addParameter({"name", name});
            text = HttpCloudClient().get(*identity, request).body;
        } else {
            util::JSON app;
            // An unreadable profile isn't fatal: app keeps its default value and the request goes
            // out with it.
            try {
                app = util::JSON::parse(identity->getVariablesJson());
            } catch (const util::JSON::JSONException& e) {
                KESTRA_LOG(TAG, lang::log::WARNING, "Failed to parse profile payload: %s", e.what());
            }
            util::JSON body(util::JSON::Object);
            body["request"]["variables"]["app"] = std::move(app);
            // With no names the body has no "names" member at all, rather than an empty array.
            if (!names.empty()) {
                util::JSON list(util::JSON::Array);
                for (const std::string& name : names)
                    list.getArray().emplace_back(name);
                body["names"] = std::move(list);
            }
            request.setBody(JsonBody(body));
            text = HttpCloudClient().post(*identity, request).body;
        }
    } catch (const Exception& e) {
        // A 404 still lists the assets found and those that were not.
        if (e.getCode() != 404) {
            KESTRA_LOG(TAG, lang::log::WARNING, "Caught exception while retrieving hash from assets: %d %s",
                       static_cast<int>(e.getCode()), e.what());
            throw;
        }
        text = e.what();
    }
    AssetInfoReply reply = readAssetInfoReply(text);
    return {std::move(reply.assets), std::move(reply.failed)};
}

// A single name reported as failed ends the load before any download, so the records found with it
// are not fetched either. An empty onProgress leaves an earlier one in force.
void AssetsImpl::load(const std::vector<std::string>& names, const Assets::LoadSuccess& onSuccess,
                      const Assets::Error& onError, const Assets::Progress& onProgress) {
    if (onProgress) progress = onProgress;
    std::string message;
    try {
        const auto [records, failed] = fetchAssetInfo(names);
        if (!failed.empty()) {
            // The callbacks are captured by copy, as load may have returned by the time they run.
            // failed = failed makes a copy under its own name because a structured binding can't
            // be captured directly before C++20.
            owner->postCallback([onError, names, failed = failed] {
                if (onError) onError(names, failed, Assets::ERROR_ASSETS_NOT_FOUND, NOT_FOUND);
            });
            return;
        }
        const std::map<std::string, std::string> paths = loadFromAssetInfo(records);
        owner->postCallback([onSuccess, paths] {
            if (onSuccess) onSuccess(paths);
        });
        return;
    } catch (const std::exception& e) {
        // Any failure answers: the caller waits for one callback or the other.
        message = e.what();
    }
    KESTRA_LOG(TAG, lang::log::WARNING, "Caught exception while loading files: %s", message.c_str());
    owner->postCallback([onError, names, message] {
        if (onError) onError(names, {}, Assets::ERROR_EXCEPTION, message);
    });
}

// Same lookup and error answers as load, but the records themselves are the result: nothing is
// downloaded and the progress members stay untouched.
void AssetsImpl::loadMetadata(const std::vector<std::string>& names, const Assets::MetadataSuccess& onSuccess,
                              const Assets::Error& onError) {
    std::string message;
    try {
        const auto [records, failed] = fetchAssetInfo(names);
        if (failed.empty())
            owner->postCallback([onSuccess, records = records] {
                if (onSuccess) onSuccess(records);
            });
        else
            owner->postCallback([onError, names, failed = failed] {
                if (onError) onError(names, failed, Assets::ERROR_ASSETS_NOT_FOUND, NOT_FOUND);
            });
        return;
    } catch (const std::exception& e) {
        message = e.what();
    }
    owner->postCallback([onError, names, message] {
        if (onError) onError(names, {}, Assets::ERROR_EXCEPTION, message);
    });
}

// A download that fails throws out of the loop, so later assets aren't tried. Those already stored
// keep their files and hashes, and the next load can pass over them through isStored.
std::map<std::string, std::string> AssetsImpl::loadFromAssetInfo(const std::map<std::string, Assets::Info>& records) {
    pendingAssets.clear();
    completedAssets.clear();
    totalBytes = completedBytes = currentBytes = 0;
    for (const auto& [name, info] : records) {
        pendingAssets.push_back(name);
        totalBytes += static_cast<double>(info.size);
    }
    std::map<std::string, std::string> result;
    const std::string* previous = nullptr;
    for (const auto& [name, info] : records) {
        result[name] = localPath(name);
        // An asset counts as completed in the report after its own.
        if (progress && previous) {
            completedAssets[*previous] = localPath(*previous);
            pendingAssets.erase(std::find(pendingAssets.begin(), pendingAssets.end(), *previous));
        }
        previous = &name;
        if (!isStored(info)) loadFromServerAndSave(info);
        // With records of 100 and 50 bytes, the first report gives 100 of 150 with both pending,
        // the second 150 of 150 with the first completed and the second still pending.
        // completedBytes grows only after the report, or the size would count twice.
        if (progress) reportHttpProgressFunction(static_cast<double>(info.size));
        completedBytes += static_cast<double>(info.size);
    }
    return result;
}

// The checks run from cheap to costly: the registry's hash, the file's length, then a checksum
// over the file. The last catches a file whose bytes changed while its length and registry entry
// did not. An exception counts as not stored, which leads to a new download.
bool AssetsImpl::isStored(const Assets::Info& info) {
    const std::string path = localPath(info.name);
    try {
        // A path the file system refuses is no stored file either.
        const std::string recorded = registry.get(info.name);
        if (recorded.empty() || !sameHash(recorded, info.hash)) return false;
        const uint64_t size = io::AppDataFileSystem::createInputStream(path)->available();
        if (info.size < 0 || size != static_cast<uint64_t>(info.size)) return false;
        if (sameHash(calculateChecksum(info), info.hash)) return true;
        KESTRA_LOG(TAG, lang::log::WARNING, "Stored asset %s no longer matches its recorded hash, downloading it again",
                   info.name.c_str());
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Unable to open local file while it was supposed to exist: %s : %s ",
                   path.c_str(), e.what());
    }
    return false;
}

void AssetsImpl::loadFromServerAndSave(const Assets::Info& info) {
    try {
        AssetLoaderFactory(resumeEnabled).createLoader(info)->load(info);
    } catch (const lang::Exception& e) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Unable to save file to device: %s", e.what());
        throw Exception("Unable to save file to device");
    }
    try {
        io::AppDataFileSystem::setExcludeFromBackupFlag(localPath(info.name), true);
    } catch (const io::IOException&) {
        // A file system without extended attributes keeps the file in its backups.
    }
}

// bytes counts within the current asset and is added to completedBytes, the total of the assets
// before it. The lists and counts are copied into the callback, because the load may have moved on
// by the time it runs.
void AssetsImpl::reportHttpProgressFunction(double bytes) {
    currentBytes = completedBytes + bytes;
    if (!progress) return;
    owner->postCallback([callback = progress, completed = completedAssets, pending = pendingAssets,
                         total = totalBytes, current = currentBytes] { callback(completed, pending, total, current); });
}

} // namespace nbx::assets
