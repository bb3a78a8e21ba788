/*
 * Keeps downloaded files in a named folder of the app's data and prunes those no longer wanted.
 * Each successful open or store records the file's path in a shared set, and pruning deletes
 * everything in the folder that is not in it. A load must therefore fetch all the files it needs
 * before it prunes. Also compares two streams by content.
 */
#include "shelf/DiskCache.h"

#include "io/AppDataFileSystem.h"
#include "io/AppDataOutputStream.h"
#include "io/IOException.h"
#include "io/URI.h"
#include "io/VirtualFileSystem.h"
#include "io/copyStream.h"
#include "lang/Format.h"
#include "lang/String.h"
#include "shelf/Catalog.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace veltrashelf {

namespace {

constexpr size_t CHUNK = 10240;
constexpr size_t STACK_CHUNK = 1024;

// A name must denote an entry directly inside the cache folder, so separators and the two dot
// names are refused.
void checkName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw io::IOException(lang::Format("Not a cache file name: {0}", name));
}

// Reads up to count bytes, as many as the stream gives before its end.
size_t readChunk(io::InputStream& stream, uint8_t* buffer, size_t count) {
    size_t total = 0;
    while (total < count) {
        const size_t got = stream.read(buffer + total, count - total);
        if (got == 0) break;
        total += got;
    }
    return total;
}

// Both sides are read in full chunks, because one stream may deliver 3 bytes and the other 7 for
// the same request; comparing single reads would report equal content as different.
bool chunksEqual(io::InputStream& a, io::InputStream& b, uint8_t* bufferA, uint8_t* bufferB, size_t chunk) {
    for (;;) {
        const size_t gotA = readChunk(a, bufferA, chunk);
        const size_t gotB = readChunk(b, bufferB, chunk);
        if (gotA != gotB || !std::equal(bufferA, bufferA + gotA, bufferB)) return false;
        // Both streams ended together. A length that is an exact multiple of the chunk takes one
        // extra, empty round to get here.
        if (gotA == 0) return true;
    }
}

} // namespace

DiskCache::DiskCache(const std::string& name) : folder("DiskCache/" + name) {}

std::string DiskCache::pathOf(const std::string& name) const {
    checkName(name);
    return std::string(folder).append("/").append(name);
}

// Returns null when the file is absent, the name is refused or opening fails with an IOException.
lang::Ptr<io::InputStream> DiskCache::open(const std::string& name) {
    std::string path;
    lang::Ptr<io::InputStream> stream;
    try {
        path = pathOf(name);
        // Not cached yet is no fault: the file system would warn of the failed open.
        if (!io::AppDataFileSystem::isFile(path)) return nullptr;
        stream = io::AppDataFileSystem::createInputStream(path);
    } catch (const io::IOException&) {
        return nullptr;
    }
    // Marked only once the stream exists, so a failed open does not protect a file from pruning.
    used.insert(path);
    return stream;
}

// Reports a failure as false instead of throwing. The inner block ends the output stream's use
// before the path is marked and flagged.
bool DiskCache::store(const std::string& name, io::InputStream& stream) {
    try {
        const std::string path = pathOf(name);
        {
            lang::Ptr<io::OutputStream> out = io::AppDataFileSystem::createOutputStream(path, true);
            io::copyStream(stream, *out);
            // The file must be complete before it counts as cached.
            if (auto* safe = dynamic_cast<io::AppDataOutputStream*>(out.get())) safe->close();
        }
        used.insert(path);
        io::AppDataFileSystem::setExcludeFromBackupFlag(path, true);
        return true;
    } catch (const lang::Exception&) {
        return false;
    }
}

lang::Ptr<io::InputStream> DiskCache::fetch(const std::string& uri) {
    // Only downloads: any other scheme would read the device's own files into the cache.
    const std::string scheme = lang::toLower(io::URI(uri).getScheme());
    if (scheme != "http" && scheme != "https") throw io::IOException(lang::Format("Not a download URI: {0}", uri));
    const std::string key = cacheKey(uri);
    checkName(key);
    // This open only tests for the file and marks it as used. Its stream is let go, and the final
    // open gives the caller one at its start in both cases.
    if (lang::Ptr<io::InputStream> cached = open(key)) {
        cached = nullptr;
    } else {
        lang::Ptr<io::InputStream> download =
            VirtualFileSystem::createInputStream(uri, VirtualFileSystem::SCHEME_NONE);
        // Checked against the size the stream reports, before anything is written.
        if (download->available() > MAX_FILE_BYTES)
            throw io::IOException(lang::Format("Download too large: {0}", uri));
        store(key, *download);
    }
    return open(key);
}

// Failures are swallowed throughout: if the folder cannot be listed nothing is removed, and one
// stubborn entry does not stop the others.
void DiskCache::removeUnused() {
    std::vector<io::DirEntry> entries;
    try {
        entries = io::AppDataFileSystem::enumerate(folder, "", io::DirEntry::TYPE_FILE | io::DirEntry::TYPE_DIRECTORY,
                                                   false);
    } catch (const lang::Exception&) {
        return;
    }
    for (const io::DirEntry& entry : entries) {
        // Must be put together exactly as in pathOf, or the lookup in the set would miss and files
        // in use would be deleted.
        const std::string path = std::string(folder).append("/").append(entry.name);
        if (used.count(path)) continue;
        try {
            io::AppDataFileSystem::remove(path);
        } catch (const lang::Exception&) {
            // Tried again by the next load that prunes.
        }
    }
}

// Consumes both streams up to the first differing chunk or the end, so a caller who wants the data
// afterwards must rewind them.
bool streamsEqual(io::InputStream& a, io::InputStream& b) {
    const uint64_t available = a.available();
    if (available != b.available()) return false;
    // At least 1, since a chunk of 0 would read nothing and make any two streams look equal. 300
    // available bytes give a chunk of 300 in the stack buffers; 50000 give 10240 on the heap, with
    // four full chunks and one of 9040.
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(available, 1), CHUNK));
    if (chunk <= STACK_CHUNK) {
        uint8_t bufferA[STACK_CHUNK];
        uint8_t bufferB[STACK_CHUNK];
        return chunksEqual(a, b, bufferA, bufferB, chunk);
    }
    std::vector<uint8_t> bufferA(chunk), bufferB(chunk);
    return chunksEqual(a, b, bufferA.data(), bufferB.data(), chunk);
}

} // namespace veltrashelf
