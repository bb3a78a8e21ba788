#pragma once

#include "lang/Exception.h"

namespace io {

// Thrown by every failing input or output operation.
class IOException : public lang::Exception {
public:
    using lang::Exception::Exception;
};

} // namespace io
