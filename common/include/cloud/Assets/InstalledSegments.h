#pragma once

#include "cloud/Assets/AsyncCache.h"
#include "cloud/Assets/FileSystemSegment.h"
#include "cloudassets/SegmentedFileSystem.h"
#include "lang/Ptr.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace CloudAssets {

// The segments under "cloud_fs" in app data, as the segmented file system's backing. The folder is
// scanned at the first call, once the game's keys are in place: installs that were interrupted are
// removed, and every segment found is examined and verified.
class InstalledSegments : public SegmentedFileSystem::Backing {
public:
    static constexpr const char* ROOT = "cloud_fs";

    InstalledSegments();

    bool exists(const std::string& path) override;
    lang::Ptr<io::InputStream> open(const std::string& path) override;
    bool isCached(const std::string& path) override;
    lang::Ptr<io::InputStream> openFromSegment(const std::string& name, const std::string& path) override;
    void addSegment(const std::string& name) override;
    bool hasSegment(const std::string& name) override;
    bool installSegment(const std::string& name, const std::string& archivePath, const std::string& hash) override;
    bool removeSegment(const std::string& name, bool deleteFiles) override;
    int getSegmentState(const std::string& name) override;
    std::string getSegmentHash(const std::string& name) override;

    // Records which segment a path belongs to.
    void cachePath(const std::string& path, const std::string& name);
    lang::Ptr<FileSystemSegment> getSegment(const std::string& name);
    // The first installed segment, in registration order, that holds the path.
    lang::Ptr<FileSystemSegment> findSegment(const std::string& path);

private:
    // The folders of the root that are segments; interrupted installs are removed.
    std::vector<std::string> scan();
    void scanOnce();
    // Registers a new segment of the name; the caller holds the table's lock.
    lang::Ptr<FileSystemSegment> enter(const std::string& name);
    // The segment the path is bound to: the cached one when it is registered, else the first that holds it.
    lang::Ptr<FileSystemSegment> servingSegment(const std::string& path, bool& cached);

    std::recursive_mutex m_lock;
    bool m_scanned = false;
    std::unordered_map<std::string, lang::Ptr<FileSystemSegment>> m_segments;
    // Registration order, which decides between segments holding one path.
    std::vector<std::string> m_order;
    AsyncCache m_cache;
};

} // namespace CloudAssets
