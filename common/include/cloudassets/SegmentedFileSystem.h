#pragma once

#include "io/InputStream.h"
#include "lang/Ptr.h"

#include <memory>
#include <mutex>
#include <string>

namespace CloudAssets {

// The files served by the installed cloud asset packs, one segment per asset. Until the game's cloud
// services install a backing it serves nothing and every lookup falls through to the bundle.
class SegmentedFileSystem {
public:
    // What holds the segments; game paths arrive without a leading "/". A backing that holds no
    // segments answers every question with "none".
    class Backing {
    public:
        virtual ~Backing() = default;
        virtual bool exists(const std::string& path) = 0;
        // Null when no installed segment serves the path.
        virtual lang::Ptr<io::InputStream> open(const std::string& path) = 0;

        // Whether the path cache names a segment for the path.
        virtual bool isCached(const std::string&) { return false; }
        // The path from that segment only (recorded in the path cache); null when it does not serve it.
        virtual lang::Ptr<io::InputStream> openFromSegment(const std::string&, const std::string&) { return nullptr; }
        // Registers the segment of an asset name, examining its folder; an existing one stays.
        virtual void addSegment(const std::string&) {}
        virtual bool hasSegment(const std::string&) { return false; }
        // Installs the download (app-data path) whose MD5 is hash into the segment.
        virtual bool installSegment(const std::string&, const std::string&, const std::string&) { return false; }
        // Unregisters the segment, deleting its folder with deleteFiles.
        virtual bool removeSegment(const std::string&, bool) { return false; }
        // The segment's state (0 when none is registered) and installed hash.
        virtual int getSegmentState(const std::string&) { return 0; }
        virtual std::string getSegmentHash(const std::string&) { return ""; }
    };

    static SegmentedFileSystem& instance();

    void setBacking(std::shared_ptr<Backing> backing);
    bool exists(const std::string& path);
    // Throws io::IOException when no segment serves the path.
    lang::Ptr<io::InputStream> open(const std::string& path);

    bool isCached(const std::string& path);
    // Null when that segment does not serve the path.
    lang::Ptr<io::InputStream> openFromSegment(const std::string& name, const std::string& path);
    void addSegment(const std::string& name);
    bool hasSegment(const std::string& name);
    bool installSegment(const std::string& name, const std::string& archivePath, const std::string& hash);
    bool removeSegment(const std::string& name, bool deleteFiles);
    bool eraseSegment(const std::string& name) { return removeSegment(name, true); }
    int getSegmentState(const std::string& name);
    std::string getSegmentHash(const std::string& name);

private:
    std::shared_ptr<Backing> backing();

    std::mutex m_mutex;
    std::shared_ptr<Backing> m_backing;
};

} // namespace CloudAssets
