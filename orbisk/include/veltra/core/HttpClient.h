#pragma once

#include "net/HttpRequest.h"
#include "net/HttpResponse.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

// <arpa/nameser_compat.h> (pulled in by resolver and HTTP server headers) defines DELETE as a macro.
#ifdef DELETE
#undef DELETE
#endif

namespace nbx {

class Request;

// The transport under HttpClient.
class NetworkAccessProxy {
public:
    using Headers = std::set<std::string>;
    using ProgressCallback = net::HttpRequest::ProgressCallback;
    using DataCallback = net::HttpRequest::DataCallback;

    virtual net::HttpResponse get(const std::string& url, const Headers& headers, int32_t timeout) = 0;
    virtual net::HttpResponse get(const std::string& url, const Headers& headers, int32_t timeout,
                                  const ProgressCallback& progress, const DataCallback& data) = 0;
    virtual net::HttpResponse post(const std::string& url, const std::string& body, const Headers& headers,
                                   int32_t timeout) = 0;
    virtual net::HttpResponse put(const std::string& url, const std::string& body, const Headers& headers,
                                  int32_t timeout) = 0;
    virtual net::HttpResponse del(const std::string& url, const Headers& headers, int32_t timeout) = 0;
    virtual net::HttpResponse head(const std::string& url, const Headers& headers, int32_t timeout) = 0;
    virtual ~NetworkAccessProxy() = default;
};

// One engine request per call; every status is returned as it came.
class CloudNetworkAccessProxy : public NetworkAccessProxy {
public:
    net::HttpResponse get(const std::string& url, const Headers& headers, int32_t timeout) override;
    net::HttpResponse get(const std::string& url, const Headers& headers, int32_t timeout,
                          const ProgressCallback& progress, const DataCallback& data) override;
    net::HttpResponse post(const std::string& url, const std::string& body, const Headers& headers,
                           int32_t timeout) override;
    net::HttpResponse put(const std::string& url, const std::string& body, const Headers& headers,
                          int32_t timeout) override;
    net::HttpResponse del(const std::string& url, const Headers& headers, int32_t timeout) override;
    net::HttpResponse head(const std::string& url, const Headers& headers, int32_t timeout) override;
};

// Performs requests and turns transport failures into nbx::Exception; the status is the caller's.
class HttpClient {
public:
    enum Method : int32_t { GET = 0, GET_QUIET = 1, POST = 2, POST_QUIET = 3, PUT = 4, DELETE = 5, HEAD = 6 };

    HttpClient();
    virtual ~HttpClient();

    static HttpClient& getInstance();
    // Milliseconds for requests without a time-out of their own; 0 (the start) leaves the engine's default.
    static int32_t getDefaultTimeout();
    static void setDefaultTimeout(int32_t milliseconds);
    // The most bytes of body a reply read whole may bring (16 MiB at the start); past it the call fails
    // as a transport error. Replies handed to a data callback are not held, so not capped.
    static constexpr size_t DEFAULT_MAX_BODY_SIZE = size_t{16} << 20;
    static size_t getMaxBodySize();
    static void setMaxBodySize(size_t bytes);
    // The longest a request may take from its start, however slowly its reply comes (30 s at the
    // start; 0: no limit), so that a worker waiting for a server ends in time. A download handed to a
    // data callback has none: it lasts as long as its bytes keep coming.
    static constexpr int32_t DEFAULT_REQUEST_DEADLINE = 30000;
    static int32_t getRequestDeadline();
    static void setRequestDeadline(int32_t milliseconds);

    // A code outside the table sends nothing and returns an empty response (status 0).
    net::HttpResponse send(int32_t method, const Request& request,
                           const NetworkAccessProxy::ProgressCallback& progress = {},
                           const NetworkAccessProxy::DataCallback& data = {});
    net::HttpResponse get(const Request& request, int32_t method = GET,
                          const NetworkAccessProxy::ProgressCallback& progress = {},
                          const NetworkAccessProxy::DataCallback& data = {});
    net::HttpResponse post(const Request& request, bool quiet = false);
    net::HttpResponse del(const Request& request);

    // The method, the URL and the header lines, secrets redacted; debug builds only.
    static std::string describe(const std::string& method, const std::string& url,
                                const std::set<std::string>& headers);

private:
    std::unique_ptr<NetworkAccessProxy> m_proxy;
};

} // namespace nbx
