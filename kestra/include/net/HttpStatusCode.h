#pragma once

#include <cstdint>

namespace net {

// An HTTP status number.
enum HttpStatusCode : int32_t {};

// The code, a blank and the reason phrase; "Unidentified HttpStatusCode" for an unknown code.
const char* toString(HttpStatusCode code);

} // namespace net
