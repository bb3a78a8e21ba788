#pragma once

#include <lua.hpp>

namespace lua {

// Status of a protected call that ended in a native exception.
constexpr int LUA_ERRNATIVE = 7;

// Put before the text of a native exception that becomes a script error.
extern const char* const NATIVE_EXCEPTION_PREFIX;
// The script error for a native exception that is no std::exception.
extern const char* const UNKNOWN_NATIVE_EXCEPTION;

namespace detail {

// Called inside a handler: rethrows what must pass on (the core's own error, or anything while a panic
// is on its way to the native caller) and keeps any other exception with its script text.
void keepNative(lua_State* L);
// Raises the kept exception as a script error, once the handler has been left; the exception waits
// in the state's slot.
[[noreturn]] void raiseKept(lua_State* L);

} // namespace detail

// Runs F so that no native exception unwinds through the core as a foreign object: it is kept in the
// state and raised as a script error instead. Every native function handed to scripts goes through it,
// so the way through holds nothing that needs undoing.
template <lua_CFunction F> int guarded(lua_State* L) {
    try {
        return F(L);
    } catch (...) {
        detail::keepNative(L);
    }
    detail::raiseKept(L);
}

} // namespace lua
