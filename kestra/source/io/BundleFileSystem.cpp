#include "io/BundleFileSystem.h"

#include "Refusal.h"
#include "RootedPath.h"
#include "io/BasicFileSystem.h"
#include "io/BundleInputStream.h"
#include "io/FileSystemAdapter.h"
#include "io/IOException.h"
#include "io/Roots.h"

namespace io {

using detail::refuse;

FileSystem* BundleFileSystem::fileSystem() {
    static FileSystemAdapter<BundleFileSystem> adapter;
    return &adapter;
}

std::string BundleFileSystem::abspath(const std::string& path) {
    const std::string& root = getBundleRoot();
    if (root.empty())
        throw IOException(lang::Format("BundleFileSystem::abspath() not supported; application bundle is not "
                                       "accessible through the file system"));
    return detail::rootedAbsolutePath(root, path);
}

lang::Ptr<InputStream> BundleFileSystem::createInputStream(const std::string& path) {
    return new BundleInputStream(path);
}

// The bundle is read-only: everything that would change it is refused.
lang::Ptr<OutputStream> BundleFileSystem::createOutputStream(const std::string&, bool) {
    refuse("createOutputStream");
}
lang::Ptr<MemoryMappedFile> BundleFileSystem::openMemoryMappedFile(const std::string&) {
    refuse("openMemoryMappedFile");
}
bool BundleFileSystem::exists(const std::string& path) {
    return BasicFileSystem::exists(abspath(path));
}
int64_t BundleFileSystem::getSize(const std::string&) {
    refuse("getSize");
}
int64_t BundleFileSystem::getCreationTime(const std::string&) {
    refuse("getCreationTime");
}
int64_t BundleFileSystem::getLastAccessTime(const std::string&) {
    refuse("getLastAccessTime");
}
int64_t BundleFileSystem::getLastModifiedTime(const std::string&) {
    refuse("getLastModifiedTime");
}
void BundleFileSystem::touch(const std::string&) {
    refuse("touch");
}
void BundleFileSystem::copy(const std::string&, const std::string&, bool) {
    refuse("copy");
}
void BundleFileSystem::move(const std::string&, const std::string&) {
    refuse("move");
}
void BundleFileSystem::rename(const std::string&, const std::string&) {
    refuse("rename");
}
void BundleFileSystem::remove(const std::string&) {
    refuse("remove");
}
bool BundleFileSystem::isFile(const std::string& path) {
    return BasicFileSystem::isFile(abspath(path));
}
bool BundleFileSystem::isDirectory(const std::string& path) {
    return BasicFileSystem::isDirectory(abspath(path));
}
void BundleFileSystem::createDirectory(const std::string&, bool) {
    refuse("createDirectory");
}

std::vector<DirEntry> BundleFileSystem::enumerate(const std::string& path, const std::string& pattern,
                                                  int typeMask, bool recursive) {
    return BasicFileSystem::enumerate(abspath(path), pattern, typeMask, recursive);
}

} // namespace io
