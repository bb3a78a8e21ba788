/*
 * Opens input streams by location, choosing the file system from the location's scheme or from the
 * caller's default. parse() turns a location into a scheme number and a path, and
 * createInputStream() dispatches on that number. The file systems for appdata, bundle, cache and
 * file are called directly; other schemes go through a registry that registerFileSystem() extends.
 * An unknown scheme, or one without a file system, ends in an IOException.
 */
#include "io/VirtualFileSystem.h"

#include "io/AppDataFileSystem.h"
#include "io/BasicFileSystem.h"
#include "io/BundleFileSystem.h"
#include "io/CacheFileSystem.h"
#include "io/IOException.h"
#include "io/URI.h"
#include "lang/Format.h"
#include "lang/String.h"

#include <map>

namespace {

// Keys are lower case because parse() lowers the scheme before the lookup. "https" shares the
// number of "http", so one registered file system serves both.
const std::map<std::string, int>& schemeTable() {
    static const std::map<std::string, int> table = {
        {"appdata", VirtualFileSystem::SCHEME_APPDATA}, {"bundle", VirtualFileSystem::SCHEME_BUNDLE},
        {"cache", VirtualFileSystem::SCHEME_CACHE},     {"file", VirtualFileSystem::SCHEME_FILE},
        {"http", VirtualFileSystem::SCHEME_HTTP},       {"https", VirtualFileSystem::SCHEME_HTTP},
        {"vfs", VirtualFileSystem::SCHEME_VFS},
    };
    return table;
}

// Holds plain pointers that nothing here deletes, so a registered file system must stay alive
// while it can be looked up. HTTP has no entry until one is registered.
std::map<int, io::FileSystem*>& registry() {
    static std::map<int, io::FileSystem*> fileSystems = {
        {VirtualFileSystem::SCHEME_APPDATA, io::AppDataFileSystem::fileSystem()},
        {VirtualFileSystem::SCHEME_BUNDLE, io::BundleFileSystem::fileSystem()},
        {VirtualFileSystem::SCHEME_CACHE, io::CacheFileSystem::fileSystem()},
        {VirtualFileSystem::SCHEME_FILE, io::BasicFileSystem::fileSystem()},
    };
    return fileSystems;
}

std::string schemeName(int scheme) {
    // Indexed by the scheme number, so the order must follow the SCHEME_ constants, with
    // SCHEME_NONE last.
    static const char* const names[] = {"appdata", "bundle", "cache", "file", "http", "vfs", "<invalid>"};
    if (scheme >= 0 && scheme <= VirtualFileSystem::SCHEME_NONE) return names[scheme];
    return "#" + lang::toString(scheme);
}

[[noreturn]] void noLinks(const std::string& path) {
    throw io::IOException(lang::Format("VirtualFileSystem: No links matching path {0}", path));
}

} // namespace

std::pair<int, std::string> VirtualFileSystem::parse(const std::string& location, int defaultScheme) {
    const io::URI uri(location);
    std::string scheme = lang::toLower(uri.getScheme());
    std::string path = uri.getSchemeSpecificPart();
    if (path.size() > 1 && path.compare(0, 2, "//") == 0) path.erase(0, 2);
    if (scheme.empty()) {
        // Without a scheme, a relative path belongs to the default scheme, while a leading "/"
        // marks a virtual path whatever the default is.
        if (path.empty() || path[0] != '/') return {defaultScheme, path};
        scheme = "vfs";
    }
    const auto found = schemeTable().find(scheme);
    if (found == schemeTable().end())
        throw io::IOException(
            lang::Format("VirtualFileSystem: Invalid scheme '{0}' in URI: {1}", scheme, location));
    // HTTP keeps the whole location, scheme and query included, and so returns before the check
    // that refuses queries and fragments.
    if (found->second == SCHEME_HTTP) return {SCHEME_HTTP, location};
    if (!uri.getQuery().empty() || !uri.getFragment().empty())
        throw io::IOException(
            lang::Format("VirtualFileSystem: Non-HTTP path has a query or fragment ({0})", location));
    return {found->second, path};
}

io::FileSystem* VirtualFileSystem::getFileSystem(int scheme) {
    const auto found = registry().find(scheme);
    if (found == registry().end())
        throw io::IOException(
            lang::Format("VirtualFileSystem: No implementation for scheme {0}", schemeName(scheme)));
    return found->second;
}

// Replaces an earlier entry for the same scheme. For the four schemes that createInputStream()
// calls directly, this changes only what getFileSystem() returns.
void VirtualFileSystem::registerFileSystem(int scheme, io::FileSystem* fileSystem) {
    registry()[scheme] = fileSystem;
}

lang::Ptr<io::InputStream> VirtualFileSystem::createInputStream(const std::string& location,
                                                                int defaultScheme) {
    // No virtual path is linked to a real place, so naming one always fails.
    const std::pair<int, std::string> virtualCheck = parse(location, SCHEME_NONE);
    if (virtualCheck.first == SCHEME_VFS) noLinks(virtualCheck.second);
    // Parsed again because a relative location now has to take the caller's default.
    const auto [scheme, path] = parse(location, defaultScheme);
    switch (scheme) {
    case SCHEME_APPDATA:
        return io::AppDataFileSystem::createInputStream(path);
    case SCHEME_BUNDLE:
        return io::BundleFileSystem::createInputStream(path);
    case SCHEME_CACHE:
        return io::CacheFileSystem::createInputStream(path);
    case SCHEME_FILE:
        return io::BasicFileSystem::createInputStream(path);
    default:
        return getFileSystem(scheme)->createInputStream(path);
    }
}
