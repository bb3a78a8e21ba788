#pragma once

#include <cstdint>
#include <string>

namespace net {

// A failed HTTP exchange: the URL-loading error code and its description.
struct HttpError {
    HttpError(int32_t code, const char* message) : code(code), message(message ? message : "") {}

    int32_t code;
    std::string message;
};

} // namespace net
