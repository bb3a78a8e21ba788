/*
 * Sends HTTP requests through a proxy object and turns exceptions from it into the library's
 * Exception. HttpClient::send settles the timeout, logs the request in debug builds unless a quiet
 * method was chosen, and calls the proxy, which builds a fresh engine request for each call.
 * Default timeout, body cap and deadline are process-wide atomics read as a request is made, so a
 * change reaches later requests and not one already running. The reply's status is not judged
 * here; callers must check it.
 */
#include "veltra/core/HttpClient.h"

#include "lang/Log.h"
#include "net/HttpRequestException.h"
#include "veltra/core/Exception.h"
#include "veltra/core/Request.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <exception>
#include <string>

namespace nbx {

namespace {

std::string lowerCase(std::string text) {
    // The characters pass as unsigned char because tolower is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The engine keeps one value per name: the line that sorts last wins, and the drop is told.
net::HttpRequest makeEngineRequest(const NetworkAccessProxy::Headers& headers, int32_t timeout) {
    net::HttpRequest request;
    // Zero or less leaves the engine's own timeout in place.
    if (timeout > 0) request.setTimeout(timeout);
    // A reply read whole is held up to the cap; one handed to a data callback is not held.
    request.setMaxBodySize(HttpClient::getMaxBodySize());
    request.setDeadline(HttpClient::getRequestDeadline());
    for (const auto& line : headers) {
        const auto colon = line.find(':');
        // Names are compared in lower case. Given "Accept: a" and "accept: b", the capital letter
        // sorts first, so the warning comes at the second line and its value stays.
        if (colon != std::string::npos && request.headers.count(lowerCase(line.substr(0, colon))))
            KESTRA_LOG("HttpClient", lang::log::WARNING,
                       "Header %s given twice: the earlier value is dropped", line.substr(0, colon).c_str());
        request.addHeader(line);
    }
    return request;
}

// Replaces the value of an access_token parameter for logging and copies the rest as it stands.
// The name matches in any case and is kept as written: "p?a=1&Access_Token=xyz" keeps "a=1" and
// "Access_Token=", and only "xyz" gives way to the placeholder. A URL without a question mark
// comes back unchanged.
std::string redactQuery(const std::string& url) {
    const auto question = url.find('?');
    if (question == std::string::npos) return url;
    std::string out = url.substr(0, question + 1);
    size_t start = question + 1;
    while (start <= url.size()) {
        size_t end = url.find('&', start);
        if (end == std::string::npos) end = url.size();
        const std::string pair = url.substr(start, end - start);
        const auto equals = pair.find('=');
        if (equals != std::string::npos && lowerCase(pair.substr(0, equals)) == "access_token")
            out += pair.substr(0, equals + 1) + "<redacted>";
        else
            out += pair;
        // The loop's usual way out: the last pair has no '&' behind it, so end was set to the
        // URL's size. After a trailing '&' one empty pair is handled, which adds nothing.
        if (end == url.size()) break;
        out += '&';
        start = end + 1;
    }
    return out;
}

// With NDEBUG defined the body is empty and both parameters go unused, hence the attributes. The
// request text, with its secrets replaced, is then not even built.
void trace([[maybe_unused]] const char* method, [[maybe_unused]] const Request& request) {
#ifndef NDEBUG
    KESTRA_LOG("HttpClient", lang::log::DEBUG, "%s",
               HttpClient::describe(method, request.getUrl(), request.getHeaders()).c_str());
#endif
}

} // namespace

net::HttpResponse CloudNetworkAccessProxy::get(const std::string& url, const Headers& headers,
                                               int32_t timeout) {
    return makeEngineRequest(headers, timeout).get(url);
}

net::HttpResponse CloudNetworkAccessProxy::get(const std::string& url, const Headers& headers,
                                               int32_t timeout, const ProgressCallback& progress,
                                               const DataCallback& data) {
    net::HttpRequest request = makeEngineRequest(headers, timeout);
    if (progress) request.setProgressCallback(progress);
    // Without a data callback the reply is read whole, so the deadline set by makeEngineRequest
    // stays in force even when progress is reported.
    if (!data) return request.get(url);
    request.setReceiveCallback(data);
    // Overrides the deadline for a streamed reply, whose length is not known beforehand; the
    // timeout set above still applies.
    request.setDeadline(0);
    return request.get(url);
}

net::HttpResponse CloudNetworkAccessProxy::post(const std::string& url, const std::string& body,
                                                const Headers& headers, int32_t timeout) {
    return makeEngineRequest(headers, timeout).post(url, body);
}

net::HttpResponse CloudNetworkAccessProxy::put(const std::string& url, const std::string& body,
                                               const Headers& headers, int32_t timeout) {
    return makeEngineRequest(headers, timeout).put(url, body);
}

net::HttpResponse CloudNetworkAccessProxy::del(const std::string& url, const Headers& headers,
                                               int32_t timeout) {
    return makeEngineRequest(headers, timeout).del(url);
}

net::HttpResponse CloudNetworkAccessProxy::head(const std::string& url, const Headers& headers,
                                                int32_t timeout) {
    return makeEngineRequest(headers, timeout).head(url);
}

HttpClient::HttpClient() : m_proxy(std::make_unique<CloudNetworkAccessProxy>()) {}

HttpClient::~HttpClient() = default;

HttpClient& HttpClient::getInstance() {
    // Never destroyed: a service's worker may still be sending while the process exits.
    static HttpClient* instance = new HttpClient;
    return *instance;
}

namespace {
// Zero means no default: send then passes 0 on and the engine's own timeout holds. Relaxed order
// is enough for these three, as each value stands alone and guards no other data.
std::atomic<int32_t> g_defaultTimeout{0};
std::atomic<size_t> g_maxBodySize{HttpClient::DEFAULT_MAX_BODY_SIZE};
std::atomic<int32_t> g_requestDeadline{HttpClient::DEFAULT_REQUEST_DEADLINE};
} // namespace

int32_t HttpClient::getRequestDeadline() {
    return g_requestDeadline.load(std::memory_order_relaxed);
}

void HttpClient::setRequestDeadline(int32_t milliseconds) {
    // Negative input is stored as 0, so the setter never leaves a negative deadline.
    g_requestDeadline.store(milliseconds > 0 ? milliseconds : 0, std::memory_order_relaxed);
}

int32_t HttpClient::getDefaultTimeout() {
    return g_defaultTimeout.load(std::memory_order_relaxed);
}

void HttpClient::setDefaultTimeout(int32_t milliseconds) {
    // Zero or a negative value takes the default away again.
    g_defaultTimeout.store(milliseconds > 0 ? milliseconds : 0, std::memory_order_relaxed);
}

size_t HttpClient::getMaxBodySize() {
    return g_maxBodySize.load(std::memory_order_relaxed);
}

void HttpClient::setMaxBodySize(size_t bytes) {
    // Stored as given, 0 included, unlike the two settings above.
    g_maxBodySize.store(bytes, std::memory_order_relaxed);
}

// Builds the log text: method and URL on the first line, then one line for each header. An
// x-access-token header, in any case, keeps its name but loses its value; a line without a colon
// is copied whole.
std::string HttpClient::describe(const std::string& method, const std::string& url,
                                 const std::set<std::string>& headers) {
    std::string text = method + " " + redactQuery(url);
    for (const auto& line : headers) {
        const auto colon = line.find(':');
        text += '\n';
        if (colon != std::string::npos && lowerCase(line.substr(0, colon)) == "x-access-token")
            text.append(line, 0, colon).append(": <redacted>");
        else
            text += line;
    }
    return text;
}

net::HttpResponse HttpClient::send(int32_t method, const Request& request,
                                   const NetworkAccessProxy::ProgressCallback& progress,
                                   const NetworkAccessProxy::DataCallback& data) {
    int32_t timeout = request.getTimeout();
    // The request's own timeout goes first, then the default: 0 with a default of 5000 gives 5000.
    // Only exactly 0 falls back, so a negative value skips the default and leaves the engine's
    // timeout in place.
    if (timeout == 0) timeout = getDefaultTimeout();
    net::HttpResponse response;
    try {
        switch (method) {
        case GET:
        case GET_QUIET:
            if (method == GET) trace("GET", request);
            // One callback is enough to need the longer overload, which tests each of them itself.
            if (!progress && !data) return m_proxy->get(request.getUrl(), request.getHeaders(), timeout);
            return m_proxy->get(request.getUrl(), request.getHeaders(), timeout, progress, data);
        case POST:
        case POST_QUIET:
            if (method == POST) trace("POST", request);
            return m_proxy->post(request.getUrl(), request.getBody(), request.getHeaders(), timeout);
        case PUT:
            trace("PUT", request);
            return m_proxy->put(request.getUrl(), request.getBody(), request.getHeaders(), timeout);
        case DELETE:
            trace("DELETE", request);
            return m_proxy->del(request.getUrl(), request.getHeaders(), timeout);
        case HEAD:
            trace("HEAD", request);
            return m_proxy->head(request.getUrl(), request.getHeaders(), timeout);
        default:
            // An unknown method number sends nothing and gives the default-constructed response
            // instead of an exception.
            return response;
        }
    } catch (const net::HttpRequestException& e) {
        // Both handlers use the code -1, which is no HTTP status, so a failed exchange can be told
        // from an Exception that carries a real status.
        throw Exception(std::string("HTTP Exception: ") + e.what(), -1);
    } catch (const std::exception& e) {
        throw Exception(std::string("Standard exception: ") + e.what(), -1);
    }
}

net::HttpResponse HttpClient::get(const Request& request, int32_t method,
                                  const NetworkAccessProxy::ProgressCallback& progress,
                                  const NetworkAccessProxy::DataCallback& data) {
    // The method number is passed on unchecked; GET_QUIET differs from GET only in skipping the
    // trace.
    return send(method, request, progress, data);
}

net::HttpResponse HttpClient::post(const Request& request, bool quiet) {
    // Quiet affects the log alone; both values reach the same proxy call.
    return send(quiet ? POST_QUIET : POST, request);
}

net::HttpResponse HttpClient::del(const Request& request) {
    return send(DELETE, request);
}

} // namespace nbx
