#pragma once

#include "cloud/Assets/InstallRecord.h"
#include "io/InputStream.h"
#include "lang/Object.h"
#include "lang/Ptr.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace CloudAssets {

class AsyncCache;

// One installed cloud asset: the folder "<root>/<name>" in app data. A name ending in ".7z" is a pack
// unpacked there with its meta file; any other holds the plain asset's file. Every install is staged
// in a hidden folder beside it, verified, and put in place by one rename; the hash file records every
// file, and the files are verified again when an existing folder is examined.
class FileSystemSegment : public lang::Object {
public:
    enum State : int32_t {
        NOT_INITIALIZED = 0,
        CLEAR = 1,
        UNPACKING = 2,
        NEEDS_UPDATE = 3,
        INSTALLED = 4,
        READ_FAILURE = -1,
        INSTALL_FAILURE = -2,
        POSTPROCESS_FAILURE = -3,
    };
    enum Kind : int32_t { PLAIN = 1, GRAPHICS = 2, AUDIO = 3, DATA = 4 };

    // The version whose packs are served; others install to NEEDS_UPDATE.
    static constexpr const char* GAME_VERSION = "6.6.0";
    // Downloads beyond this are refused unread.
    static constexpr uint64_t MAX_ARCHIVE_SIZE = uint64_t(1) << 30;
    // The prefix of staging folders; the start-up scan removes those it finds.
    static constexpr const char* STAGING_PREFIX = ".install-";

    // Examines an existing folder; cache (not owned, may be null) learns the paths the meta file lists.
    FileSystemSegment(const std::string& root, const std::string& name, AsyncCache* cache);
    // The post-processing of an existing install (a sheets pack's load list), which the owner runs once
    // it holds none of its own locks: the load-list registry takes its lock and looks files up.
    void postProcessExisting();
    ~FileSystemSegment() override;

    const std::string& getName() const { return m_name; }
    int32_t getState() const { return m_state; }
    int32_t getKind() const;
    std::string getHash() const;
    bool isPack() const { return m_isPack; }

    // Without force only an INSTALLED segment answers.
    lang::Ptr<io::InputStream> open(const std::string& path, bool force);
    bool contains(const std::string& path, bool force) const;

    // Creates the folder when missing; NOT_INITIALIZED becomes CLEAR.
    void prepareInstall();
    // Installs the download at archivePath (app data), whose MD5 must be hash.
    bool installPack(const std::string& archivePath, const std::string& hash);
    // Deletes the folder; NOT_INITIALIZED.
    void erase();

private:
    struct Content {
        std::unordered_set<std::string> files;
        bool hasFileList = false;
        std::string sourceGameVersion;
        InstallRecord record;
    };

    void examine();
    // The meta file of a pack's folder (app-data path): its file list and source version.
    Content readMeta(const std::string& folder) const;
    // Writes the pack's entries into folder, recording each file.
    void unpack(const std::vector<uint8_t>& archive, const std::string& folder, InstallRecord& record) const;
    // Puts the verified staging folder in place of the segment's; the old one is left at staging.
    void swapIn(const std::string& staging);
    void adopt(Content content);
    void postProcess();
    int32_t servedState(const std::string& sourceVersion) const;
    std::string hashFileName() const { return baseName(m_name) + ".hash.json"; }
    std::string metaFileName() const { return baseName(m_name) + ".meta.json"; }

    std::string m_name;
    std::string m_root;
    std::string m_path;
    bool m_isPack;
    AsyncCache* m_cache;
    std::atomic<int32_t> m_state{NOT_INITIALIZED};
    mutable std::atomic<int32_t> m_kind{0};
    mutable std::recursive_mutex m_lock;
    // Guarded by m_lock.
    Content m_content;
    std::string m_installedBy;
};

} // namespace CloudAssets
