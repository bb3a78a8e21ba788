/*
 * Opens an archive by its leading signature and hands out its entries as in-memory streams. The
 * constructor picks one of three ZipFile implementations, opens it on the stream and keeps the
 * listed names; openEntry then uses the position in that list as the extraction index. The entry
 * size limit kept here is process-wide and is consulted by the archive classes through
 * checkEntrySize and getMaxEntrySize.
 */
#include "io/ZipFileInputStream.h"

#include "EntryLimit.h"
#include "ZipFile7Zip.h"
#include "ZipFileInfoZip.h"
#include "ZipFileLZMA.h"
#include "io/IOException.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace io {

namespace {

// 256 << 20 is 268435456 bytes, or 256 MiB. Atomic, so it can be changed while other threads open
// or extract.
std::atomic<uint64_t> maxEntrySize{uint64_t(256) << 20};

const uint8_t SEVEN_ZIP_MAGIC[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
const uint8_t ZIP_MAGIC[4] = {0x50, 0x4B, 0x03, 0x04};
const uint8_t LZMA_MAGIC[9] = {0x89, 0x4C, 0x5A, 0x4D, 0x41, 0x0D, 0x0A, 0x1A, 0x0A};

// Whether the stream starts with the signature; the position is left as it was.
bool startsWith(InputStream& stream, const uint8_t* magic, size_t size) {
    if (stream.available() < size) return false;
    const int64_t position = stream.tell();
    // Sized for the longest signature, the 9 bytes of LZMA_MAGIC; a longer one needs a larger
    // buffer.
    uint8_t bytes[9];
    const size_t n = stream.read(bytes, size);
    stream.seek(position, SEEK_SET);
    return n == size && std::memcmp(bytes, magic, size) == 0;
}

} // namespace

void detail::checkEntrySize(const std::string& name, uint64_t size) {
    // Loaded once, so the message names the limit that was compared. A size equal to the limit
    // passes.
    const uint64_t limit = maxEntrySize.load();
    if (size > limit)
        throw IOException(lang::Format("Archive entry {0} is too large: {1} bytes, limit {2}", name,
                                       std::to_string(size), std::to_string(limit)));
}

uint64_t ZipFileInputStream::getMaxEntrySize() {
    return maxEntrySize.load();
}

void ZipFileInputStream::setMaxEntrySize(uint64_t bytes) {
    maxEntrySize.store(bytes);
}

ZipFileInputStream::ZipFileInputStream(InputStream* stream) {
    if (startsWith(*stream, SEVEN_ZIP_MAGIC, sizeof SEVEN_ZIP_MAGIC))
        m_archive = std::make_unique<ZipFile7Zip>();
    else if (startsWith(*stream, ZIP_MAGIC, sizeof ZIP_MAGIC))
        m_archive = std::make_unique<ZipFileInfoZip>();
    else if (startsWith(*stream, LZMA_MAGIC, sizeof LZMA_MAGIC))
        m_archive = std::make_unique<detail::ZipFileLZMA>();
    else
        throw IOException(lang::Format("Unrecognized compressed archive: {0}", stream->toString()));
    const int result = m_archive->open(stream);
    if (result != 0) throw IOException(lang::Format("Failed to open zip file (error:{0})", result));
    m_archive->list(m_names);
}

ZipFileInputStream::~ZipFileInputStream() = default;

// The caller owns the returned stream. A bad index or an entry over the size limit throws, while a
// failure code from the archive gives null.
ZipEntryInputStream* ZipFileInputStream::openEntry(size_t index) {
    // An archive without files has no entry 0 either.
    if (index >= m_names.size())
        throw IOException(lang::Format("Archive entry {0} out of range, entries: {1}", std::to_string(index),
                                       std::to_string(m_names.size())));
    std::vector<uint8_t> bytes;
    if (m_archive->extractTo(index, bytes) != 0) return nullptr;
    return new ZipEntryInputStream(std::move(bytes), m_names[index]);
}

ZipEntryInputStream::ZipEntryInputStream(std::vector<uint8_t>&& bytes, const std::string& name)
    : ByteArrayInputStream(std::move(bytes)), m_name(name) {}

} // namespace io
