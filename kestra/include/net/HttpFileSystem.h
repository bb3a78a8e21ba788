#pragma once

#include "io/DirEntry.h"
#include "io/InputStream.h"
#include "io/MemoryMappedFile.h"
#include "io/OutputStream.h"
#include "lang/Ptr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace net {

// A read-only file system over http(s) URLs: files open as HttpFileInputStream, directories are
// listed from the links of their pages. Every other operation throws "<operation> not supported".
class HttpFileSystem {
public:
    static lang::Ptr<io::InputStream> createInputStream(const std::string& path);
    static lang::Ptr<io::OutputStream> createOutputStream(const std::string& path, bool createParents);
    static lang::Ptr<io::MemoryMappedFile> openMemoryMappedFile(const std::string& path);
    // Whether a GET of the URL answers 200.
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
    // The href links of the page at path, directories (without their final "/") before files; the
    // pattern is not used. Any failure is logged and gives an empty list.
    static std::vector<io::DirEntry> enumerate(const std::string& path, const std::string& pattern,
                                               int typeMask, bool recursive);

    // Makes the file system serve the http and https schemes of the virtual file system.
    static void registerFileSystem();
};

} // namespace net
