/*
 * Loads URLs through a disk cache, following redirects itself one hop at a time. For each hop,
 * load asks loadOnce, which returns a fresh stored record if find has one and otherwise fetches
 * and, if the response allows it, stores the answer. A record is one file, named by the MD5 of its
 * URL and holding text lines followed by the raw body. A record that cannot be read counts as a
 * miss and a failed write is only logged, so disk trouble leads to a fetch, not to an error.
 */
#include "glimmo/channel/CachedURLProtocol.h"

#include "lang/Log.h"
#include "net/HttpRequest.h"
#include "net/HttpRequestException.h"
#include "net/Redirect.h"
#include "veltra/core/Md5.h"
#include "veltra/core/Tokens.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmotv {

namespace {

const char* const TAG = "GlimmoTV";
// Decode refuses a file that does not begin with this line; a change to the record's layout needs
// a new text, or old files would be misread.
const std::string MAGIC = "KESTRA-URL-CACHE 1\n";
const size_t MAX_HEADERS = 256;

// Whether a header line ("name: value") is a field of that name, matched without case.
bool isFieldOf(const std::string& line, const std::string& name) {
    // The length test comes first so that the colon can be looked up; the colon then keeps a
    // longer name with the same beginning from matching.
    return line.size() > name.size() && line[name.size()] == ':' &&
           strncasecmp(line.c_str(), name.c_str(), name.size()) == 0;
}

// The value of a header field; several fields joined.
std::string headerValue(const std::vector<std::string>& lines, const std::string& name) {
    std::string value;
    for (const std::string& line : lines) {
        if (!isFieldOf(line, name)) continue;
        size_t start = name.size() + 1;
        while (start < line.size() && line[start] == ' ')
            ++start;
        // Two Cache-Control fields, max-age=60 and private, read as "max-age=60, private", so
        // isStorable sees both.
        if (!value.empty()) value += ", ";
        value += line.substr(start);
    }
    return value;
}

bool hasHeader(const std::vector<std::string>& lines, const std::string& name) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return isFieldOf(line, name); });
}

// A decimal as encode writes it (no sign, no leading zero), at most max.
bool parseNumber(const std::string& text, int64_t max, int64_t& out) {
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return false;
    int64_t value = 0;
    // With max 999, "1000" fails at its last digit: 100 is more than (999 - 0) / 10 = 99.
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        // Checked before the step, which would overflow past the largest 64-bit number.
        if (value > (max - (c - '0')) / 10) return false;
        value = value * 10 + (c - '0');
    }
    if (value > max) return false;
    out = value;
    return true;
}

// Reads one "\n"-ended line at pos.
bool readLine(const std::string& bytes, size_t& pos, std::string& line) {
    const size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) return false;
    line = bytes.substr(pos, end - pos);
    pos = end + 1;
    return true;
}

bool readNumberLine(const std::string& bytes, size_t& pos, int64_t max, int64_t& out) {
    std::string line;
    return readLine(bytes, pos, line) && parseNumber(line, max, out);
}

bool readFile(const std::string& path, std::string& bytes) {
    // O_NOFOLLOW refuses a symbolic link at the path; the size is checked below before any memory
    // is taken for it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<uint64_t>(info.st_size) <= CachedURLProtocol::MAX_RECORD_BYTES;
    if (ok) {
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t got = 0;
        while (ok && got < bytes.size()) {
            const ssize_t n = ::read(fd, &bytes[got], bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            // Zero bytes before the expected size means the file was cut short, so the read fails
            // rather than loops.
            ok = n > 0;
            if (ok) got += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    return ok;
}

// Written beside the target (mode 0600) and renamed over it, so a reader sees the old file or the new.
bool writeFile(const std::string& folder, const std::string& path, const std::string& bytes) {
    ::mkdir(folder.c_str(), 0700);
    // mkostemp fills in the X's. The file must lie beside the target, since rename works only
    // within one file system.
    std::string temporary = path + ".saving-XXXXXX";
    const int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    size_t put = 0;
    while (ok && put < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) put += static_cast<size_t>(n);
    }
    // Flushed before the rename, so a crash does not leave the final name on unwritten data.
    ok = ok && ::fsync(fd) == 0;
    // Close stands first in the expression so the descriptor is released even after an error.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

} // namespace

// Lines in order: status, URL, time stored, max-age, header count, headers, body length; the body
// follows raw. A 200 stored at 1000 for 600 seconds, without headers and with body abc, ends in
// 1000, 600, 0, 3 and abc. Decode must read the same order.
std::string CachedURLData::encode() const {
    std::string out = MAGIC;
    out += std::to_string(status) + "\n" + url + "\n" + std::to_string(storedAt) + "\n" + std::to_string(maxAge) +
           "\n" + std::to_string(headers.size()) + "\n";
    for (const std::string& line : headers)
        out += line + "\n";
    out += std::to_string(body.size()) + "\n";
    out += body;
    return out;
}

std::optional<CachedURLData> CachedURLData::decode(const std::string& bytes) {
    if (bytes.compare(0, MAGIC.size(), MAGIC) != 0) return std::nullopt;
    size_t pos = MAGIC.size();
    CachedURLData data;
    int64_t status = 0, count = 0, length = 0;
    if (!readNumberLine(bytes, pos, 999, status) || !readLine(bytes, pos, data.url) ||
        !readNumberLine(bytes, pos, INT64_MAX, data.storedAt) || !readNumberLine(bytes, pos, INT64_MAX, data.maxAge) ||
        !readNumberLine(bytes, pos, MAX_HEADERS, count))
        return std::nullopt;
    data.status = static_cast<int32_t>(status);
    for (int64_t i = 0; i < count; ++i) {
        std::string line;
        if (!readLine(bytes, pos, line)) return std::nullopt;
        data.headers.push_back(std::move(line));
    }
    // The length must match what is left exactly, so a truncated or extended file is refused.
    if (!readNumberLine(bytes, pos, INT64_MAX, length) || static_cast<uint64_t>(length) != bytes.size() - pos)
        return std::nullopt;
    data.body = bytes.substr(pos);
    return data;
}

CachedURLProtocol::CachedURLProtocol(std::string folder) : m_folder(std::move(folder)) {
    // An empty folder stays empty; a slash would turn it into the root.
    if (!m_folder.empty() && m_folder.back() != '/') m_folder += '/';
}

bool CachedURLProtocol::canInitWithRequest(const std::string& url, const std::string& method, bool marked) {
    return url.compare(0, 8, "https://") == 0 && !marked && method == "GET";
}

// Reads the first max-age, in seconds: "public, max-age=600" gives 600. Without the directive or a
// digit after it the result is 0, and a number too large for 64 bits becomes INT64_MAX.
int64_t CachedURLProtocol::maxAge(const std::string& cacheControl) {
    const std::string directive = "max-age=";
    const size_t at = cacheControl.find(directive);
    if (at == std::string::npos) return 0;
    size_t pos = at + directive.size();
    // With no comma, find gives npos, the largest size, and min falls back to the end of the text.
    const size_t end = std::min(cacheControl.find(',', pos), cacheControl.size());
    while (pos < end && std::isspace(static_cast<unsigned char>(cacheControl[pos])))
        ++pos;
    int64_t value = 0;
    for (; pos < end && cacheControl[pos] >= '0' && cacheControl[pos] <= '9'; ++pos) {
        const int digit = cacheControl[pos] - '0';
        if (value > (INT64_MAX - digit) / 10) return INT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

bool CachedURLProtocol::isStorable(const net::HttpResponse& response) {
    const std::string control = headerValue(response.headers, "Cache-Control");
    // What is meant for this user alone stays off the disk.
    if (hasHeader(response.headers, "Set-Cookie") || control.find("private") != std::string::npos ||
        control.find("no-store") != std::string::npos)
        return false;
    return response.status == 200 && maxAge(control) >= MIN_MAX_AGE && response.body.size() <= MAX_RECORD_BYTES;
}

std::string CachedURLProtocol::cachePathForRequest(const std::string& url) const {
    nbx::Md5 md5;
    md5.update(url.data(), url.size());
    md5.finalize();
    // The digest is 32 hexadecimal digits, so a URL's length and slashes do not matter to the file
    // name.
    return m_folder + md5.hexDigest();
}

std::optional<CachedURLData> CachedURLProtocol::find(const std::string& url) const {
    std::string bytes;
    if (!readFile(cachePathForRequest(url), bytes)) return std::nullopt;
    std::optional<CachedURLData> data = CachedURLData::decode(bytes);
    // Compared because two URLs could share a digest; the record must be this URL's own.
    if (!data || data->url != url) return std::nullopt;
    const int64_t age = nbx::wallClockSeconds() - data->storedAt;
    // Stored at 1000 with a max-age of 600, a record is served up to 1599 and not from 1600. A
    // negative age means the clock was set back, and counts as a miss.
    if (age < 0 || age >= data->maxAge) return std::nullopt;
    return data;
}

void CachedURLProtocol::store(const net::HttpResponse& response) const {
    CachedURLData data;
    data.status = response.status;
    // The body is kept as it was handed over, decoded: its transfer fields no longer describe it.
    for (const std::string& line : response.headers)
        if (!isFieldOf(line, "Content-Encoding") && !isFieldOf(line, "Content-Length") &&
            !isFieldOf(line, "Transfer-Encoding"))
            data.headers.push_back(line);
    data.url = response.url;
    data.body = response.body;
    data.storedAt = nbx::wallClockSeconds();
    data.maxAge = maxAge(headerValue(response.headers, "Cache-Control"));
    if (!writeFile(m_folder, cachePathForRequest(response.url), data.encode()))
        KESTRA_LOG(TAG, lang::log::WARNING, "CachedURLProtocol: could not store %s", response.url.c_str());
}

net::HttpResponse CachedURLProtocol::load(const std::string& url, const net::HttpRequest& request) const {
    // Each hop of a redirect is a load of its own, so a target already stored is not fetched again.
    net::HttpRequest hop = request;
    // The request must hand redirects back, or their targets would be fetched without a look in
    // the cache.
    hop.setFollowRedirects(false);
    std::string address = url;
    for (int redirects = 0;; ++redirects) {
        net::HttpResponse response = loadOnce(address, hop);
        const std::string target = net::redirectTarget(response);
        if (target.empty()) return response;
        const net::RedirectRule rule = net::redirectRule(address, target);
        // MAX_REDIRECTS redirects are followed; the next one throws.
        if (redirects == net::MAX_REDIRECTS || rule == net::RedirectRule::REFUSE)
            throw net::HttpRequestException(
                lang::Format("HTTP request failed with code {0,d}: {1}", int32_t{-1},
                             rule == net::RedirectRule::REFUSE ? net::refusedRedirectText(target)
                                                               : net::tooManyRedirectsText()),
                -1);
        if (rule == net::RedirectRule::DROP_HEADERS) {
            // The hop is reused, so headers and cookies dropped here stay off for later hops too,
            // even back to the first host.
            hop.headers.clear();
            hop.cookies.clear();
        }
        KESTRA_LOG(TAG, lang::log::DEBUG, "CachedURLProtocol originRequest: %s willSendRedirectRequest: %s",
                   address.c_str(), target.c_str());
        address = target;
    }
}

net::HttpResponse CachedURLProtocol::loadOnce(const std::string& url, const net::HttpRequest& request) const {
    std::optional<CachedURLData> cached = find(url);
    KESTRA_LOG(TAG, lang::log::DEBUG, "CachedURLProtocol startLoading: %s from cache: %s", url.c_str(),
               cached ? "YES" : "NO");
    if (cached) {
        net::HttpResponse response;
        response.status = cached->status;
        response.headers = std::move(cached->headers);
        response.url = std::move(cached->url);
        response.body = std::move(cached->body);
        return response;
    }
    net::HttpResponse response = request.get(url);
    // The address serves as the record's key, so an empty one is filled in with the URL asked for.
    if (response.url.empty()) response.url = url;
    // A redirect is never stored; its target is, under its own address, when its hop comes.
    const bool save = canInitWithRequest(response.url, "GET", false) && isStorable(response);
    KESTRA_LOG(TAG, lang::log::DEBUG, "CachedURLProtocol connectionDidFinishLoading: %s, save toDisk: %s",
               response.url.c_str(), save ? "YES" : "NO");
    if (save) store(response);
    return response;
}

} // namespace glimmotv
