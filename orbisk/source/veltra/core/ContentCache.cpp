/*
 * Downloads URLs into one folder of the cache file system and hands out their paths or bytes. A
 * request counts a reference on the URL's entry at once and queues the download; the worker trims
 * the folder, streams into a temporary file, renames it, fills in the entry and then raises
 * downloadFinished with the outcome. Callers collect the result with getPath or takeData, which
 * share the entries with the worker under m_mutex. File names come from a hash of the URL, so a
 * file already in the folder is used without a new request.
 */
#include "veltra/core/ContentCache.h"

#include "io/CacheFileSystem.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "net/HttpRequest.h"
#include "net/HttpStatusCode.h"
#include "util/Sha1.h"
#include "veltra/core/Exception.h"
#include "veltra/core/FileExtension.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utime.h>

namespace nbx {

namespace {

const int32_t DOWNLOAD_TIMEOUT_MS = 120000;

// Removal after a failure: the path may never have been made.
void removeQuietly(const std::string& path) {
    try {
        if (io::CacheFileSystem::exists(path)) io::CacheFileSystem::remove(path);
    } catch (const std::exception& e) {
        KESTRA_LOG("Ads/ContentCache", lang::log::ERROR, "Could not remove %s: %s", path.c_str(), e.what());
    }
}

} // namespace

// Turns an exception or a short write into a return of 0. Only blocks written in full are added to
// the count, which fetch later compares with the file's size.
size_t HttpDataWriter::writeFunc(const void* data, size_t length) {
    try {
        if (stream->write(data, length) != length) throw Exception("short write");
    } catch (const std::exception& e) {
        KESTRA_LOG("HttpDataWriter", lang::log::ERROR, "Write failed: %s", e.what());
        return 0;
    }
    written += length;
    return length;
}

ContentCache::ContentCache(const std::string& name, uint64_t budget)
    : downloadFinished(lang::event::newEventId(), "nbx::ContentCache::downloadFinished"), m_budget(budget), m_name(name),
      m_dispatcher(true, false) {}

ContentCache::~ContentCache() = default;

void ContentCache::setHeaders(const std::vector<std::string>& headerLines) {
    std::lock_guard lock(m_mutex);
    // A download reads the list when it runs, so the change also reaches those still waiting in
    // the queue.
    m_headers = headerLines;
}

// With the name "ads", a URL ending in "a.png" and no extension given, the path is "ads/", the
// SHA-1 of the whole URL, then ".png". Another extension for the same URL names another file.
std::string ContentCache::getRelativePath(const std::string& url, const std::string& extension) const {
    std::string ext = extension.empty() ? getFileExtension(url) : extension;
    // "http://host/v1.2/a" ends in "2/a", which names no file of this folder.
    if (ext.find('/') != std::string::npos) ext.clear();
    std::string path = m_name + "/" + util::sha1(url);
    if (!ext.empty()) path += "." + ext;
    return path;
}

void ContentCache::addReference(const std::string& url, const std::string& extension, bool keepData) {
    {
        std::lock_guard lock(m_mutex);
        // Counted before the download is queued, so a release made right after this call finds the
        // entry.
        ++m_entries[url].references;
    }
    m_dispatcher.dispatch([this, url, extension, keepData] { download(url, extension, keepData); });
}

void ContentCache::cacheContent(const std::string& url, const std::string& extension) {
    addReference(url, extension, false);
}

void ContentCache::cacheData(const std::string& url) {
    addReference(url, "", true);
}

std::string ContentCache::getPath(const std::string& url) {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(url);
    if (it == m_entries.end()) return "";
    const Entry& entry = it->second;
    // An empty result also gives up the caller's reference, even when the download is still under
    // way, so no release must follow it. A returned path keeps the reference until release is
    // called.
    if (entry.path.empty() || !io::CacheFileSystem::isFile(entry.path)) {
        releaseLocked(url);
        return "";
    }
    // Marks the file as recently used for the trim. Only its time: a file removed meanwhile must not
    // come back empty, as a touch would make it.
    m_dispatcher.dispatch([path = entry.absolutePath] {
        if (::utime(path.c_str(), nullptr) != 0 && errno != ENOENT)
            KESTRA_LOG("Ads/ContentCache", lang::log::ERROR, "Could not touch %s: %s", path.c_str(),
                       std::strerror(errno));
    });
    return entry.absolutePath;
}

std::vector<uint8_t> ContentCache::takeData(const std::string& url) {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(url);
    if (it == m_entries.end()) return {};
    // Bytes are moved out, not copied, and one reference goes with them. If others hold the same
    // URL, their takeData finds nothing unless a later download has filled the entry again.
    std::vector<uint8_t> data = std::move(it->second.data);
    it->second.data.clear();
    releaseLocked(url);
    return data;
}

void ContentCache::release(const std::string& url) {
    std::lock_guard lock(m_mutex);
    releaseLocked(url);
}

// Call with m_mutex held. The comparison sees the count before the decrement: 2 becomes 1 and the
// entry stays, while 1 erases the entry with its paths and bytes. The file remains on disk and
// merely loses its protection from the trim.
void ContentCache::releaseLocked(const std::string& url) {
    auto it = m_entries.find(url);
    if (it == m_entries.end()) return;
    if (it->second.references-- == 1) m_entries.erase(it);
}

// Returns a copy, so the trim can delete files without holding the mutex.
std::set<std::string> ContentCache::protectedPaths() {
    std::set<std::string> paths;
    std::lock_guard lock(m_mutex);
    for (const auto& [url, entry] : m_entries)
        if (!entry.path.empty()) paths.insert(entry.path);
    return paths;
}

void ContentCache::fetch(const std::string& url, const std::string& path) {
    const std::string temporary = path + ".tmp";
    lang::Ptr<io::OutputStream> out = io::CacheFileSystem::createOutputStream(temporary, false);
    HttpDataWriter writer(out);
    net::HttpRequest request;
    request.setReceiveCallback(net::HttpRequest::DataCallback(&writer, &HttpDataWriter::writeFunc));
    {
        // Locked only while the headers are copied, so other callers need not wait for the
        // network.
        std::lock_guard lock(m_mutex);
        for (const std::string& line : m_headers)
            request.addHeader(line);
    }
    request.setTimeout(DOWNLOAD_TIMEOUT_MS);
    const net::HttpResponse response = request.get(url);
    // Other success codes such as 204 or 206 fail as well. The temporary file may hold a body by
    // now; download removes it.
    if (response.status != 200)
        throw Exception(net::toString(static_cast<net::HttpStatusCode>(response.status)), response.status);
    if (writer.written == 0) throw Exception("Empty response");
    // Closed before the rename, so the final name only ever holds a whole file; the stream buffers,
    // so a write that fails only as it closes shows in the size.
    writer.stream = nullptr;
    out = nullptr;
    if (static_cast<uint64_t>(io::CacheFileSystem::getSize(temporary)) != writer.written)
        throw Exception("Incomplete file " + temporary);
    io::CacheFileSystem::rename(temporary, path);
}

void ContentCache::download(const std::string& url, const std::string& extension, bool keepData) {
    const std::string path = getRelativePath(url, extension);
    try {
        if (!io::CacheFileSystem::isDirectory(m_name)) io::CacheFileSystem::createDirectory(m_name, false);
        // A file under the final name counts as whole, since fetch renames only after its checks.
        // The trim runs before the new file arrives, so the folder can exceed the budget until a
        // later download trims it.
        if (!io::CacheFileSystem::isFile(path)) {
            detail::trimCacheFolder(m_name, m_budget, [this] { return protectedPaths(); });
            fetch(url, path);
        }
        std::vector<uint8_t> data;
        {
            lang::Ptr<io::InputStream> in = io::CacheFileSystem::createInputStream(path);
            if (keepData) {
                // Bytes kept in memory are bounded by what the folder may hold.
                if (static_cast<uint64_t>(io::CacheFileSystem::getSize(path)) > m_budget)
                    throw Exception(std::string("Content larger than the cache's budget: ").append(url));
                data = io::InputStream::readAll(*in);
            }
        }
        const std::string absolutePath = io::CacheFileSystem::abspath(path);
        {
            std::lock_guard lock(m_mutex);
            Entry& entry = m_entries[url];
            entry.path = path;
            entry.absolutePath = absolutePath;
            // With keepData off the vector is empty, and bytes kept by an earlier download of the
            // same URL must survive.
            if (!data.empty()) entry.data = std::move(data);
        }
        // Queued after the entry is filled, so a handler that calls getPath finds the path.
        lang::event::EventProcessor::getDefault()->enqueue(0, 0.0f, downloadFinished, url, true);
    } catch (const std::exception& e) {
        KESTRA_LOG("Ads/ContentCache", lang::log::ERROR, "Download failed: %s", e.what());
        // A failure after the rename, such as content over the budget, removes the finished file
        // too. The reference stays counted until getPath, takeData or release drops it.
        removeQuietly(path);
        removeQuietly(path + ".tmp");
        lang::event::EventProcessor::getDefault()->enqueue(0, 0.0f, downloadFinished, url, false);
    }
}

namespace detail {

// Deletes the files with the oldest modification time until the total fits. With a budget of 100
// and sizes 60, 50 and 30 from oldest to newest, removing the 60 leaves 80 and the loop stops; if
// the 60 is protected, the 50 goes and 90 remain. Protected files count toward the total, so it
// can stay above the budget.
void trimCacheFolder(const std::string& folder, uint64_t budget,
                     const std::function<std::set<std::string>()>& protectedPaths) {
    struct File {
        std::string path;
        int64_t time;
        uint64_t size;
    };
    std::vector<File> files;
    uint64_t total = 0;
    for (const io::DirEntry& entry :
         io::CacheFileSystem::enumerate(folder, "", io::DirEntry::TYPE_FILE, false)) {
        // Same form as getRelativePath builds, because protected files are matched by the exact
        // string.
        File file{folder + "/" + entry.name, 0, 0};
        file.time = io::CacheFileSystem::getLastModifiedTime(file.path);
        file.size = static_cast<uint64_t>(io::CacheFileSystem::getSize(file.path));
        total += file.size;
        files.push_back(std::move(file));
    }
    if (total <= budget) return;
    const std::set<std::string> kept = protectedPaths();
    std::stable_sort(files.begin(), files.end(),
                     [](const File& a, const File& b) { return a.time < b.time; });
    for (const File& file : files) {
        if (total <= budget) break;
        if (kept.count(file.path)) continue;
        io::CacheFileSystem::remove(file.path);
        total -= file.size;
    }
}

} // namespace detail

} // namespace nbx
