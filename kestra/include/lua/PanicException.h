#pragma once

#include "lang/Exception.h"

namespace lua {

// A script error that reached no protected call.
class PanicException : public lang::Exception {
public:
    using lang::Exception::Exception;
};

} // namespace lua
