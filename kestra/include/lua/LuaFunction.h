#pragma once

#include "lua/RefBase.h"

namespace lua {

// A reference to a script function; push it with detail::pushFunction and run it with LuaState::call.
class LuaFunction : public detail::RefBase {
public:
    LuaFunction() = default;
    LuaFunction(LuaState* state, int index) : RefBase(state, index) {}
};

} // namespace lua
