#pragma once

#include "lang/Exception.h"

namespace lua {

// Every error that scripts or their native callers see from the binding.
class LuaException : public lang::Exception {
public:
    using lang::Exception::Exception;
};

} // namespace lua
