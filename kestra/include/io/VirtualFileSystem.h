#pragma once

#include "io/FileSystem.h"
#include "io/InputStream.h"
#include "lang/Ptr.h"

#include <string>
#include <utility>

// Opens resources named by location strings that may carry a scheme.
class VirtualFileSystem {
public:
    enum Scheme {
        SCHEME_APPDATA = 0,
        SCHEME_BUNDLE = 1,
        SCHEME_CACHE = 2,
        SCHEME_FILE = 3,
        SCHEME_HTTP = 4,
        SCHEME_VFS = 5,
        // No scheme: the location must name its own.
        SCHEME_NONE = 6,
    };

    // (scheme number, path) of a location; defaultScheme applies to scheme-less relative locations.
    static std::pair<int, std::string> parse(const std::string& location, int defaultScheme);
    static io::FileSystem* getFileSystem(int scheme);
    // Adds or replaces the file system of a scheme; it is not owned.
    static void registerFileSystem(int scheme, io::FileSystem* fileSystem);
    static lang::Ptr<io::InputStream> createInputStream(const std::string& location, int defaultScheme);
};
