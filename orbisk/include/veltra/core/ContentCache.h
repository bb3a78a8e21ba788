#pragma once

#include "io/OutputStream.h"
#include "lang/Object.h"
#include "lang/Ptr.h"
#include "lang/event/Event.h"
#include "veltra/core/TaskDispatcher.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace nbx {

// Receives a download's body into a stream; a failed write answers 0, which cancels the exchange.
struct HttpDataWriter {
    explicit HttpDataWriter(const lang::Ptr<io::OutputStream>& stream) : stream(stream) {}
    size_t writeFunc(const void* data, size_t length);

    lang::Ptr<io::OutputStream> stream;
    uint64_t written = 0;
};

// Files downloaded by URL into a folder under the cache root, kept across runs and handed out by
// local path or as bytes. Entries are counted per URL; files of live entries are never evicted,
// the others go least recently used first before each download to keep the folder in budget.
// Downloads run one at a time on the cache's own worker.
class ContentCache : public lang::Object {
public:
    ContentCache(const std::string& name, uint64_t budget);
    // Waits for the queued jobs; the files stay.
    ~ContentCache() override;

    // Fires on the main thread once per queued download with the URL and whether it succeeded.
    const lang::event::Event<void(const std::string&, bool)> downloadFinished;

    // Whole "Name: value" lines sent with every later download.
    void setHeaders(const std::vector<std::string>& headerLines);
    // One more reference to the URL; the file is fetched unless it is on disk already. The file
    // gets the extension given (no dot), or the URL's own when that is empty.
    void cacheContent(const std::string& url, const std::string& extension);
    // As cacheContent, also keeping the bytes for takeData; content over the budget fails.
    void cacheData(const std::string& url);
    // The file's full path, its time refreshed; "" when it is not there, which costs one reference.
    std::string getPath(const std::string& url);
    // The bytes of cacheData, moved out, for one reference; empty without an entry.
    std::vector<uint8_t> takeData(const std::string& url);
    void release(const std::string& url);
    // The object's own reference count stays reachable beside the per-URL release.
    using lang::Object::release;

    // The file's path relative to the cache root.
    std::string getRelativePath(const std::string& url, const std::string& extension) const;

private:
    struct Entry {
        std::string path;
        std::string absolutePath;
        std::vector<uint8_t> data;
        int32_t references = 0;
    };

    void addReference(const std::string& url, const std::string& extension, bool keepData);
    void releaseLocked(const std::string& url);
    void download(const std::string& url, const std::string& extension, bool keepData);
    void fetch(const std::string& url, const std::string& path);
    std::set<std::string> protectedPaths();

    std::recursive_mutex m_mutex;
    uint64_t m_budget;
    std::string m_name;
    std::map<std::string, Entry> m_entries;
    std::vector<std::string> m_headers;
    // Last, so that it goes first: its worker uses everything above.
    TaskDispatcher m_dispatcher;
};

namespace detail {

// Removes files of the folder (relative to the cache root), oldest modification first, until its
// total size is within budget; files whose paths the function names are kept.
void trimCacheFolder(const std::string& folder, uint64_t budget,
                     const std::function<std::set<std::string>()>& protectedPaths);

} // namespace detail

} // namespace nbx
