#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nbx {

class IdentitySessionBase;

// Named files of the cloud backend, downloaded into "assets_service/" of app data and kept there.
// Every operation returns at once; its callbacks run later on the main thread, never after the
// facade is gone.
class Assets {
public:
    // The version of the asset API and the form of its request.
    enum SegmentBackend : int32_t {
        SEGMENT_BACKEND_NONE = 0,
        SEGMENT_BACKEND_ZENITH = 1,
        // Deprecated; asks as SEGMENT_BACKEND_ZENITH does.
        SEGMENT_BACKEND_PROFILER = 2,
    };

    struct Settings {
        SegmentBackend segmentBackend = SEGMENT_BACKEND_NONE;
        // Lets an interrupted download continue with a range request.
        bool resumeEnabled = false;
    };

    // One asset as the server describes it.
    struct Info {
        std::string name;
        // The expected MD5 of the file, as the server writes it.
        std::string hash;
        std::string url;
        int64_t size = 0;
    };

    enum ErrorCode : int32_t {
        // The server listed requested assets as failed; the message is "Assets not found".
        ERROR_ASSETS_NOT_FOUND = -1,
        // The operation ended with an nbx::Exception, whose text is the message.
        ERROR_EXCEPTION = -100,
    };

    // Asset name to its path relative to app data ("assets_service/" + name).
    using LoadSuccess = std::function<void(const std::map<std::string, std::string>& paths)>;
    using MetadataSuccess = std::function<void(const std::map<std::string, Info>& assets)>;
    // The names asked for (none for metadata), the server's failed names, the code and the message.
    using Error = std::function<void(const std::vector<std::string>& requested, const std::vector<std::string>& failed,
                                     ErrorCode code, const std::string& message)>;
    // Once per asset as it is done: the assets done before it, those not yet done (it among them),
    // and the byte sums of the whole load and of what is done, it included.
    using Progress = std::function<void(const std::map<std::string, std::string>& completed,
                                        const std::vector<std::string>& pending, double totalBytes,
                                        double currentBytes)>;

    class Impl;

    // Without resuming. A null identity throws nbx::Exception "Assets: Identity is null.".
    Assets(std::shared_ptr<IdentitySessionBase> identity, SegmentBackend segmentBackend);
    Assets(std::shared_ptr<IdentitySessionBase> identity, const Settings& settings);
    Assets(const Assets&) = delete;
    Assets& operator=(const Assets&) = delete;
    // Running jobs finish on their own; their callbacks are dropped.
    virtual ~Assets();

    // Downloads what is missing or changed and reports every asset's path. The progress callback may
    // be empty.
    void load(const std::vector<std::string>& names, const LoadSuccess& onSuccess, const Error& onError,
              const Progress& onProgress = {});
    // The records of every asset, without downloading.
    void loadMetadata(const MetadataSuccess& onSuccess, const Error& onError);

private:
    Impl* m_impl;
};

} // namespace nbx
