#pragma once

#include <lua.hpp>

#include <exception>
#include <string>

namespace lua {

// Status of a protected call that ended in a native exception.
constexpr int LUA_ERRNATIVE = 7;

// Put before the text of a native exception that becomes a script error.
extern const char* const NATIVE_EXCEPTION_PREFIX;
// The script error for a native exception that is no std::exception.
extern const char* const UNKNOWN_NATIVE_EXCEPTION;

namespace detail {

// True while the exception being handled is the core's own error record.
bool isCoreError();
// Stores the exception in the state's slot and raises text as a script error.
[[noreturn]] void raiseNative(lua_State* L, std::exception_ptr exception, const std::string& text);

} // namespace detail

// Runs F so that no native exception unwinds through the core as a foreign object: it is kept in the
// state and raised as a script error instead. Every native function handed to scripts goes through it.
template <lua_CFunction F> int guarded(lua_State* L) {
    std::exception_ptr caught;
    std::string text;
    try {
        return F(L);
    } catch (const std::exception& e) {
        // A panic is already on its way to the native caller.
        if (lua_status(L) >= LUA_ERRRUN) throw;
        caught = std::current_exception();
        text = std::string(NATIVE_EXCEPTION_PREFIX) + e.what();
    } catch (...) {
        if (detail::isCoreError() || lua_status(L) >= LUA_ERRRUN) throw;
        caught = std::current_exception();
        text = UNKNOWN_NATIVE_EXCEPTION;
    }
    detail::raiseNative(L, caught, text);
}

} // namespace lua
