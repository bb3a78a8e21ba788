#pragma once

#include "net/HttpResponse.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace net {
class HttpRequest;
}

namespace glimmotv {

// One stored answer: status, header lines, final address, when it was stored, the body.
struct CachedURLData {
    int32_t status = 0;
    std::vector<std::string> headers;
    std::string url;
    // Wall-clock seconds.
    int64_t storedAt = 0;
    int64_t maxAge = 0;
    std::string body;

    std::string encode() const;
    // Nothing for bytes that are not a whole record of this form.
    static std::optional<CachedURLData> decode(const std::string& bytes);
};

// A disk cache in front of HTTPS GET downloads: answers whose Cache-Control allows at least seven days
// are stored, one file per address, and served again without a request while younger than their max-age.
class CachedURLProtocol {
public:
    // Marks a load the cache itself forwards.
    static constexpr const char* MARKER = "com.veltra.kestracache";
    static constexpr int64_t MIN_MAX_AGE = 604800;
    // Larger records are neither stored nor read.
    static constexpr size_t MAX_RECORD_BYTES = 32u << 20;

    // Files lie directly in folder (made when missing).
    explicit CachedURLProtocol(std::string folder);

    static bool canInitWithRequest(const std::string& url, const std::string& method, bool marked);
    // The seconds of the first "max-age=" directive; 0 without one.
    static int64_t maxAge(const std::string& cacheControl);
    // Whether an answer may be stored: a 200 with max-age of at least seven days, nothing private.
    static bool isStorable(const net::HttpResponse& response);
    // The folder and the MD5 of the address in lower-case hexadecimal.
    std::string cachePathForRequest(const std::string& url) const;

    // The stored answer of the address while it is fresh, else the network's (stored when it may be).
    // A redirect is followed here, each hop through the cache; on a change of origin the request's
    // header fields and cookies stay behind, and https never goes on to http. Throws what the request
    // throws, and for a refused redirect or too many.
    net::HttpResponse load(const std::string& url, const net::HttpRequest& request) const;
    // A fresh record of the address; nothing when absent, stale, foreign or unreadable.
    std::optional<CachedURLData> find(const std::string& url) const;

private:
    net::HttpResponse loadOnce(const std::string& url, const net::HttpRequest& request) const;
    void store(const net::HttpResponse& response) const;

    std::string m_folder;
};

// The channel's own GET downloads: through the URL cache while it is registered, else the request alone.
net::HttpResponse loadChannelUrl(const std::string& url, const net::HttpRequest& request);

} // namespace glimmotv
