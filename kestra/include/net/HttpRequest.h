#pragma once

#include "lang/FastDelegate.h"
#include "lang/Object.h"
#include "net/HttpResponse.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace net {

// A blocking HTTP call: fill in the request, then get, head, post, put or del. Each call returns
// the response, whatever its status, or throws net::HttpRequestException on transport failure
// or cancellation. The request is not changed by a call, so it can serve several.
class HttpRequest : public lang::Object {
public:
    // Returns false to cancel: (total, received, 1.0, 1.0).
    using ProgressCallback = lang::FastDelegate<bool(double, double, double, double)>;
    // Returns the number of bytes taken; fewer than given cancels.
    using DataCallback = lang::FastDelegate<size_t(const void*, size_t)>;

    void setTimeout(int32_t ms) { timeoutMs = ms; }
    // The longest the whole call may take (HttpTask::setDeadline); 0 leaves only the time-out.
    void setDeadline(int32_t ms) { deadlineMs = ms; }
    // "Name: value": the name is stored in lower case, the value as it follows the colon.
    void addHeader(const std::string& line);
    void setProgressCallback(const ProgressCallback& callback) { progressCallback = callback; }
    void setReceiveCallback(const DataCallback& callback) { receiveCallback = callback; }
    // A body held for the response, past this many decoded bytes, fails the call with a message naming
    // the address and the cap; 0: no cap. A body handed to the receive callback is not held.
    void setMaxBodySize(size_t bytes) { maxBodySize = bytes; }
    // false returns a redirect as the response, for a caller that follows it itself.
    void setFollowRedirects(bool follow) { followRedirects = follow; }
    // A receive callback that takes every byte and keeps none, for a caller that needs only the status.
    static size_t discardBody(const void*, size_t size) { return size; }

    HttpResponse get(const std::string& url) const;
    HttpResponse head(const std::string& url) const;
    HttpResponse post(const std::string& url, const std::string& body) const;
    HttpResponse put(const std::string& url, const std::string& body) const;
    HttpResponse del(const std::string& url) const;

    std::map<std::string, std::string> headers;
    std::map<std::string, std::string> cookies;
    int32_t timeoutMs = 0;
    size_t maxBodySize = 0;
    bool followRedirects = true;
    int32_t deadlineMs = 0;
    ProgressCallback progressCallback;
    DataCallback receiveCallback;
    // Sees each header line of the response after the transfer; a short count cancels.
    DataCallback headerCallback;

private:
    HttpResponse perform(int32_t method, const std::string& url, const std::string& body) const;
};

} // namespace net
