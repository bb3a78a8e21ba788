#pragma once

#include "lang/Exception.h"

#include <cstdint>

namespace net {

// A blocking HTTP call failed in transport or was cancelled; an HTTP status is never one.
class HttpRequestException : public lang::Exception {
public:
    using Exception::Exception;
    // With the URL-loading code of the failure, so callers can tell a time-out from an offline device.
    HttpRequestException(const lang::Format& message, int32_t code) : Exception(message), code(code) {}

    // The URL-loading code of the failure; 0 when it had none (a refused status, a cancel, bad headers).
    int32_t getCode() const { return code; }

private:
    int32_t code = 0;
};

} // namespace net
