#include "io/AppDataFileSystem.h"

#include "Refusal.h"
#include "RootedPath.h"
#include "io/AppDataInputStream.h"
#include "io/AppDataOutputStream.h"
#include "io/BasicFileSystem.h"
#include "io/ExcludeFromBackup.h"
#include "io/FileSystemAdapter.h"
#include "io/IOException.h"
#include "io/PathName.h"
#include "io/Roots.h"

namespace io {

using detail::refuse;

FileSystem* AppDataFileSystem::fileSystem() {
    static FileSystemAdapter<AppDataFileSystem> adapter;
    return &adapter;
}

std::string AppDataFileSystem::abspath(const std::string& path) {
    const std::string& root = getAppDataRoot();
    if (root.empty())
        throw IOException(lang::Format("AppDataFileSystem::abspath() not supported; application data is not "
                                       "accessible through the file system"));
    return detail::rootedAbsolutePath(root, path);
}

lang::Ptr<InputStream> AppDataFileSystem::createInputStream(const std::string& path) {
    return new AppDataInputStream(path);
}

lang::Ptr<OutputStream> AppDataFileSystem::createOutputStream(const std::string& path, bool createParents) {
    if (createParents) {
        const std::string parent = PathName(path).getParent().path();
        if (!parent.empty() && !BasicFileSystem::isDirectory(abspath(parent)))
            BasicFileSystem::createDirectory(abspath(parent), true);
    }
    return new AppDataOutputStream(path);
}

lang::Ptr<MemoryMappedFile> AppDataFileSystem::openMemoryMappedFile(const std::string& path) {
    return BasicFileSystem::openMemoryMappedFile(abspath(path));
}

bool AppDataFileSystem::exists(const std::string& path) {
    return BasicFileSystem::exists(abspath(path));
}
int64_t AppDataFileSystem::getSize(const std::string&) {
    refuse("getSize");
}
int64_t AppDataFileSystem::getCreationTime(const std::string&) {
    refuse("getCreationTime");
}
int64_t AppDataFileSystem::getLastAccessTime(const std::string&) {
    refuse("getLastAccessTime");
}
int64_t AppDataFileSystem::getLastModifiedTime(const std::string&) {
    refuse("getLastModifiedTime");
}

void AppDataFileSystem::touch(const std::string& path) {
    BasicFileSystem::touch(detail::joinRoot(getAppDataRoot(), path));
}

void AppDataFileSystem::copy(const std::string& from, const std::string& to, bool createParents) {
    BasicFileSystem::copy(abspath(from), abspath(to), createParents);
}

void AppDataFileSystem::move(const std::string& from, const std::string& to) {
    BasicFileSystem::move(abspath(from), abspath(to));
}

void AppDataFileSystem::rename(const std::string& from, const std::string& to) {
    BasicFileSystem::rename(abspath(from), abspath(to));
}

void AppDataFileSystem::remove(const std::string& path) {
    BasicFileSystem::remove(abspath(path));
}
bool AppDataFileSystem::isFile(const std::string& path) {
    return BasicFileSystem::isFile(abspath(path));
}
bool AppDataFileSystem::isDirectory(const std::string& path) {
    return BasicFileSystem::isDirectory(abspath(path));
}

void AppDataFileSystem::createDirectory(const std::string& path, bool recursive) {
    BasicFileSystem::createDirectory(abspath(path), recursive);
}

std::vector<DirEntry> AppDataFileSystem::enumerate(const std::string& path, const std::string& pattern,
                                                   int typeMask, bool recursive) {
    return BasicFileSystem::enumerate(abspath(path), pattern, typeMask, recursive);
}

void AppDataFileSystem::setExcludeFromBackupFlag(const std::string& path, bool exclude) {
    setExcludeFromBackupFlag_iOS(detail::joinRoot(getAppDataRoot(), path), exclude);
}

} // namespace io
