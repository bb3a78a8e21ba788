#pragma once

#include "lang/Exception.h"

namespace net {

// A blocking HTTP call failed in transport or was cancelled; an HTTP status is never one.
class HttpRequestException : public lang::Exception {
public:
    using Exception::Exception;
};

} // namespace net
