/*
 * Puts a received file in its final place once its content matches the record, and holds the small
 * file helpers the loaders share. storeChecked goes through size, checksum, sync, move and
 * registry in that order, so a later step isn't reached when an earlier one throws.
 */
#include "StoredFile.h"

#include "io/AppDataFileSystem.h"
#include "io/FileOutputStream.h"
#include "io/IOException.h"
#include "io/copyStream.h"
#include "lang/Format.h"
#include "veltra/assets/AssetFiles.h"
#include "veltra/assets/AssetRegistry.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace nbx::assets::detail {

namespace {

// The bytes reach the disk before the file takes the name that the next launch trusts.
void syncFile(const std::string& path) {
    const std::string full = io::AppDataFileSystem::abspath(path);
    // Read-only access is enough for fsync. errno is saved before close, which may overwrite it.
    const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
    const int failure = fd < 0 || ::fsync(fd) != 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
    if (failure)
        throw io::IOException(
            lang::Format("Failed to sync {0} with errno {1} ({2})", full, failure, std::strerror(failure)));
}

} // namespace

void throwWrongSize(int64_t expected, uint64_t got) {
    throw FileCheckFailed(lang::Format("Incorrect file size. Expected {0,0} but got {1,0}.", expected, got).format());
}

void storeChecked(const std::string& path, uint64_t bytes, const Assets::Info& info, bool fromPartial) {
    // The size costs nothing to compare, so it comes before the checksum, which reads the file. A
    // negative size is caught before the cast, where -1 would become 18446744073709551615.
    if (info.size < 0 || bytes != static_cast<uint64_t>(info.size)) throwWrongSize(info.size, bytes);
    const std::string digest = calculateFileChecksum(path);
    if (!sameHash(digest, info.hash))
        throw FileCheckFailed(
            lang::Format("Calculated checksum {0} differs from expected checksum {1}.", digest, info.hash).format());
    syncFile(path);
    io::AppDataFileSystem::move(path, localPath(info.name));
    // Written after the move, so the registry doesn't gain a hash whose file isn't in place yet.
    if (fromPartial)
        AssetRegistry().replace(info.name + ".part", info.name, digest);
    else
        AssetRegistry().set(info.name, digest);
}

void appendFile(const std::string& from, const std::string& to) {
    const lang::Ptr<io::InputStream> in = io::AppDataFileSystem::createInputStream(from);
    io::FileOutputStream out(io::AppDataFileSystem::abspath(to), true);
    io::copyStream(*in, out);
}

// A removal that fails is ignored, so that ResumeLoadAsset can still go on to the full download.
void removeQuietly(const std::string& path) {
    try {
        if (io::AppDataFileSystem::exists(path)) io::AppDataFileSystem::remove(path);
    } catch (const std::exception&) {
    }
}

} // namespace nbx::assets::detail
