#pragma once

#include "io/DirEntry.h"
#include "io/InputStream.h"
#include "io/MemoryMappedFile.h"
#include "io/OutputStream.h"
#include "lang/Ptr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace io {

// A store of files. Implementations are static objects that live for the whole run; an operation
// that one does not offer throws lang::Exception "<operation> not supported".
class FileSystem {
public:
    virtual lang::Ptr<InputStream> createInputStream(const std::string& path) = 0;
    virtual lang::Ptr<OutputStream> createOutputStream(const std::string& path, bool createParents) = 0;
    virtual lang::Ptr<MemoryMappedFile> openMemoryMappedFile(const std::string& path) = 0;
    virtual bool exists(const std::string& path) = 0;
    virtual int64_t getSize(const std::string& path) = 0;
    // Seconds since 1970.
    virtual int64_t getCreationTime(const std::string& path) = 0;
    virtual int64_t getLastAccessTime(const std::string& path) = 0;
    virtual int64_t getLastModifiedTime(const std::string& path) = 0;
    virtual void touch(const std::string& path) = 0;
    virtual void copy(const std::string& from, const std::string& to, bool createParents) = 0;
    virtual void move(const std::string& from, const std::string& to) = 0;
    virtual void rename(const std::string& from, const std::string& to) = 0;
    virtual void remove(const std::string& path) = 0;
    virtual bool isFile(const std::string& path) = 0;
    virtual bool isDirectory(const std::string& path) = 0;
    virtual void createDirectory(const std::string& path, bool recursive) = 0;
    // typeMask: DirEntry::TYPE_FILE, DirEntry::TYPE_DIRECTORY or both.
    virtual std::vector<DirEntry> enumerate(const std::string& path, const std::string& pattern, int typeMask,
                                            bool recursive) = 0;

protected:
    ~FileSystem() = default;
};

} // namespace io
