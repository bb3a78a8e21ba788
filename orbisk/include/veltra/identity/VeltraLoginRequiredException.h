#pragma once

#include "veltra/core/Exception.h"

#include <string>

namespace nbx {

// The account must log in interactively: no refresh token is available.
class VeltraLoginRequiredException : public Exception {
public:
    explicit VeltraLoginRequiredException(const std::string& message) : Exception(message, -1) {}
};

} // namespace nbx
