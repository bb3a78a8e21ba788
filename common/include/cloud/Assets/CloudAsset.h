#pragma once

#include "lang/Object.h"

#include <cstdint>
#include <string>

namespace CloudAssets {

class CloudAssetManager;

enum ECloudAssetOperation : int32_t { NONE = -1, DOWNLOAD = 0, PROCESS = 1, ERASE = 2 };

// One file of the asset delivery service: its remote hash, the hash of its download in "assets_service/"
// and the hash installed in its segment, from which its state and next operation follow.
class CloudAsset : public lang::Object {
public:
    enum State : int32_t {
        REQUIRES_UPDATE = 1,
        NEED_REMOTE_META = 2,
        NOT_DOWNLOADED = 3,
        DOWNLOADING = 5,
        DOWNLOADED = 6,
        PROCESSING = 7,
        READY = 8,
        NO_CONNECTION = 101,
    };

    // What the scripts see of a state; "NOT DOWNLOADED" for a value without a text.
    static const char* stateText(int32_t state);
    // The class of a download failure message: 2 host, 4 not found, 3 SSL, 5 offline, 6 other.
    static int32_t classifyError(const std::string& message);

    // Throws lang::Exception for a name that is not a single path component (it becomes one).
    CloudAsset(const std::string& name, CloudAssetManager* manager);

    const std::string& getName() const { return m_name; }
    CloudAssetManager* getManager() const { return m_manager; }
    int32_t getState();
    ECloudAssetOperation getRequiredOperation();
    // 1 when DOWNLOADED or READY, else 0.
    float getProgress();
    bool isRemoteHashKnown();
    void setRemoteHash(const std::string& hash);
    std::string getLocalPath();
    std::string getLocalHash();
    int32_t getErrorCode();
    void setErrorCode(int32_t code);
    bool isAutoDownload() const { return m_autoDownload; }
    void setAutoDownload(bool autoDownload) { m_autoDownload = autoDownload; }

    // Reads the download and its recorded hash again; a download without one is deleted.
    void refreshLocalState();
    // Installs the download on this thread.
    void process();
    // Deletes the download and the installed segment.
    void cleanup();
    ECloudAssetOperation getOperation();
    void setOperation(ECloudAssetOperation operation);

private:
    bool needsDownload();
    bool isDownloaded();
    std::string installedHash() const;

    std::string m_name;
    std::string m_localPath;
    CloudAssetManager* m_manager;
    ECloudAssetOperation m_operation = NONE;
    int32_t m_errorCode = 0;
    std::string m_remoteHash;
    std::string m_localHash;
    bool m_autoDownload = false;
};

} // namespace CloudAssets
