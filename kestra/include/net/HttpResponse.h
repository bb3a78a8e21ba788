#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace net {

// A completed HTTP exchange; any status, 4xx and 5xx included, is a response.
struct HttpResponse {
    int32_t status = 0;
    // Empty when the task had a receive callback: the bytes went there.
    std::string body;
    // The URL of the final answer, after redirects.
    std::string url;
    // "name: value", one line per field.
    std::vector<std::string> headers;
    // Cookie-file lines of the cookies stored for url.
    std::vector<std::string> cookies;
};

} // namespace net
