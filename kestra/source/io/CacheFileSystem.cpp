#include "io/CacheFileSystem.h"

#include "RootedPath.h"
#include "io/BasicFileSystem.h"
#include "io/ExcludeFromBackup.h"
#include "io/FileInputStream.h"
#include "io/FileOutputStream.h"
#include "io/FileSystemAdapter.h"
#include "io/IOException.h"
#include "io/PathName.h"
#include "io/Roots.h"

namespace io {

namespace {

void makeCacheRoot() {
    const std::string& root = getCacheRoot();
    if (!BasicFileSystem::exists(root)) BasicFileSystem::createDirectory(root, true);
}

} // namespace

FileSystem* CacheFileSystem::fileSystem() {
    static FileSystemAdapter<CacheFileSystem> adapter;
    return &adapter;
}

std::string CacheFileSystem::abspath(const std::string& path) {
    const std::string& root = getCacheRoot();
    if (root.empty())
        throw IOException(
            lang::Format("CacheFileSystem::abspath() not supported; file cache is not accessible "
                         "through the file system"));
    return detail::rootedAbsolutePath(root, path);
}

lang::Ptr<InputStream> CacheFileSystem::createInputStream(const std::string& path) {
    return new FileInputStream(abspath(path));
}

lang::Ptr<OutputStream> CacheFileSystem::createOutputStream(const std::string& path, bool createParents) {
    makeCacheRoot();
    const std::string resolved = abspath(path);
    if (createParents) {
        const std::string parent = PathName(resolved).getParent().path();
        if (!parent.empty() && !BasicFileSystem::isDirectory(parent))
            BasicFileSystem::createDirectory(parent, true);
    }
    lang::Ptr<OutputStream> stream = new FileOutputStream(resolved);
    setExcludeFromBackupFlag_iOS(resolved, true);
    return stream;
}

lang::Ptr<MemoryMappedFile> CacheFileSystem::openMemoryMappedFile(const std::string& path) {
    makeCacheRoot();
    return BasicFileSystem::openMemoryMappedFile(abspath(path));
}

bool CacheFileSystem::exists(const std::string& path) {
    return BasicFileSystem::exists(abspath(path));
}
int64_t CacheFileSystem::getSize(const std::string& path) {
    return BasicFileSystem::getSize(abspath(path));
}
int64_t CacheFileSystem::getCreationTime(const std::string& path) {
    return BasicFileSystem::getCreationTime(abspath(path));
}
int64_t CacheFileSystem::getLastAccessTime(const std::string& path) {
    return BasicFileSystem::getLastAccessTime(abspath(path));
}
int64_t CacheFileSystem::getLastModifiedTime(const std::string& path) {
    return BasicFileSystem::getLastModifiedTime(abspath(path));
}
void CacheFileSystem::touch(const std::string& path) {
    BasicFileSystem::touch(abspath(path));
}

void CacheFileSystem::copy(const std::string& from, const std::string& to, bool createParents) {
    BasicFileSystem::copy(abspath(from), abspath(to), createParents);
}
void CacheFileSystem::move(const std::string& from, const std::string& to) {
    BasicFileSystem::move(abspath(from), abspath(to));
}
void CacheFileSystem::rename(const std::string& from, const std::string& to) {
    BasicFileSystem::rename(abspath(from), abspath(to));
}
void CacheFileSystem::remove(const std::string& path) {
    BasicFileSystem::remove(abspath(path));
}
bool CacheFileSystem::isFile(const std::string& path) {
    return BasicFileSystem::isFile(abspath(path));
}
bool CacheFileSystem::isDirectory(const std::string& path) {
    return BasicFileSystem::isDirectory(abspath(path));
}

void CacheFileSystem::createDirectory(const std::string& path, bool recursive) {
    makeCacheRoot();
    BasicFileSystem::createDirectory(abspath(path), recursive);
}

std::vector<DirEntry> CacheFileSystem::enumerate(const std::string& path, const std::string& pattern,
                                                 int typeMask, bool recursive) {
    return BasicFileSystem::enumerate(abspath(path), pattern, typeMask, recursive);
}

} // namespace io
