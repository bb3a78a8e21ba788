#pragma once

#include "lang/Object.h"
#include "lang/Ptr.h"
#include "lua/LuaFunction.h"
#include "lua/LuaTable.h"
#include "lua/NativeGuard.h"

#include <lua.hpp>

#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>
#include <string>

namespace io {
class InputStream;
}

namespace lua {

namespace detail {
// Saturating conversion toward zero, so out-of-range script numbers never overflow an int.
inline int numberToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return int(value);
}
} // namespace detail

// One script state (or one coroutine thread of a parent state) and typed access to its stack.
class LuaState : public lang::Object {
public:
    // Where a native exception waits while it travels through script code as an error.
    struct NativeSlot {
        std::exception_ptr exception;
        // Set only while the guard raises the error, so the message handler can tell it apart.
        bool raising = false;
        // Set by the message handler of call when the error it saw was a native one.
        bool sawNative = false;
    };

    LuaState();
    // A thread of parent, pinned in the registry while this object lives.
    explicit LuaState(lua_State* parent);
    ~LuaState() override;

    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    static LuaState* newThread(LuaState& parent);
    // The state that owns a raw state, found through the owner map; null when there is none. Every
    // native method call asks, so the main state and the last thread asked for are answered from the
    // main state's allocator data without the map.
    static LuaState* owner(lua_State* L) {
        void* data = nullptr;
        if (lua_getallocf(L, &data) == &allocate && data) {
            auto* mainState = static_cast<LuaState*>(data);
            if (mainState->L == L) return mainState;
            if (mainState->lastThread == L) return mainState->lastThreadOwner;
        }
        return findOwner(L);
    }

    lua_State* getState() const { return L; }
    // The main state a thread belongs to (itself for a main state).
    LuaState* getMainState() const { return main; }
    bool isMainState() const { return threadRef == LUA_NOREF; }
    NativeSlot& nativeSlot() { return slot; }

    int getTop() const { return lua_gettop(L); }
    void pop(int n) { lua_settop(L, -n - 1); }
    void remove(int index) { lua_remove(L, index); }
    int getType(int index) const { return lua_type(L, index); }
    bool isNil(int index) const { return getType(index) == LUA_TNIL; }
    bool isBoolean(int index) const { return getType(index) == LUA_TBOOLEAN; }
    bool isTable(int index) const { return getType(index) == LUA_TTABLE; }
    bool isFunction(int index) const { return getType(index) == LUA_TFUNCTION; }
    bool isLightUserData(int index) const { return getType(index) == LUA_TLIGHTUSERDATA; }
    bool isNumber(int index) const { return lua_isnumber(L, index) != 0; }
    bool isString(int index) const { return lua_isstring(L, index) != 0; }

    const lang::Ptr<LuaTable>& getGlobals() const { return globals; }
    void createTable() { lua_createtable(L, 0, 0); }

    static const char* getTypeName(int code);
    // Throws LuaException with the script trace unless the value at index has exactly that type.
    void expectType(int index, int code) const {
        // A position above the stack reads as no value, so a match there is a real match.
        if (index <= 0 || lua_type(L, index) != code) checkType(index, code);
    }

    bool toBoolean(int index) const {
        expectType(index, LUA_TBOOLEAN);
        return lua_toboolean(L, index) != 0;
    }
    float toNumber(int index) const {
        expectType(index, LUA_TNUMBER);
        return float(lua_tonumber(L, index));
    }
    int toInt(int index) const {
        expectType(index, LUA_TNUMBER);
        return detail::numberToInt(lua_tonumber(L, index));
    }
    const char* toString(int index) const {
        expectType(index, LUA_TSTRING);
        return lua_tolstring(L, index, nullptr);
    }
    LuaTable toTable(int index);
    LuaFunction toFunction(int index);
    void* toUserData(int index) const;

    void pushBoolean(bool value) { lua_pushboolean(L, value); }
    void pushNumber(float value) { lua_pushnumber(L, value); }
    void pushInteger(int value) { lua_pushnumber(L, value); }
    void pushString(const char* begin, const char* end) { lua_pushlstring(L, begin, size_t(end - begin)); }
    void pushNil() { lua_pushnil(L); }
    void pushLightUserData(void* pointer) { lua_pushlightuserdata(L, pointer); }
    // Scripts may call fn, so it must be wrapped in lua::guarded.
    void pushCClosure(lua_CFunction fn, int n) { lua_pushcclosure(L, fn, n); }

    void rawGet(int index);
    void setTable(int index);
    void rawSet(int index);
    bool next(int index);
    void rawGetI(int index, int n);
    void rawSetI(int index, int n);

    // Protected call; a script error comes back as LuaException, a native one as itself.
    void call(int nargs, int nresults);
    void doBuffer(const char* bytes, size_t length, const std::string& chunkName,
                  const LuaTable* environment);
    void runStream(io::InputStream& stream, const std::string& chunkName, const LuaTable* environment);

    std::string valueToString(int index);

    static int panic(lua_State* L);
    [[noreturn]] static void handleError(lua_State* L, int status, const std::string& message);

private:
    // The standard allocator; its data is the main state once the owner map knows it.
    static void* allocate(void* data, void* block, size_t oldSize, size_t newSize);
    static LuaState* findOwner(lua_State* L);
    void checkType(int index, int code) const;
    void registerOwner();
    void makeGlobals();
    void pushMessageHandler();
    void load(lua_Reader reader, void* data, const std::string& chunkName, const LuaTable* environment,
              const std::exception_ptr* readError);

    lua_State* L = nullptr;
    lang::Ptr<LuaTable> globals;
    int threadRef = LUA_NOREF;
    LuaState* main = this;
    // The registry reference of the main state's message handler, once made.
    int handlerRef = LUA_NOREF;
    NativeSlot slot;
    // The thread state owner() found last, kept by the main state until that thread state goes.
    lua_State* lastThread = nullptr;
    LuaState* lastThreadOwner = nullptr;
};

// Message handler of call: the error text followed by the trace of the failing state.
int messageHandler(lua_State* L);
void appendTrace(lua_State* L);

namespace detail {
void pushTable(lua_State* L, const LuaTable& table);
void pushFunction(lua_State* L, const LuaFunction& function);
} // namespace detail

} // namespace lua
