/*
 * Reads zip archives through minizip, whose file access is replaced by callbacks working on the
 * InputStream given to open. The object itself is the callbacks' opaque pointer, and they keep its
 * position and failure flag up to date. list walks the archive's directory into a cache of names
 * and sizes, and extractTo looks its entry up in that cache, so list has to run first. Indices
 * count files only: folders are cached but not listed. The stream is not owned and has to outlive
 * extraction.
 */
#include "ZipFileInfoZip.h"

#include "EntryLimit.h"

#include <cstdio>
#include <unzip.h>

namespace io {

namespace {

constexpr int END_OF_LIST = UNZ_END_OF_LIST_OF_FILE;

ZipFileInfoZip& self(voidpf opaque) {
    return *static_cast<ZipFileInfoZip*>(opaque);
}

// minizip takes a null handle for a failed open, so the stream pointer serves as the handle. Name
// and mode are ignored because the stream is already open.
voidpf openFile(voidpf opaque, const void*, int) {
    return self(opaque).m_stream;
}

// Exceptions must not cross minizip's C frames: a failing stream reads as the end and is reported
// through the error callback.
uLong readFile(voidpf opaque, voidpf, void* buffer, uLong count) {
    ZipFileInfoZip& zip = self(opaque);
    try {
        // The position moves by what was delivered, not by what was asked for, which keeps
        // tellFile in step after a short read.
        const size_t n = zip.m_stream->read(buffer, count);
        zip.m_position += n;
        return static_cast<uLong>(n);
    } catch (...) {
        zip.m_streamFailed = true;
        return 0;
    }
}

uLong writeFile(voidpf, voidpf, const void*, uLong) {
    return static_cast<uLong>(-1);
}

ZPOS64_T tellFile(voidpf opaque, voidpf) {
    return self(opaque).m_position;
}

// The offset is unsigned, so a backward move arrives wrapped and the sum wraps back: with m_size
// 1000 and an offset of -22 from the end, target is 978. The stream gets the same offset as a
// signed number. m_position changes only once the seek has succeeded.
long seekFile(voidpf opaque, voidpf, ZPOS64_T offset, int origin) {
    ZipFileInfoZip& zip = self(opaque);
    uint64_t target;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        target = offset;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        target = zip.m_position + offset;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        target = zip.m_size + offset;
        break;
    default:
        return -1;
    }
    try {
        zip.m_stream->seek(static_cast<int64_t>(offset), origin);
    } catch (...) {
        zip.m_streamFailed = true;
        return -1;
    }
    zip.m_position = target;
    return 0;
}

// The stream belongs to the caller, so closing minizip's handle leaves it alone.
int closeFile(voidpf, voidpf) {
    return 0;
}

int testError(voidpf opaque, voidpf) {
    return self(opaque).m_streamFailed ? -1 : 0;
}

} // namespace

ZipFileInfoZip::~ZipFileInfoZip() {
    close();
}

void ZipFileInfoZip::close() {
    if (m_handle) unzClose(m_handle);
    m_handle = nullptr;
}

// The stream has to be at its start, because m_position begins at 0 and seeks from the start use
// absolute offsets. minizip gives no code for a failed open, only a null handle, hence the plain
// 1.
int ZipFileInfoZip::open(InputStream* stream) {
    close();
    m_cache.clear();
    // These fields are set before unzOpen2_64, which already runs the callbacks while it looks for
    // the directory.
    m_position = 0;
    m_size = stream->available();
    m_stream = stream;
    m_streamFailed = false;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = openFile;
    functions.zread_file = readFile;
    functions.zwrite_file = writeFile;
    functions.ztell64_file = tellFile;
    functions.zseek64_file = seekFile;
    functions.zclose_file = closeFile;
    functions.zerror_file = testError;
    functions.opaque = this;
    m_handle = unzOpen2_64("stream", &functions);
    return m_handle ? 0 : 1;
}

int ZipFileInfoZip::list(std::vector<std::string>& names) {
    int result = UNZ_OK;
    if (m_cache.empty()) {
        unz_global_info64 info;
        result = unzGetGlobalInfo64(m_handle, &info);
        if (result != UNZ_OK) return result;
        for (ZPOS64_T i = 0; i < info.number_entry; ++i) {
            unz_file_info64 file;
            char name[256];
            result = unzGetCurrentFileInfo64(m_handle, &file, name, sizeof name, nullptr, 0, nullptr, 0);
            if (result != UNZ_OK) break;
            // minizip adds no terminator when the name fills the buffer, so the length is given
            // explicitly: a 300-byte name keeps its first 255 bytes.
            const std::string entry(name, std::min<size_t>(file.size_filename, sizeof name - 1));
            m_cache.push_back({entry, file.uncompressed_size, !entry.empty() && entry.back() == '/'});
            result = unzGoToNextFile(m_handle);
            // Stepping past the last entry reports the end of the list, which is the normal finish
            // and not an error.
            if (result == END_OF_LIST) {
                result = UNZ_OK;
                break;
            }
            if (result != UNZ_OK) break;
        }
    }
    // The entries read before a failure are listed all the same.
    names.clear();
    for (const Entry& entry : m_cache)
        if (!entry.directory) names.push_back(entry.name);
    return result;
}

int ZipFileInfoZip::extractTo(size_t index, std::vector<uint8_t>& bytes) {
    bytes.clear();
    size_t k = 0;
    // Turns a file index into a cache position. With "a/", "a/x", "b" and index 1, the folder
    // leaves seen at 0, "a/x" raises it to 1 and "b" matches, so k is 2.
    for (size_t seen = 0; k < m_cache.size(); ++k)
        if (!m_cache[k].directory && seen++ == index) break;
    if (k == m_cache.size()) return UNZ_PARAMERROR;
    const Entry& entry = m_cache[k];
    // Checked before the resize below, so a size claimed by the archive cannot cause an allocation
    // above the limit. This throws instead of returning a code.
    detail::checkEntrySize(entry.name, entry.size);
    // minizip's cursor may stand anywhere after list or an earlier extraction, so each call walks
    // again from the first entry, folders included.
    int result = unzGoToFirstFile(m_handle);
    for (size_t i = 0; i < k && result == UNZ_OK; ++i)
        result = unzGoToNextFile(m_handle);
    if (result != UNZ_OK) return result;
    if ((result = unzOpenCurrentFile(m_handle)) < 0) return result;
    bytes.resize(entry.size);
    size_t done = 0;
    int failure = UNZ_OK;
    // One call per chunk: minizip counts in unsigned ints.
    while (done < bytes.size()) {
        const unsigned chunk = static_cast<unsigned>(std::min<size_t>(bytes.size() - done, 1u << 30));
        const int n = unzReadCurrentFile(m_handle, bytes.data() + done, chunk);
        if (n <= 0) {
            failure = n < 0 ? n : UNZ_EOF;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // minizip compares the checksum when the entry is closed, so a mismatch shows up only here. An
    // earlier read failure keeps its own code.
    const int closed = unzCloseCurrentFile(m_handle);
    if (failure == UNZ_OK && closed == UNZ_CRCERROR) failure = closed;
    // readFile turns an exception into an end of data, so the flag has to be looked at separately.
    // It stays set until the next open.
    if (failure == UNZ_OK && m_streamFailed) failure = UNZ_ERRNO;
    if (failure != UNZ_OK) bytes.clear();
    return failure;
}

// The code is dropped here: an empty result stands for an empty file as well as for a failure.
// extractTo tells them apart.
std::vector<uint8_t> ZipFileInfoZip::extract(size_t index) {
    std::vector<uint8_t> bytes;
    if (extractTo(index, bytes) != 0) return {};
    return bytes;
}

} // namespace io
