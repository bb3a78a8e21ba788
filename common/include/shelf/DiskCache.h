#pragma once

#include "io/InputStream.h"
#include "lang/Ptr.h"

#include <cstdint>
#include <set>
#include <string>

namespace veltrashelf {

// Downloaded files kept under the app data folder "DiskCache/<name>", one file per name. A file
// already there is used as it is; removeUnused clears whatever this cache did not open or store.
class DiskCache {
public:
    // A file read whole from the cache or the network may be no larger.
    static constexpr uint64_t MAX_FILE_BYTES = 32u << 20;

    explicit DiskCache(const std::string& name);

    // Null when the file cannot be opened. name must be one file name of the folder.
    lang::Ptr<io::InputStream> open(const std::string& name);
    // Copies the stream into the file; false when that failed.
    bool store(const std::string& name, io::InputStream& stream);
    // The cached copy of an http or https URI, downloaded first when the cache has none; null when the
    // copy cannot be opened after storing. A URI of another scheme, or one naming no file, throws
    // io::IOException; download failures propagate.
    lang::Ptr<io::InputStream> fetch(const std::string& uri);
    // Removes every entry of the folder that this cache neither opened nor stored.
    void removeUnused();

    const std::string& getFolder() const { return folder; }
    const std::set<std::string>& getUsedPaths() const { return used; }

private:
    std::string pathOf(const std::string& name) const;

    std::string folder;
    std::set<std::string> used;
};

// Whether the two streams hold the same bytes from where they stand.
bool streamsEqual(io::InputStream& a, io::InputStream& b);

} // namespace veltrashelf
