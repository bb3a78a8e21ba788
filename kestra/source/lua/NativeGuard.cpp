#include "lua/NativeGuard.h"

#include "lua/LuaState.h"

#include <cxxabi.h>

#include <cstring>
#include <typeinfo>

namespace lua {

const char* const NATIVE_EXCEPTION_PREFIX = "Native exception: ";
const char* const UNKNOWN_NATIVE_EXCEPTION = "Native exception of unknown type";

namespace detail {

bool isCoreError() {
    // The core throws a pointer to its jump record; the type is private to it, so match by name.
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type && std::strcmp(type->name(), "P11lua_longjmp") == 0;
}

void raiseNative(lua_State* L, std::exception_ptr exception, const std::string& text) {
    // A frame filled to the limit by a script's arguments still needs room for the message.
    if (!lua_checkstack(L, 3)) lua_settop(L, 0);
    LuaState* state = LuaState::owner(L);
    lua_pushlstring(L, text.data(), text.size());
    if (!state) lua_error(L);
    LuaState::NativeSlot& slot = state->nativeSlot();
    slot.exception = std::move(exception);
    slot.raising = true;
    try {
        lua_error(L);
    } catch (...) {
        slot.raising = false;
        throw;
    }
    std::terminate();
}

} // namespace detail
} // namespace lua
