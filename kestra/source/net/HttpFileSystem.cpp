/*
 * Gives read access to files over HTTP, with paths used as URLs. A file is downloaded whole when
 * its stream is created, existence is judged by the status of a GET, and a directory is listed by
 * collecting the href values of its index page. enumerate turns exceptions into an empty list,
 * while the other calls let them reach the caller. Operations with no counterpart here throw
 * through unsupported.
 */
#include "net/HttpFileSystem.h"

#include "io/FileSystemAdapter.h"
#include "io/VirtualFileSystem.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "net/HttpFileInputStream.h"
#include "net/HttpRequest.h"

namespace net {

namespace {

constexpr char TAG[] = "HttpFileSystem";
constexpr char SOURCE[] = "net/HttpFileSystem";

// Being noreturn, this lets the overrides below that have a return type end without a return
// statement. The text names the operation, as in "getSize not supported".
[[noreturn]] void unsupported(const char* operation) {
    throw lang::Exception((std::string(operation) + " not supported").c_str());
}

// The href="..." values of a page, in page order.
std::vector<std::string> s_parseLinks(const std::string& page) {
    static const std::string opening = "href=\"";
    std::vector<std::string> links;
    // In <a href="a.txt"> the match is at 3, the value starts at 9 and the closing quote is at 14,
    // which yields "a.txt". The search resumes from that quote. Only lower-case href with double
    // quotes matches, and values are kept as written, with no decoding.
    for (size_t at = page.find(opening); at != std::string::npos; at = page.find(opening, at)) {
        const size_t start = at + opening.size();
        const size_t end = page.find('"', start);
        if (end == std::string::npos) {
            // Links found before the unfinished one are still returned.
            lang::log::log(TAG, SOURCE, "s_parseLinks", __LINE__, lang::log::WARNING,
                           "parseLinks: Closing quote missing");
            break;
        }
        links.push_back(page.substr(start, end - start));
        at = end;
    }
    return links;
}

// A listing whose pages link ever deeper (a server answering every path with the same page) ends here.
constexpr int MAX_LISTING_DEPTH = 32;

// A link that cannot be requested as written (the transport cuts a URL at a NUL byte and would fetch
// another page, perhaps this one again) is listed but never followed.
bool isFollowable(const std::string& link) {
    // The unsigned type matters: as negative chars, the bytes of UTF-8 names would compare below
    // 0x20 and be refused.
    for (unsigned char c : link)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

void scanPage(const std::string& base, const std::string& relative, int typeMask, bool recursive,
              std::vector<io::DirEntry>& entries, int depth = 0) {
    // relative is either empty or ends in a slash, because directory links keep theirs until they
    // are listed. "sub/" plus "deep/" therefore requests base/sub/deep/.
    HttpFileInputStream page(base + "/" + relative);
    std::vector<std::string> directories, files;
    for (const std::string& link : s_parseLinks(io::InputStream::readAllAsString(page))) {
        // Sort orders, absolute paths and the parent are not entries of this directory.
        if (link.empty() || link[0] == '/' || link[0] == '?' || link[0] == '.') continue;
        (link.back() == '/' ? directories : files).push_back(link);
    }
    // The mask filters only what is reported; with files alone requested, the recursion below
    // still walks the directories. The final slash is cut here, so "sub/" is listed as "sub".
    if (typeMask & io::DirEntry::TYPE_DIRECTORY)
        for (const std::string& directory : directories)
            entries.push_back({directory.substr(0, directory.size() - 1), io::DirEntry::TYPE_DIRECTORY});
    if (typeMask & io::DirEntry::TYPE_FILE)
        for (const std::string& file : files)
            entries.push_back({file, io::DirEntry::TYPE_FILE});
    if (!recursive) return;
    // Subdirectories are visited after this page's own entries are added, so a parent's entries
    // come before those of its children.
    for (const std::string& directory : directories) {
        if (!isFollowable(directory)) continue;
        // The first page has depth 0, so the deepest one requested has depth 31, which makes 32
        // levels.
        if (depth + 1 >= MAX_LISTING_DEPTH) {
            lang::log::log(TAG, SOURCE, "scanPage", __LINE__, lang::log::WARNING,
                           "enumerate: %s%s is nested too deeply, not listed", relative.c_str(),
                           directory.c_str());
            continue;
        }
        scanPage(base, relative + directory, typeMask, recursive, entries, depth + 1);
    }
}

} // namespace

// The download happens inside this call, so a failed request or a status other than 200 throws
// here and not at the first read.
lang::Ptr<io::InputStream> HttpFileSystem::createInputStream(const std::string& path) {
    return lang::Ptr<io::InputStream>(new HttpFileInputStream(path));
}

lang::Ptr<io::OutputStream> HttpFileSystem::createOutputStream(const std::string&, bool) {
    unsupported("createOutputStream");
}
lang::Ptr<io::MemoryMappedFile> HttpFileSystem::openMemoryMappedFile(const std::string&) {
    unsupported("openMemoryMappedFile");
}

// A status other than 200 gives false, but a request that fails without a response throws from
// get.
bool HttpFileSystem::exists(const std::string& path) {
    HttpRequest request;
    // Only the status counts: the body goes nowhere, however long it is.
    request.setReceiveCallback(HttpRequest::DataCallback(&HttpRequest::discardBody));
    return request.get(path).status == 200;
}

int64_t HttpFileSystem::getSize(const std::string&) {
    unsupported("getSize");
}
int64_t HttpFileSystem::getCreationTime(const std::string&) {
    unsupported("getCreationTime");
}
int64_t HttpFileSystem::getLastAccessTime(const std::string&) {
    unsupported("getLastAccessTime");
}
int64_t HttpFileSystem::getLastModifiedTime(const std::string&) {
    unsupported("getLastModifiedTime");
}
void HttpFileSystem::touch(const std::string&) {
    unsupported("touch");
}
void HttpFileSystem::copy(const std::string&, const std::string&, bool) {
    unsupported("copy");
}
void HttpFileSystem::move(const std::string&, const std::string&) {
    unsupported("move");
}
void HttpFileSystem::rename(const std::string&, const std::string&) {
    unsupported("rename");
}
void HttpFileSystem::remove(const std::string&) {
    unsupported("remove");
}
bool HttpFileSystem::isFile(const std::string&) {
    unsupported("isFile");
}
bool HttpFileSystem::isDirectory(const std::string&) {
    unsupported("isDirectory");
}
void HttpFileSystem::createDirectory(const std::string&, bool) {
    unsupported("createDirectory");
}

std::vector<io::DirEntry> HttpFileSystem::enumerate(const std::string& path, const std::string&, int typeMask,
                                                    bool recursive) {
    std::vector<io::DirEntry> entries;
    try {
        scanPage(path, "", typeMask, recursive, entries);
    } catch (const lang::Exception& e) {
        lang::log::log(TAG, SOURCE, "enumerate", __LINE__, lang::log::WARNING, "enumerate failed: %s",
                       e.what());
        // One failing page, however deep, discards the entries gathered so far; the caller gets an
        // empty list, not a partial one.
        return {};
    }
    return entries;
}

void HttpFileSystem::registerFileSystem() {
    // The static adapter outlives this call, so the registered pointer stays valid, and repeated
    // calls register the same object.
    static io::FileSystemAdapter<HttpFileSystem> fileSystem;
    VirtualFileSystem::registerFileSystem(VirtualFileSystem::SCHEME_HTTP, &fileSystem);
}

} // namespace net
