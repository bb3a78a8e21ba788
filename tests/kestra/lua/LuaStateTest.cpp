/*
 * Runs scripts and streams through LuaState and checks typed stack reads, the text of Lua and
 * compile errors, and which wrapper owns a raw state. The fixture's run() hands source text to
 * doBuffer, and message() turns a thrown LuaException into text that the tests can compare. Each
 * test gets a new fixture and so a new state, which keeps globals set by one script out of the
 * other tests. Several tests end by checking the stack height, because a failed call has to leave
 * the stack as it found it.
 */
#include "lua/LuaState.h"
#include "io/ByteArrayInputStream.h"
#include "io/IOException.h"
#include "lua/LuaException.h"
#include "lua/StackGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using lua::LuaException;
using lua::LuaState;

class LuaStateTest : public ::testing::Test {
protected:
    // With a null environment the script's globals land in the state's own table; otherwise they
    // land in the given one. The chunk name "test" is what error positions show as [string
    // "test"].
    void run(const std::string& code, const lua::LuaTable* environment = nullptr) {
        state.doBuffer(code.data(), code.size(), "test", environment);
    }
    // A script that ends normally gives "(no error)", which matches none of the expected texts, so
    // a missing error fails the comparison. Exceptions other than LuaException pass through and
    // fail the test.
    std::string message(const std::string& code) {
        try {
            run(code);
        } catch (const LuaException& e) {
            return e.what();
        }
        return "(no error)";
    }

    LuaState state;
};

TEST_F(LuaStateTest, OpensOnlyTheEngineLibraries) {
    // A failed assert inside the script leaves run() as a LuaException, which fails the test
    // without an EXPECT here.
    run("assert(table and string and math and os and coroutine)\n"
        "assert(io == nil and debug == nil and package == nil)\n"
        "assert(os.execute == nil and os.getenv == nil and os.time and os.date and os.clock and "
        "os.difftime)");
    EXPECT_TRUE(state.isMainState());
    EXPECT_EQ(LuaState::owner(state.getState()), &state);
}

TEST_F(LuaStateTest, ThreadStatesOwnTheirRawStateWhileTheyLive) {
    LuaState* first = LuaState::newThread(state);
    LuaState* second = LuaState::newThread(state);
    lua_State* raw = first->getState();
    EXPECT_FALSE(first->isMainState());
    EXPECT_EQ(first->getMainState(), &state);
    EXPECT_EQ(LuaState::owner(raw), first);
    EXPECT_EQ(LuaState::owner(second->getState()), second);
    // Asked a second time on purpose: looking up another thread in between must not change the
    // answer for this one.
    EXPECT_EQ(LuaState::owner(raw), first);
    EXPECT_EQ(LuaState::owner(state.getState()), &state);
    // The raw thread lives on until the collector runs, but nothing owns it any more.
    delete first;
    EXPECT_EQ(LuaState::owner(raw), nullptr);
    EXPECT_EQ(LuaState::owner(second->getState()), second);
    delete second;
    // A full collection after both wrappers are gone makes the raw threads' cleanup happen within
    // the test.
    lua_gc(state.getState(), LUA_GCCOLLECT, 0);
}

TEST_F(LuaStateTest, TypeNames) {
    // Tags 0 and 8 are the ends of the valid range, so 9 and -1 test the first value beyond each
    // end.
    EXPECT_STREQ(LuaState::getTypeName(0), "NIL");
    EXPECT_STREQ(LuaState::getTypeName(8), "THREAD");
    EXPECT_STREQ(LuaState::getTypeName(9), "INVALID");
    EXPECT_STREQ(LuaState::getTypeName(-1), "INVALID");
}

TEST_F(LuaStateTest, StrictReadsRefuseConvertibleTypes) {
    lua::StackGuard guard(state.getState());
    lua_pushstring(state.getState(), "12");
    // Lua counts the string "12" as a number because it converts, while toNumber goes by the
    // actual type and throws.
    EXPECT_TRUE(state.isNumber(-1));
    try {
        state.toNumber(-1);
        FAIL();
    } catch (const LuaException& e) {
        // rfind with position 0 can match only at the start, so a result of 0 means "starts with".
        // Other tests here use the same idiom.
        EXPECT_EQ(std::string(e.what()).rfind("Excepted type NUMBER at stack position -1 but found STRING\n"
                                              "luasym stack trace:\n",
                                              0),
                  0u)
            << e.what();
    }
    state.pushInteger(5);
    // The reverse case: a number passes isString, yet toString refuses it. Lua's own lua_tolstring
    // would change the number in its stack slot into a string.
    EXPECT_TRUE(state.isString(-1));
    EXPECT_THROW(state.toString(-1), LuaException);
    EXPECT_THROW(state.toUserData(-1), LuaException);
}

TEST_F(LuaStateTest, ExpectTypeOnEmptyStackFindsInvalid) {
    try {
        // With an empty stack, index -1 names no slot, and the check has to report that as INVALID
        // instead of reading what lies below the base.
        state.expectType(-1, LUA_TTABLE);
        FAIL();
    } catch (const LuaException& e) {
        EXPECT_NE(std::string(e.what()).find("Excepted type TABLE at stack position -1 but found INVALID"),
                  std::string::npos);
    }
}

TEST_F(LuaStateTest, ToIntTruncatesAndSaturates) {
    lua::StackGuard guard(state.getState());
    // Fractions are cut toward zero, so -2.9 gives -2 and not -3; values out of range stop at the
    // nearest int limit, and NaN gives 0. The lowest int is written as a subtraction because
    // 2147483648 does not fit an int.
    const struct {
        double in;
        int out;
    } cases[] = {{2.9, 2}, {-2.9, -2}, {1e20, 2147483647}, {-1e20, -2147483647 - 1}, {0.0 / 0.0, 0}};
    for (const auto& c : cases) {
        lua_pushnumber(state.getState(), c.in);
        EXPECT_EQ(state.toInt(-1), c.out) << c.in;
    }
}

TEST_F(LuaStateTest, ScriptErrorBecomesLuaExceptionAndRestoresStack) {
    run("function fail() error('boom') end");
    int top = state.getTop();
    // Leaves just the function on the stack: the globals table is pushed, the field is read from
    // it, and remove(-2) takes the table out from underneath. Since top was taken before this, the
    // failing call must consume the function and leave no error value.
    state.getGlobals()->push();
    lua_getfield(state.getState(), -1, "fail");
    state.remove(-2);
    try {
        state.call(0, 0);
        FAIL();
    } catch (const LuaException& e) {
        std::string text = e.what();
        EXPECT_EQ(text.rfind("[string \"test\"]:1: boom\nluasym stack trace:\n", 0), 0u) << text;
        // A script frame in the trace shows that it was taken at the point of the error, before
        // the stack was unwound.
        EXPECT_NE(text.find("\nLua "), std::string::npos);
    }
    EXPECT_EQ(state.getTop(), top);
}

TEST_F(LuaStateTest, CallReturnsResultsInPlaceOfTheFunction) {
    run("function add(a, b) return a + b, 'x' end");
    lua_getglobal(state.getState(), "add");
    state.pushInteger(2);
    state.pushInteger(3);
    state.call(2, 2);
    // The function and its two arguments filled three slots; the two results replace them from
    // slot 1 on.
    ASSERT_EQ(state.getTop(), 2);
    EXPECT_EQ(state.toInt(1), 5);
    EXPECT_STREQ(state.toString(2), "x");
}

TEST_F(LuaStateTest, CompileErrorsAndPrecompiledChunks) {
    EXPECT_EQ(message("x = = 1").rfind("Error while compiling Lua: [string \"test\"]:1:", 0), 0u);
    EXPECT_EQ(state.getTop(), 0);
    // These bytes open with the signature of precompiled Lua. Such chunks are refused with the
    // same prefix as a syntax error, both from a buffer and from a stream.
    EXPECT_EQ(message("\x1bLua\x51 anything").rfind("Error while compiling Lua: ", 0), 0u);
    io::ByteArrayInputStream stream("\x1bLua\x51", 5);
    EXPECT_THROW(state.runStream(stream, "s", nullptr), LuaException);
}

// Hands out one byte per read, so a chunk's signature arrives in pieces.
class TrickleStream : public io::InputStream {
public:
    explicit TrickleStream(const std::string& bytes) : bytes(bytes) {}
    size_t read(void* buffer, size_t count) override {
        // A return of 0 tells the reader that the stream has ended.
        if (position == bytes.size() || count == 0) return 0;
        static_cast<char*>(buffer)[0] = bytes[position++];
        return 1;
    }

private:
    std::string bytes;
    size_t position = 0;
};

// lua_dump may call this many times with successive pieces, so it appends; a result other than 0
// would stop the dump.
int dumpWriter(lua_State*, const void* bytes, size_t size, void* data) {
    static_cast<std::string*>(data)->append(static_cast<const char*>(bytes), size);
    return 0;
}

TEST_F(LuaStateTest, TruncatedAndCorruptChunksFailToCompile) {
    std::string precompiled;
    // Loading compiles the chunk without running it, so ran stays unset. The function stays on the
    // stack for lua_dump and is popped afterwards.
    ASSERT_EQ(luaL_loadstring(state.getState(), "ran = true"), 0);
    lua_dump(state.getState(), &dumpWriter, &precompiled);
    state.pop(1);
    // The source cases start with a valid "ran = true", so running any part of them would show in
    // that global. The case with a zero byte gives its length, 10 + 1 + 4 = 15, because the string
    // would otherwise end at the zero. The dump is tried whole and cut short, since even an intact
    // one must be refused.
    const std::string cases[] = {
        "ran = true x = 'open",
        "ran = true function f(",
        "ran = true --[[ never closed",
        "ran = true x = {1, 2",
        std::string("ran = true\0rest", 15),
        "\xff\xfe ran = true",
        "\x1b",
        "\x1bLu",
        "\x1bLuB\x51",
        "\x1bLua",
        precompiled,
        precompiled.substr(0, precompiled.size() / 2),
        precompiled.substr(0, 12),
    };
    for (const std::string& chunk : cases) {
        const std::string shown = ::testing::PrintToString(chunk);
        EXPECT_EQ(message(chunk).rfind("Error while compiling Lua: ", 0), 0u) << shown;
        // The same bytes go through both paths: in one piece above, one byte at a time here, so
        // recognising a signature cannot depend on how much the first read returns.
        TrickleStream stream(chunk);
        try {
            state.runStream(stream, "stream", nullptr);
            ADD_FAILURE() << "no error for " << shown;
        } catch (const LuaException& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Error while compiling Lua: ", 0), 0u) << shown;
        }
        // A missing global reads as false. The state is shared by the whole loop, so anything left
        // behind by one case would also show in the next.
        EXPECT_FALSE(state.getGlobals()->get<bool>("ran")) << shown;
        EXPECT_EQ(state.getTop(), 0) << shown;
    }
}

TEST_F(LuaStateTest, EnvironmentReceivesGlobals) {
    lua::LuaTable environment(&state);
    run("answer = 42", &environment);
    EXPECT_EQ(environment.get<int>("answer"), 42);
    // A missing global reads as 0, which shows that the assignment went to the environment alone.
    EXPECT_EQ(state.getGlobals()->get<int>("answer"), 0);
}

TEST_F(LuaStateTest, RunStreamReadsInBlocks) {
    // Builds 6 + 400 * 10 = 4006 bytes of source. A piece lost or read twice would break the
    // syntax or change the final count.
    std::string code = "n = 0\n";
    for (int i = 0; i < 400; ++i)
        code += "n = n + 1\n";
    io::ByteArrayInputStream stream(code.data(), code.size());
    state.runStream(stream, "blocks", nullptr);
    EXPECT_EQ(state.getGlobals()->get<int>("n"), 400);
}

// A stream that fails after handing out part of a chunk.
class FailingStream : public io::InputStream {
public:
    size_t read(void* buffer, size_t count) override {
        if (done) throw io::IOException("read failed");
        done = true;
        const char text[] = "ran = true\n";
        // The terminating zero is left out, since it would count as part of the script.
        size_t n = std::min(count, sizeof text - 1);
        std::memcpy(buffer, text, n);
        return n;
    }
    bool done = false;
};

// The part handed out before the failure is valid Lua by itself, so ran staying unset shows that
// nothing runs until the stream has been read to its end. The stream's IOException arrives
// unchanged, not as a LuaException.
TEST_F(LuaStateTest, FailingStreamRunsNothing) {
    FailingStream stream;
    EXPECT_THROW(state.runStream(stream, "failing", nullptr), io::IOException);
    EXPECT_FALSE(state.getGlobals()->get<bool>("ran"));
    EXPECT_EQ(state.getTop(), 0);
}

TEST_F(LuaStateTest, ValueToString) {
    lua::StackGuard guard(state.getState());
    lua_pushnumber(state.getState(), 1.5);
    EXPECT_EQ(state.valueToString(-1), "1.500000");
    run("shown = setmetatable({}, {__tostring = function() return 'shown!' end})");
    lua_getglobal(state.getState(), "shown");
    EXPECT_EQ(state.valueToString(-1), "shown!");
    state.createTable();
    char expected[64];
    std::snprintf(expected, sizeof expected, "TABLE: %p", lua_topointer(state.getState(), -1));
    EXPECT_EQ(state.valueToString(-1), expected);
    // The three values pushed by the test are still there and nothing else is, even though one
    // conversion called a __tostring function.
    EXPECT_EQ(state.getTop(), 3);
}

TEST_F(LuaStateTest, ErrorWithTableValueHasText) {
    EXPECT_NE(message("error({})").find("(error object is a table value)"), std::string::npos);
}

} // namespace
