/*
 * Declares file operations as static functions that mirror the FileSystem interface in name and
 * parameters, the shape FileSystemAdapter expects of its T. Callers can use them directly, or pass
 * the pointer from fileSystem() where a FileSystem is wanted. That pointer is not theirs to
 * delete, as the interface's destructor is protected. getFileMode has no counterpart in
 * FileSystem, so the pointer does not offer it.
 */
#pragma once

#include "io/DirEntry.h"
#include "io/FileSystem.h"
#include "io/InputStream.h"
#include "io/MemoryMappedFile.h"
#include "io/OutputStream.h"
#include "lang/Ptr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace io {

// Every operation on plain POSIX paths, used as given.
class BasicFileSystem {
public:
    static lang::Ptr<InputStream> createInputStream(const std::string& path);
    static lang::Ptr<OutputStream> createOutputStream(const std::string& path, bool createParents);
    static lang::Ptr<MemoryMappedFile> openMemoryMappedFile(const std::string& path);
    static bool exists(const std::string& path);
    static int64_t getSize(const std::string& path);
    static int64_t getCreationTime(const std::string& path);
    static int64_t getLastAccessTime(const std::string& path);
    static int64_t getLastModifiedTime(const std::string& path);
    static void touch(const std::string& path);
    static void copy(const std::string& from, const std::string& to, bool createParents);
    static void move(const std::string& from, const std::string& to);
    static void rename(const std::string& from, const std::string& to);
    static void remove(const std::string& path);
    static bool isFile(const std::string& path);
    static bool isDirectory(const std::string& path);
    static void createDirectory(const std::string& path, bool recursive);
    // Names in the result are relative to path, so join them to path before handing them to the
    // other operations here. A typeMask of 3 (1 | 2) selects both files and folders.
    static std::vector<DirEntry> enumerate(const std::string& path, const std::string& pattern, int typeMask,
                                           bool recursive);

    // The mode bits of stat, 0 for a missing path.
    static unsigned getFileMode(const std::string& path);

    // The one FileSystem object of this class.
    static FileSystem* fileSystem();
};

} // namespace io
