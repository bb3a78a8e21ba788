/*
 * Tracks one downloadable archive through its download and its installation as a segment. Three
 * hashes drive the decisions: the remote one from the server, the local one recorded for the
 * downloaded file, and the installed one of the segment. needsDownload() and isDownloaded()
 * compare them, and getState() and getRequiredOperation() build their answers on these two. The
 * locks are shared by all assets, so a slow step under one of them holds up every other asset.
 */
#include "cloud/Assets/CloudAsset.h"

#include "cloud/Assets/FileSystemSegment.h"
#include "cloud/Assets/InstallRecord.h"
#include "cloudassets/SegmentedFileSystem.h"
#include "io/AppDataFileSystem.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "veltra/core/CloudRegistry.h"

#include <mutex>

namespace CloudAssets {

namespace {

constexpr const char* TAG = "CloudAsset";
const std::string DOWNLOADS = "assets_service/";
const std::string HASH_KEY = "assets#";

// One each for every asset; the state lock is taken before the file lock.
std::recursive_mutex& stateLock() {
    static std::recursive_mutex lock;
    return lock;
}
std::recursive_mutex& fileLock() {
    static std::recursive_mutex lock;
    return lock;
}

SegmentedFileSystem& segments() {
    return SegmentedFileSystem::instance();
}

} // namespace

const char* CloudAsset::stateText(int32_t state) {
    switch (state) {
    case 0: return "CLEANING";
    case REQUIRES_UPDATE: return "REQUIRES_UPDATE";
    case NEED_REMOTE_META: return "NEED_REMOTE_META";
    case 4: return "QUEUED";
    case DOWNLOADING: return "DOWNLOADING";
    case DOWNLOADED: return "DOWNLOADED";
    case PROCESSING: return "PROCESSING";
    case READY: return "READY";
    case NO_CONNECTION: return "NO CONNECTION";
    case 102: return "FAILURE";
    default: return "NOT DOWNLOADED";
    }
}

// Searches for each text anywhere in the message, and the first hit wins: "HTTP error 404 Not
// Found" gives 4. Every other message gives 6, never 0, because 0 stands for no error in
// getState().
int32_t CloudAsset::classifyError(const std::string& message) {
    static const std::pair<const char*, int32_t> CLASSES[] = {
        {"Couldn't resolve host name", 2},
        {"404 Not Found", 4},
        {"SSL connect error", 3},
        {"The Internet connection appears to be offline.", 5},
    };
    for (const auto& [text, code] : CLASSES)
        if (message.find(text) != std::string::npos) return code;
    return 6;
}

CloudAsset::CloudAsset(const std::string& name, CloudAssetManager* manager) : m_name(name), m_manager(manager) {
    // Checked before the name is used at all, since it is appended to the download folder to form
    // a path.
    if (!isSegmentName(name)) throw lang::Exception(lang::Format("Asset name {0} is not a file name", name));
    segments().addSegment(name);
    refreshLocalState();
}

std::string CloudAsset::installedHash() const {
    return segments().getSegmentHash(m_name);
}

// Path and hash end up both set or both empty. When the removal below fails, the path is still
// cleared, so the leftover file does not count as a download.
void CloudAsset::refreshLocalState() {
    std::lock_guard lock(fileLock());
    const std::string path = DOWNLOADS + m_name;
    if (!io::AppDataFileSystem::exists(path)) {
        m_localPath.clear();
        m_localHash.clear();
        return;
    }
    m_localPath = path;
    m_localHash = nbx::CloudRegistry::getString(HASH_KEY + m_name);
    if (!m_localHash.empty()) return;
    // A download without its recorded hash is not trusted.
    try {
        io::AppDataFileSystem::remove(path);
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Cannot remove %s: %s", path.c_str(), e.what());
    }
    m_localPath.clear();
}

// True in three cases: there is neither file nor segment; the file's hash differs from the remote
// one; or there is no local hash and the installed one differs from the remote one. An unknown
// remote hash fails both comparisons, so it does not make an existing copy stale.
bool CloudAsset::needsDownload() {
    std::lock_guard lock(fileLock());
    const bool fileExists = !m_localPath.empty() && io::AppDataFileSystem::exists(m_localPath);
    const std::string installed = installedHash();
    if (!fileExists && installed.empty()) return true;
    if (fileExists && !m_localHash.empty() && !m_remoteHash.empty() && m_localHash != m_remoteHash) return true;
    return m_localHash.empty() && !installed.empty() && !m_remoteHash.empty() && installed != m_remoteHash;
}

// Tells whether a download waits to be installed. With local hash "b" and installed "a" it is
// true; once "b" is installed it turns false.
bool CloudAsset::isDownloaded() {
    std::lock_guard lock(fileLock());
    if (m_localHash.empty()) return false;
    const std::string installed = installedHash();
    return installed.empty() || installed != m_localHash;
}

// The order decides the answer. A running operation hides everything else, and a stored error
// counts only while no segment is installed, so an asset that is installed stays usable after a
// failed update.
int32_t CloudAsset::getState() {
    std::lock_guard lock(stateLock());
    if (m_operation == DOWNLOAD) return DOWNLOADING;
    if (m_operation == PROCESS) return PROCESSING;
    const bool installed = segments().getSegmentState(m_name) == FileSystemSegment::INSTALLED;
    if (!installed && m_errorCode != 0) return NO_CONNECTION;
    if (needsDownload()) return NOT_DOWNLOADED;
    if (isDownloaded()) return DOWNLOADED;
    std::lock_guard files(fileLock());
    if (!installed && m_remoteHash.empty()) return NEED_REMOTE_META;
    if (m_localHash.empty() && installedHash().empty()) return NOT_DOWNLOADED;
    if (m_remoteHash.empty() || m_localHash.empty()) return READY;
    // A present file with a differing hash was already answered above as NOT_DOWNLOADED. This line
    // is reached with, for example, local and installed hash "a", the file itself gone and the
    // remote hash "b".
    return m_remoteHash != m_localHash ? REQUIRES_UPDATE : READY;
}

// The download is asked for first, so an outdated file is fetched again instead of being
// installed.
ECloudAssetOperation CloudAsset::getRequiredOperation() {
    if (needsDownload()) return DOWNLOAD;
    return isDownloaded() ? PROCESS : NONE;
}

float CloudAsset::getProgress() {
    const int32_t state = getState();
    return state == DOWNLOADED || state == READY ? 1.0f : 0.0f;
}

bool CloudAsset::isRemoteHashKnown() {
    std::lock_guard lock(fileLock());
    return !m_remoteHash.empty();
}

void CloudAsset::setRemoteHash(const std::string& hash) {
    std::lock_guard lock(fileLock());
    m_remoteHash = hash;
}

std::string CloudAsset::getLocalPath() {
    std::lock_guard lock(stateLock());
    std::lock_guard files(fileLock());
    return m_localPath;
}

std::string CloudAsset::getLocalHash() {
    std::lock_guard lock(fileLock());
    return m_localHash;
}

int32_t CloudAsset::getErrorCode() {
    std::lock_guard lock(stateLock());
    return m_errorCode;
}

void CloudAsset::setErrorCode(int32_t code) {
    std::lock_guard lock(stateLock());
    m_errorCode = code;
}

ECloudAssetOperation CloudAsset::getOperation() {
    std::lock_guard lock(stateLock());
    return m_operation;
}

void CloudAsset::setOperation(ECloudAssetOperation operation) {
    std::lock_guard lock(stateLock());
    // Ending an operation (NONE) is no new one: every finished download would report a fault.
    if (operation != NONE && m_operation != NONE)
        KESTRA_LOG("", lang::log::ERROR, "Tried to set new operation when operation was running");
    m_operation = operation;
}

// Installs on the calling thread. A failure is only logged, since neither a return value nor an
// exception reports it; callers see it in the state afterwards.
void CloudAsset::process() {
    {
        // Held only for the two fields. Other threads can then ask getState() during the
        // installation and get PROCESSING instead of waiting.
        std::lock_guard lock(stateLock());
        m_operation = PROCESS;
        m_errorCode = 0;
    }
    bool installed = false;
    try {
        const std::string path = getLocalPath();
        installed = !path.empty() && io::AppDataFileSystem::isFile(path) &&
                    segments().installSegment(m_name, path, getLocalHash());
    } catch (const std::exception&) {
        installed = false;
    }
    std::lock_guard lock(stateLock());
    m_operation = NONE;
    if (!installed) KESTRA_LOG(TAG, lang::log::ERROR, "Failed to process %s", m_name.c_str());
}

// Removes the file, its recorded hash and the segment. An exception from the file removal goes on
// to the caller, and the hash and the segment are then still there.
void CloudAsset::cleanup() {
    std::lock_guard lock(stateLock());
    m_errorCode = 0;
    const std::string path = DOWNLOADS + m_name;
    if (io::AppDataFileSystem::exists(path)) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Deleting %s cloud_assets file as precaution!", m_name.c_str());
        io::AppDataFileSystem::remove(path);
        std::lock_guard files(fileLock());
        m_localHash.clear();
        // The recorded hash must go along with the file, or a later file at this path would be
        // taken for the old download.
        nbx::CloudRegistry::setString(HASH_KEY + m_name, "");
    }
    if (segments().hasSegment(m_name)) segments().eraseSegment(m_name);
}

} // namespace CloudAssets
