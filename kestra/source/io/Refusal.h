#pragma once

#include "lang/Exception.h"

#include <string>

namespace io::detail {

// The refusal of an operation that a file system does not offer.
[[noreturn]] inline void refuse(const char* operation) {
    throw lang::Exception((std::string(operation) + " not supported").c_str());
}

} // namespace io::detail
