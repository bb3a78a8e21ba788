#pragma once

#include <string>

namespace io {

// One entry of a folder listing.
struct DirEntry {
    // Also the bits of the type mask of FileSystem::enumerate.
    enum Type { TYPE_FILE = 1, TYPE_DIRECTORY = 2 };

    // Path relative to the enumerated folder, "/" between levels.
    std::string name;
    Type type = TYPE_FILE;
};

} // namespace io
