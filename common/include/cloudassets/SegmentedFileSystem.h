#pragma once

#include "io/InputStream.h"
#include "lang/Ptr.h"

#include <memory>
#include <mutex>
#include <string>

namespace CloudAssets {

// The files served by the installed cloud asset packs. Until packs are installed it serves nothing;
// the installer (or a test) puts a backing in place.
class SegmentedFileSystem {
public:
    // What serves the packs' files; paths arrive without a leading "/".
    class Backing {
    public:
        virtual ~Backing() = default;
        virtual bool exists(const std::string& path) = 0;
        virtual lang::Ptr<io::InputStream> open(const std::string& path) = 0;
    };

    static SegmentedFileSystem& instance();

    void setBacking(std::shared_ptr<Backing> backing);
    bool exists(const std::string& path);
    // Throws io::IOException when no segment serves the path.
    lang::Ptr<io::InputStream> open(const std::string& path);

private:
    std::shared_ptr<Backing> backing();

    std::mutex m_mutex;
    std::shared_ptr<Backing> m_backing;
};

} // namespace CloudAssets
