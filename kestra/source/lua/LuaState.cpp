/*
 * Runs Lua for native code: it creates the virtual machine and its threads, compiles chunks and
 * calls functions. Each state is registered under the address of its lua_State, so that C
 * callbacks can find their way back to it. Chunks pass from doBuffer or runStream to load, which
 * compiles them and hands them to call. There the message handler adds a stack trace to an error,
 * and handleError then throws either the native exception behind it or a LuaException with the
 * text.
 */
#include "lua/LuaState.h"

#include "Libraries.h"
#include "io/InputStream.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "lua/LuaException.h"
#include "lua/PanicException.h"
#include "lua/StackGuard.h"
#include "lua/StackTrace.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lua {

namespace {

const char* const SOURCE = "lua/LuaState";
constexpr size_t SIGNATURE_LENGTH = sizeof(LUA_SIGNATURE) - 1;
constexpr size_t STREAM_BLOCK = 2048;

// Text of an error value; tables and other objects passed to error() have none of their own.
std::string errorText(lua_State* L, int index) {
    if (lua_isstring(L, index)) {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        return std::string(text, length);
    }
    return std::string("(error object is a ") + luaL_typename(L, index) + " value)";
}

[[noreturn]] void refusePrecompiled(const std::string& chunkName) {
    throw LuaException(
        lang::Format("Error while compiling Lua: {0}", chunkName + ": " + detail::PRECOMPILED_REFUSAL));
}

struct BufferReader {
    const char* bytes;
    size_t length;
    bool done = false;

    static const char* read(lua_State*, void* data, size_t* size) {
        auto* self = static_cast<BufferReader*>(data);
        if (self->done) {
            *size = 0;
            return nullptr;
        }
        self->done = true;
        *size = self->length;
        return self->bytes;
    }
};

struct StreamReader {
    io::InputStream& stream;
    char buffer[STREAM_BLOCK];
    // Bytes read ahead to look at the chunk's signature, handed out by the first call.
    size_t pending = 0;
    // The core calls the reader inside a protected runner, so a failing read waits here.
    std::exception_ptr error;

    explicit StreamReader(io::InputStream& stream) : stream(stream) {}

    void readAhead() {
        // A stream may return fewer bytes than asked for, so this reads on until the signature
        // fits or the stream ends. It runs before lua_load, so an exception goes straight to the
        // caller.
        while (pending < SIGNATURE_LENGTH) {
            size_t n = stream.read(buffer + pending, STREAM_BLOCK - pending);
            if (n == 0) break;
            pending += n;
        }
    }

    static const char* read(lua_State*, void* data, size_t* size) {
        auto* self = static_cast<StreamReader*>(data);
        *size = 0;
        if (self->error) return nullptr;
        if (self->pending) {
            *size = std::exchange(self->pending, 0);
            return self->buffer;
        }
        // Ending the chunk with size 0 lets lua_load return normally; load then rethrows what is
        // kept here.
        try {
            *size = self->stream.read(self->buffer, STREAM_BLOCK);
        } catch (...) {
            self->error = std::current_exception();
            *size = 0;
        }
        return *size ? self->buffer : nullptr;
    }
};

} // namespace

namespace detail {

void unguardedException(const char* function) {
    lang::log::log("Lua", SOURCE, function, __LINE__, lang::log::ERROR,
                   "A native exception escaped into the Lua core; ending the process");
    std::terminate();
}

void pushTable(lua_State* L, const LuaTable& table) {
    table.pushOn(L);
}
void pushFunction(lua_State* L, const LuaFunction& function) {
    function.pushOn(L);
}

} // namespace detail

LuaState::LuaState() {
    L = lua_newstate(&allocate, nullptr);
    if (!L) throw LuaException("Failed to initialized Lua virtual machine");
    lua_atpanic(L, &panic);
    const luaL_Reg libraries[] = {
        {"", luaopen_base},
        {LUA_TABLIBNAME, luaopen_table},
        {LUA_STRLIBNAME, luaopen_string},
        {LUA_MATHLIBNAME, luaopen_math},
        {"os", &guarded<&detail::openOsLibrary>},
        {"coroutine", &guarded<&detail::openCoroutineLibrary>},
    };
    // A constructor that throws gets no destructor call, so the catch block must close the state
    // itself.
    try {
        for (const luaL_Reg& library : libraries) {
            lua_pushcfunction(L, library.func);
            lua_pushstring(L, library.name);
            lua_call(L, 1, 0);
        }
        // Must follow the base library, whose own loaders would otherwise overwrite these globals.
        detail::replaceLoaders(L);
        registerOwner();
        lua_setallocf(L, &allocate, this);
        makeGlobals();
    } catch (...) {
        globals.reset();
        lua_close(L);
        throw;
    }
}

LuaState::LuaState(lua_State* parent) {
    L = lua_newthread(parent);
    // The reference takes the thread off the parent's stack and keeps the collector from freeing
    // it while this object lives.
    threadRef = luaL_ref(parent, LUA_REGISTRYINDEX);
    // A thread started from another thread gets the same main state, not its parent.
    if (LuaState* owner = LuaState::owner(parent)) main = owner->main;
    registerOwner();
    makeGlobals();
}

LuaState* LuaState::newThread(LuaState& parent) {
    return new LuaState(parent.L);
}

LuaState::~LuaState() {
    globals.reset();
    if (isMainState()) {
        lua_close(L);
        return;
    }
    // Clears the cached lookup, or a later one could return this destroyed object. main must still
    // exist here.
    if (main->lastThread == L) {
        main->lastThread = nullptr;
        main->lastThreadOwner = nullptr;
    }
    lua_checkstack(L, 2);
    lua_pushlightuserdata(L, L);
    lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
    // Comes last, because this reference is what keeps L alive for the calls above.
    luaL_unref(L, LUA_REGISTRYINDEX, threadRef);
}

void LuaState::registerOwner() {
    lua_pushlightuserdata(L, L);
    lua_pushlightuserdata(L, this);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void LuaState::makeGlobals() {
    expectType(LUA_GLOBALSINDEX, LUA_TTABLE);
    globals = new LuaTable(this, LUA_GLOBALSINDEX);
}

// Follows the allocator contract of Lua: size 0 frees and returns null, a null block makes realloc
// allocate, and a failed realloc keeps the old block and returns null, which Lua reports as out of
// memory.
void* LuaState::allocate(void*, void* block, size_t, size_t newSize) {
    if (newSize == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, newSize);
}

// Gives null for a lua_State that was not registered, since the lookup then yields nil. The stack
// ends as it began.
LuaState* LuaState::findOwner(lua_State* L) {
    lua_pushlightuserdata(L, L);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* state = static_cast<LuaState*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    // Kept where the thread state's destructor clears it.
    if (state && !state->isMainState()) {
        state->main->lastThread = L;
        state->main->lastThreadOwner = state;
    }
    return state;
}

const char* LuaState::getTypeName(int code) {
    static const char* const names[] = {"NIL",   "BOOLEAN",  "LIGHTUSERDATA", "NUMBER", "STRING",
                                        "TABLE", "FUNCTION", "USERDATA",      "THREAD"};
    // The cast turns LUA_TNONE, which is -1, into a huge number, so it falls to INVALID.
    return unsigned(code) <= 8u ? names[code] : "INVALID";
}

void LuaState::checkType(int index, int code) const {
    // The core does not check negative positions below the frame; those hold no value of ours.
    const bool below = index < 0 && index > LUA_REGISTRYINDEX && -index > lua_gettop(L);
    // With two values on the stack, -3 lies below the frame and counts as no value, while
    // pseudo-indices go on to lua_type.
    int found = below ? LUA_TNONE : lua_type(L, index);
    if (found == code) return;
    throw LuaException(lang::Format("Excepted type {0} at stack position {1} but found {2}{3}",
                                    getTypeName(code), index, getTypeName(found), stackTrace(L)));
}

LuaTable LuaState::toTable(int index) {
    expectType(index, LUA_TTABLE);
    return LuaTable(this, index);
}

LuaFunction LuaState::toFunction(int index) {
    expectType(index, LUA_TFUNCTION);
    return LuaFunction(this, index);
}

void* LuaState::toUserData(int index) const {
    if (!lua_isuserdata(L, index))
        throw LuaException(lang::Format("Excepted userdata at stack position {0} but found {1}", index,
                                        getTypeName(lua_type(L, index))));
    return lua_touserdata(L, index);
}

// The position is resolved with the key still on the stack: a table directly below its key is at
// -2, and one below a key and a value, as in rawSet, at -3.
void LuaState::rawGet(int index) {
    expectType(index, LUA_TTABLE);
    lua_rawget(L, index);
}

void LuaState::setTable(int index) {
    expectType(index, LUA_TTABLE);
    lua_settable(L, index);
}

void LuaState::rawSet(int index) {
    expectType(index, LUA_TTABLE);
    lua_rawset(L, index);
}

// At the end of the table the key is popped and nothing is pushed.
bool LuaState::next(int index) {
    expectType(index, LUA_TTABLE);
    return lua_next(L, index) != 0;
}

void LuaState::rawGetI(int index, int n) {
    expectType(index, LUA_TTABLE);
    lua_rawgeti(L, index, n);
}

void LuaState::rawSetI(int index, int n) {
    expectType(index, LUA_TTABLE);
    lua_rawseti(L, index, n);
}

// One closure per main state: a new one for each call would be garbage of every call from native code.
void LuaState::pushMessageHandler() {
    // The reference is kept in the main state because all its threads share one registry.
    int& ref = main->handlerRef;
    if (ref == LUA_NOREF) {
        lua_pushcfunction(L, &guarded<&messageHandler>);
        ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
}

void LuaState::call(int nargs, int nresults) {
    // With five values and two arguments the function is at 3. The handler goes in at 3 and moves
    // the function to 4, so from then on this number names the handler.
    const int function = getTop() - nargs;
    pushMessageHandler();
    lua_insert(L, function);
    slot.sawNative = false;
    int status = lua_pcall(L, nargs, nresults, function);
    if (status == 0) {
        // The results have replaced the function and its arguments, so taking out the handler
        // leaves just them.
        lua_remove(L, function);
        return;
    }
    if (status == -1) detail::unguardedException("call");
    // The handler sets this flag when a native exception is being raised; the changed status then
    // lets handleError rethrow that exception.
    if (std::exchange(slot.sawNative, false)) status = LUA_ERRNATIVE;
    std::string message = errorText(L, -1);
    lua_settop(L, function - 1);
    handleError(L, status, message);
}

void LuaState::load(lua_Reader reader, void* data, const std::string& chunkName, const LuaTable* environment,
                    const std::exception_ptr* readError) {
    StackGuard guard(L);
    int status = lua_load(L, reader, data, chunkName.c_str());
    if (status == -1) detail::unguardedException("load");
    // A failed read ends the chunk early; what compiled of it must not run.
    if (readError && *readError) std::rethrow_exception(*readError);
    if (status != 0)
        throw LuaException(lang::Format("Error while compiling Lua: {0}", std::string(toString(-1))));
    // Without an environment the chunk sees the globals of this state; with one, lua_setfenv takes
    // the table off the stack and leaves the function for the call.
    if (environment) {
        detail::pushTable(L, *environment);
        expectType(-2, LUA_TFUNCTION);
        expectType(-1, LUA_TTABLE);
        lua_setfenv(L, -2);
    }
    call(0, 0);
}

void LuaState::doBuffer(const char* bytes, size_t length, const std::string& chunkName,
                        const LuaTable* environment) {
    // The core runs bytecode unverified; save files and downloads reach here.
    if (detail::isPrecompiled(bytes, length)) refusePrecompiled(chunkName);
    BufferReader reader{bytes, length};
    load(&BufferReader::read, &reader, chunkName, environment, nullptr);
}

void LuaState::runStream(io::InputStream& stream, const std::string& chunkName, const LuaTable* environment) {
    StreamReader reader(stream);
    reader.readAhead();
    if (detail::isPrecompiled(reader.buffer, reader.pending)) refusePrecompiled(chunkName);
    // The bytes read ahead are still in the buffer and start the chunk. The address of the error
    // lets load see a failure that happens during compiling.
    load(&StreamReader::read, &reader, chunkName, environment, &reader.error);
}

std::string LuaState::valueToString(int index) {
    char text[64];
    switch (lua_type(L, index)) {
    case LUA_TNIL:
        return "nil";
    case LUA_TBOOLEAN:
        return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNUMBER:
        std::snprintf(text, sizeof text, "%f", lua_tonumber(L, index));
        return text;
    case LUA_TSTRING:
        return lua_tostring(L, index);
    default:
        break;
    }
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
    {
        StackGuard guard(L);
        // The returned string is made before the guard goes out of scope and drops the
        // metamethod's result.
        if (luaL_callmeta(L, index, "__tostring")) return toString(-1);
    }
    std::snprintf(text, sizeof text, "%s: 0x%" PRIxPTR, getTypeName(lua_type(L, index)),
                  reinterpret_cast<uintptr_t>(lua_topointer(L, index)));
    return text;
}

// The core calls this for an error outside any protected call and would end the process if it
// returned, so every path throws.
int LuaState::panic(lua_State* L) {
    appendTrace(L);
    std::string text = errorText(L, -1);
    lang::log::log("Lua", SOURCE, "panic", __LINE__, lang::log::ERROR, "Panic - %s", text.c_str());
    PanicException panic(text.c_str());
    LuaState* state = owner(L);
    if (state && state->slot.raising && state->slot.exception) {
        try {
            // Rethrown to make it the current exception while the nested one is built.
            std::rethrow_exception(state->slot.exception);
        } catch (...) {
            throw lang::detail::nested<PanicException>(panic);
        }
    }
    throw panic;
}

void LuaState::handleError(lua_State* L, int status, const std::string& message) {
    lang::log::log("Lua", SOURCE, "handleError", __LINE__, lang::log::ERROR, "%s", message.c_str());
    LuaState* state = owner(L);
    if (status == LUA_ERRNATIVE && state && state->slot.exception) {
        std::exception_ptr stored = state->slot.exception;
        std::rethrow_exception(stored);
    }
    throw LuaException(message.c_str());
}

void appendTrace(lua_State* L) {
    std::string text = errorText(L, -1) + stackTrace(L);
    lua_pop(L, 1);
    lua_pushlstring(L, text.data(), text.size());
}

int messageHandler(lua_State* L) {
    // This runs before the stack unwinds, so the trace still shows the frames that failed.
    LuaState* state = LuaState::owner(L);
    if (state && state->nativeSlot().raising) state->nativeSlot().sawNative = true;
    appendTrace(L);
    return 1;
}

} // namespace lua
