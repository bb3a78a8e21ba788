/*
 * Puts a class of static functions behind the virtual FileSystem interface, so code holding a
 * FileSystem pointer can reach it. Each override passes its arguments unchanged to the T function
 * of the same name, and exceptions from T reach the caller. The adapter has no fields, so any
 * state belongs to T.
 */
#pragma once

#include "io/FileSystem.h"

namespace io {

// A FileSystem over a class T of static operations with the same names.
template <class T> class FileSystemAdapter final : public FileSystem {
public:
    // Compilers generally instantiate all virtual functions with the vtable, so T must declare
    // every operation, even one it only answers by throwing "not supported".
    lang::Ptr<InputStream> createInputStream(const std::string& path) override {
        return T::createInputStream(path);
    }
    lang::Ptr<OutputStream> createOutputStream(const std::string& path, bool createParents) override {
        return T::createOutputStream(path, createParents);
    }
    lang::Ptr<MemoryMappedFile> openMemoryMappedFile(const std::string& path) override {
        return T::openMemoryMappedFile(path);
    }
    bool exists(const std::string& path) override { return T::exists(path); }
    int64_t getSize(const std::string& path) override { return T::getSize(path); }
    int64_t getCreationTime(const std::string& path) override { return T::getCreationTime(path); }
    int64_t getLastAccessTime(const std::string& path) override { return T::getLastAccessTime(path); }
    int64_t getLastModifiedTime(const std::string& path) override { return T::getLastModifiedTime(path); }
    // For the void operations, a status returned by T would be dropped silently; T has to report
    // failure by throwing.
    void touch(const std::string& path) override { T::touch(path); }
    void copy(const std::string& from, const std::string& to, bool createParents) override {
        T::copy(from, to, createParents);
    }
    void move(const std::string& from, const std::string& to) override { T::move(from, to); }
    void rename(const std::string& from, const std::string& to) override { T::rename(from, to); }
    void remove(const std::string& path) override { T::remove(path); }
    bool isFile(const std::string& path) override { return T::isFile(path); }
    bool isDirectory(const std::string& path) override { return T::isDirectory(path); }
    void createDirectory(const std::string& path, bool recursive) override {
        T::createDirectory(path, recursive);
    }
    // Matching the pattern, applying typeMask and descending into subfolders are all left to T.
    std::vector<DirEntry> enumerate(const std::string& path, const std::string& pattern, int typeMask,
                                    bool recursive) override {
        return T::enumerate(path, pattern, typeMask, recursive);
    }
};

} // namespace io
