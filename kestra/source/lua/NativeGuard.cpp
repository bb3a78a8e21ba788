#include "lua/NativeGuard.h"

#include "lua/LuaState.h"

#include <cxxabi.h>

#include <cstring>
#include <exception>
#include <string>
#include <typeinfo>
#include <utility>

namespace lua {

const char* const NATIVE_EXCEPTION_PREFIX = "Native exception: ";
const char* const UNKNOWN_NATIVE_EXCEPTION = "Native exception of unknown type";

namespace detail {

namespace {

// The exception between keepNative and raiseKept; both run on the thread of the state.
struct Kept {
    std::exception_ptr exception;
    std::string text;
};
thread_local Kept kept;

bool isCoreError() {
    // The core throws a pointer to its jump record; the type is private to it, so match by name.
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type && std::strcmp(type->name(), "P11lua_longjmp") == 0;
}

} // namespace

void keepNative(lua_State* L) {
    try {
        throw;
    } catch (const std::exception& e) {
        // A panic is already on its way to the native caller.
        if (lua_status(L) >= LUA_ERRRUN) throw;
        kept.exception = std::current_exception();
        kept.text = std::string(NATIVE_EXCEPTION_PREFIX) + e.what();
    } catch (...) {
        if (isCoreError() || lua_status(L) >= LUA_ERRRUN) throw;
        kept.exception = std::current_exception();
        kept.text = UNKNOWN_NATIVE_EXCEPTION;
    }
}

void raiseKept(lua_State* L) {
    std::exception_ptr exception = std::exchange(kept.exception, nullptr);
    std::string text = std::move(kept.text);
    kept.text.clear();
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
