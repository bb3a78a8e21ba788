/*
 * Lets minizip write a zip archive into a vector instead of a file. makeZip passes a MemoryFile as
 * the opaque pointer, memoryOpen returns it as the stream, and the other callbacks work on its
 * bytes and position.
 */
#pragma once

#include <minizip/zip.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Zip archives written into memory with minizip: the data packer's archives and the tests' fixtures.
namespace datapack {

namespace zipwriter {

struct MemoryFile {
    std::vector<uint8_t> bytes;
    // Not always the end of bytes: minizip seeks back to fill in an entry's checksum and sizes
    // once its data is written.
    uint64_t position = 0;
};

inline voidpf memoryOpen(voidpf opaque, const void*, int) {
    return opaque;
}
inline uLong memoryWrite(voidpf, voidpf file, const void* data, uLong size) {
    MemoryFile& f = *static_cast<MemoryFile*>(file);
    // Grows only when the write passes the end. With 100 bytes, writing 4 at position 14 replaces
    // them in place; at 98 the size becomes 102.
    if (f.bytes.size() < f.position + size) f.bytes.resize(f.position + size);
    std::memcpy(f.bytes.data() + f.position, data, size);
    f.position += size;
    return size;
}
// A newly created archive is not read back, so no data is supplied.
inline uLong memoryRead(voidpf, voidpf, void*, uLong) {
    return 0;
}
inline ZPOS64_T memoryTell(voidpf, voidpf file) {
    return static_cast<MemoryFile*>(file)->position;
}
inline long memorySeek(voidpf, voidpf file, ZPOS64_T offset, int origin) {
    MemoryFile& f = *static_cast<MemoryFile*>(file);
    f.position = origin == ZLIB_FILEFUNC_SEEK_SET   ? offset
                 : origin == ZLIB_FILEFUNC_SEEK_CUR ? f.position + offset
                                                    : f.bytes.size() + offset;
    return 0;
}
// Nothing to release, as the MemoryFile is a local of makeZip.
inline int memoryClose(voidpf, voidpf) {
    return 0;
}
inline int memoryError(voidpf, voidpf) {
    return 0;
}

} // namespace zipwriter

// The entries in order; an empty vector when minizip fails.
inline std::vector<uint8_t> makeZip(const std::vector<std::pair<std::string, std::string>>& entries,
                                    int method = Z_DEFLATED) {
    using namespace zipwriter;
    MemoryFile file;
    zlib_filefunc64_def functions{memoryOpen, memoryRead,  memoryWrite, memoryTell,
                                  memorySeek, memoryClose, memoryError, &file};
    zipFile zip = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &functions);
    if (!zip) return {};
    bool ok = true;
    for (const auto& [name, content] : entries) {
        // Left zeroed, so the time of packing does not enter the archive.
        zip_fileinfo info{};
        ok = ok && zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                         Z_DEFAULT_COMPRESSION, content.size() > 0xffffffffu) == ZIP_OK;
        if (ok && !content.empty())
            ok = zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())) == ZIP_OK;
        // The close call stands before ok so that it runs even after a failure; the same holds for
        // zipClose, which also frees zip.
        ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
    }
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    // Read only after zipClose, which appends the central directory.
    return ok ? file.bytes : std::vector<uint8_t>();
}

} // namespace datapack
