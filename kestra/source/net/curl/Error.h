#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

namespace net::curl {

// A failed transfer as the rest of the engine sees it: a URL-loading error code and its text.
struct Error {
    int32_t code;
    std::string message;
};

enum ErrorCode : int32_t {
    UNKNOWN = -1,
    CANCELLED = -999,
    TIMED_OUT = -1001,
    CANNOT_FIND_HOST = -1003,
    CANNOT_CONNECT_TO_HOST = -1004,
    NETWORK_CONNECTION_LOST = -1005,
    NOT_CONNECTED_TO_INTERNET = -1009,
    SECURE_CONNECTION_FAILED = -1200,
};

// osErrno is the socket error curl saw, which tells an unreachable network from a refused connection.
int32_t errorCode(CURLcode result, long osErrno, bool cancelled);

// detail is curl's message for this transfer; without one the generic text of the code is used.
Error makeError(CURLcode result, long osErrno, bool cancelled, const char* detail);

} // namespace net::curl
