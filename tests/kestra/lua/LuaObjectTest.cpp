/*
 * Exercises the bridge between C++ objects and scripts, and the handles native code keeps on Lua
 * values. An object registers typed methods and publishes itself as a global; script calls read
 * their arguments from the stack by the declared types, and results go back the same way. An
 * exception in a method reaches a script's pcall as prefixed text, but leaves run with its C++
 * type if no script catches it. Other tests cover shared table references, field access and the
 * visitor walk. Many check at the end that nothing is left on the stack.
 */
#include "lua/LuaObject.h"
#include "LuaFixture.h"
#include "io/ByteArrayInputStream.h"
#include "io/IOException.h"
#include "lua/LuaTableVisitor.h"
#include "lua/PanicException.h"
#include "lua/StackGuard.h"

#include <gmock/gmock.h>

#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using lua::LuaException;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The methods cover the shapes of signature the bridge has to handle: values, strings, a table, no
// arguments, const, virtual, no result, and the raw state.
class Counter : public lua::LuaObject {
public:
    explicit Counter(lua::LuaState* state) : LuaObject(state) {
        setMethod("add", this, &Counter::add);
        setMethod("ready", this, &Counter::ready);
        setMethod("name", this, &Counter::name);
        setMethod("scale", this, &Counter::scale);
        setMethod("fail", this, &Counter::fail);
        setMethod("throwInt", this, &Counter::throwInt);
        setMethod("sum", this, &Counter::sum);
        setMethod("kind", this, &Counter::kind);
        setMethod("pair", this, &Counter::pair);
        state->getGlobals()->set("counter", *this);
    }

    int add(int n, const std::string& label) {
        total += n;
        last = label;
        return total;
    }
    bool ready() const { return true; }
    // The length keeps the NUL inside the result, so a bridge that returned it as a C string would
    // lose the last two bytes.
    std::string name() { return std::string("a\0b", 3); }
    float scale(float x) { return x * 2; }
    void fail(const std::string& text) { throw io::IOException(text.c_str()); }
    void throwInt() { throw 42; }
    int sum(lua::LuaTable table) { return table.get<int>(1) + table.get<int>("x"); }
    virtual std::string kind() { return "counter"; }
    // A method that takes the state handles the stack itself: it pushes its results and returns
    // how many there are. For 7 it pushes 7 and then 8; reading position 1 again after the first
    // push is fine, as pushes go on top.
    int pair(lua::LuaState* s) {
        s->pushInteger(s->toInt(1));
        s->pushInteger(s->toInt(1) + 1);
        return 2;
    }

    int total = 0;
    std::string last;
};

class SpecialCounter : public Counter {
public:
    using Counter::Counter;
    std::string kind() override { return "special"; }
};

class LuaObjectTest : public LuaFixture {
protected:
    // Errors of a script call, as the native caller sees them.
    std::string failure(const std::string& code) {
        try {
            run(code);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no error)";
    }
};

TEST_F(LuaObjectTest, TableHoldsAddressGlobalsAndItself) {
    Counter counter(&state);
    lua::StackGuard guard(state.getState());
    counter.push();
    lua_rawgeti(state.getState(), -1, 0);
    // The stored address is that of the LuaObject base, so the pointer is converted first; a
    // derived object and its base need not share an address.
    EXPECT_EQ(lua_touserdata(state.getState(), -1), static_cast<lua::LuaObject*>(&counter));
    run("assert(counter._G == _G and counter.this == counter)");
}

TEST_F(LuaObjectTest, MethodsTakeTypedArgumentsAndReturnResults) {
    Counter counter(&state);
    // 3.9 reaches the int parameter as 3, so the total goes from 2 to 5, and the surplus third
    // argument is ignored.
    run("assert(counter.add(2, 'a') == 2 and counter.add(3.9, 'b', 'extra') == 5)\n"
        "assert(counter.ready() == true)\n"
        "assert(counter.name() == 'a\\0b')\n"
        "assert(counter.scale(1.25) == 2.5)\n"
        "assert(counter.sum({4, x = 5}) == 9)\n"
        "local a, b = counter.pair(7) assert(a == 7 and b == 8)");
    EXPECT_EQ(counter.total, 5);
    EXPECT_EQ(counter.last, "b");
}

TEST_F(LuaObjectTest, VirtualMethodCallsMostDerived) {
    // The base constructor registers &Counter::kind, before the derived part exists. A pointer to
    // a virtual member is resolved at the call, so the override still runs.
    SpecialCounter counter(&state);
    run("assert(counter.kind() == 'special')");
}

TEST_F(LuaObjectTest, WrongArgumentTypeReachesCallerAsLuaException) {
    Counter counter(&state);
    try {
        run("counter.scale('x')");
        FAIL();
    } catch (const lua::LuaException& e) {
        // A native caller gets the exception itself, without the prefix that a pcall would see.
        EXPECT_THAT(e.what(),
                    StartsWith("Excepted type NUMBER at stack position 1 but found STRING\nluasym"));
    }
    // The colon form puts the table first.
    EXPECT_THAT(failure("counter:scale(1)"),
                StartsWith("Excepted type NUMBER at stack position 1 but found TABLE"));
    // Nothing was passed at position 2, and an absent argument is reported as INVALID.
    EXPECT_THAT(failure("counter.add(1)"),
                StartsWith("Excepted type STRING at stack position 2 but found INVALID"));
}

TEST_F(LuaObjectTest, NativeExceptionKeepsItsTypeAndStateStaysUsable) {
    Counter counter(&state);
    try {
        run("counter.fail('disk gone')");
        FAIL();
    } catch (const io::IOException& e) {
        EXPECT_STREQ(e.what(), "disk gone");
    }
    EXPECT_EQ(state.getTop(), 0);
    // Caught in the script, the exception ends there: run returns normally and just the prefixed
    // text remains.
    run("ok, message = pcall(counter.fail, 'again')");
    EXPECT_FALSE(state.getGlobals()->get<bool>("ok"));
    EXPECT_EQ(state.getGlobals()->get<std::string>("message"),
              std::string(lua::NATIVE_EXCEPTION_PREFIX) + "again");
    // A plain script error after a caught native one is not mistaken for it.
    EXPECT_THROW(run("error('plain')"), lua::LuaException);
    // fail does not touch the total, so adding 0 shows that the object came through the errors
    // unchanged.
    EXPECT_EQ(counter.add(0, ""), 0);
    run("assert(counter.add(1, 'x') == 1)");
}

TEST_F(LuaObjectTest, UnknownExceptionTypeReachesCaller) {
    Counter counter(&state);
    try {
        run("counter.throwInt()");
        FAIL();
    } catch (int value) {
        EXPECT_EQ(value, 42);
    }
    // An int carries no text, so the script gets a fixed message, while the native caller above
    // still receives the value 42.
    run("ok, message = pcall(counter.throwInt)");
    EXPECT_EQ(state.getGlobals()->get<std::string>("message"), lua::UNKNOWN_NATIVE_EXCEPTION);
}

TEST_F(LuaObjectTest, LogLineShowsBridgeTextAndTrace) {
    Counter counter(&state);
    const std::string prefix = lua::NATIVE_EXCEPTION_PREFIX;
    LogRecorder log;
    EXPECT_THROW(run("counter.fail('disk gone')"), io::IOException);
    // One failure gives one record, though the exception is passed on out of run afterwards.
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].tag, "Lua");
    EXPECT_THAT(log.records[0].message, StartsWith(prefix + "disk gone\nluasym stack trace:\n"));
    // A failed strict read carries its own trace; the log line adds the bridge's second one.
    log.records.clear();
    EXPECT_THROW(run("counter.scale('x')"), LuaException);
    ASSERT_EQ(log.records.size(), 1u);
    const std::string& line = log.records[0].message;
    EXPECT_THAT(line,
                StartsWith(prefix + "Excepted type NUMBER at stack position 1 but found STRING\nluasym"));
    // The inner search finds the first header, and starting one character later succeeds only if
    // there is a second. With no header at all, npos + 1 wraps to 0 and the outer search fails
    // too.
    EXPECT_NE(line.find("luasym stack trace:", line.find("luasym stack trace:") + 1), std::string::npos);
}

TEST_F(LuaObjectTest, NativeErrorWithArgumentsFillingTheStack) {
    Counter counter(&state);
    // unpack leaves the most values a call may take, so the frame has no room left for the message.
    const std::string fill = "local t = {} for i = 1, 7999 do t[i] = 'x' end ";
    // Each element is 'x', so scale already fails on its first argument, with the other 7998 still
    // on the stack while the error is reported.
    EXPECT_THAT([&] { run(fill + "counter.scale(unpack(t))"); },
                ::testing::ThrowsMessage<LuaException>(
                    StartsWith("Excepted type NUMBER at stack position 1 but found STRING")));
    // The same full frame, but now the script takes the error, so the message has to be handed
    // over as a Lua value.
    run(fill + "ok, message = pcall(counter.scale, unpack(t))");
    EXPECT_FALSE(state.getGlobals()->get<bool>("ok"));
    EXPECT_THAT(state.getGlobals()->get<std::string>("message"),
                StartsWith(std::string(lua::NATIVE_EXCEPTION_PREFIX) + "Excepted type NUMBER"));
    EXPECT_EQ(state.getTop(), 0);
}

TEST_F(LuaObjectTest, ObjectMadeOnCoroutineThread) {
    // newThread hands ownership to the caller. counter is declared after the thread and so
    // destroyed before it, while the state it was made with still exists.
    std::unique_ptr<lua::LuaState> thread(lua::LuaState::newThread(state));
    Counter counter(thread.get());
    run("assert(counter._G == _G and counter.this == counter and counter.add(4, 'x') == 4)");
    lua::StackGuard guard(state.getState());
    // Although the object was made with the thread's state, push has to use the main stack; the
    // last check shows that nothing was left on the thread's own.
    counter.push();
    lua_rawgeti(state.getState(), -1, 0);
    EXPECT_EQ(lua_touserdata(state.getState(), -1), static_cast<lua::LuaObject*>(&counter));
    EXPECT_EQ(lua_gettop(thread->getState()), 0);
}

// Coroutines that interleave, die and are replaced by new ones at the same addresses: each call
// reads its arguments from the stack of the coroutine it runs in.
TEST_F(LuaObjectTest, MethodsInCoroutinesUseTheirOwnStack) {
    Counter counter(&state);
    // Take round 3: a yields 3 + 4 = 7 and b yields -3 first, so both are suspended when the main
    // stack calls scale and gets 6. Resumed, they return 6 and -6; a method reading another
    // coroutine's stack would give a wrong number. Dropping both and collecting lets later threads
    // take over their addresses.
    run("for round = 1, 40 do\n"
        "  local a = coroutine.create(function(n) local x, y = counter.pair(n) coroutine.yield(x + y)\n"
        "                                         return counter.scale(n) end)\n"
        "  local b = coroutine.create(function(n) coroutine.yield(counter.pair(n)) return counter.scale(n) "
        "end)\n"
        "  local _, ra = coroutine.resume(a, round)\n"
        "  local _, rb = coroutine.resume(b, -round)\n"
        "  assert(counter.scale(round) == 2 * round)\n"
        "  local _, sa = coroutine.resume(a)\n"
        "  local _, sb = coroutine.resume(b)\n"
        "  assert(ra == 2 * round + 1 and rb == -round and sa == 2 * round and sb == -2 * round, round)\n"
        "  local ok, e = coroutine.resume(coroutine.create(function() return counter.scale('x') end))\n"
        "  assert(not ok and e:find('NUMBER'), e)\n"
        "  a, b = nil, nil collectgarbage()\n"
        "end");
    EXPECT_EQ(state.getTop(), 0);
}

TEST_F(LuaObjectTest, ErrorOutsideProtectedCallPanicsWithNestedException) {
    Counter counter(&state);
    counter.getFunction("fail").push();
    lua_pushstring(state.getState(), "unprotected");
    try {
        // lua_call gives no protection, so with no pcall around it the error goes to the state's
        // panic function, which surfaces here as a PanicException.
        lua_call(state.getState(), 1, 0);
        FAIL();
    } catch (const lua::PanicException& e) {
        EXPECT_THAT(e.what(), HasSubstr("unprotected"));
        // The exception thrown by fail travels nested inside the panic. The cast gives null if
        // none was attached, hence the check before it is used.
        auto* nested = dynamic_cast<const lang::nested_exception*>(&e);
        ASSERT_NE(nested, nullptr);
        EXPECT_THROW(nested->rethrow_nested(), io::IOException);
    }
}

TEST_F(LuaObjectTest, NestedCallsRethrowThroughEachLevel) {
    struct Runner : lua::LuaObject {
        explicit Runner(lua::LuaState* s) : LuaObject(s) {
            setMethod("run", this, &Runner::runScript);
            s->getGlobals()->set("runner", *this);
        }
        void runScript(const std::string& code) {
            // Starts a second doBuffer while the outer one is still running. The exception from
            // fail therefore has to leave the inner run, cross this method's wrapper and leave the
            // outer run, keeping its type all the way.
            getState()->doBuffer(code.data(), code.size(), "inner", nullptr);
        }
    } runner(&state);
    Counter counter(&state);
    EXPECT_THROW(run("runner.run('counter.fail(\"deep\")')"), io::IOException);
    // A pcall around the outer method stops the exception there, so run itself does not throw.
    run("assert(not pcall(runner.run, 'counter.fail(\"deep\")'))");
}

TEST(LuaReferenceTest, LastCopyReleasesTheSlot) {
    lua::LuaState state;
    int slot;
    {
        lua::LuaTable table(&state);
        // The slot number serves as evidence: a freed slot is given to the next table, so getting
        // the same number again below shows that the last handle released it.
        slot = table.getRef();
        lua::LuaTable copy = table;
        {
            lua::LuaTable second(copy);
            // This drops one of three references, and second drops another at the end of the
            // block. copy is then the sole owner and must still push a table.
            table = lua::LuaTable();
        }
        lua::StackGuard guard(state.getState());
        copy.push();
        EXPECT_TRUE(state.isTable(-1));
    }
    lua::LuaTable reused(&state);
    EXPECT_EQ(reused.getRef(), slot);
    lua::LuaTable moved(std::move(reused));
    lua::StackGuard guard(state.getState());
    // A moved-from handle is empty: it pushes nil and has no state. Pushing must not fail on it.
    lua::detail::pushTable(state.getState(), reused);
    EXPECT_TRUE(state.isNil(-1));
    EXPECT_EQ(reused.getState(), nullptr);
}

TEST_F(LuaObjectTest, FieldAccess) {
    lua::LuaTable table(&state);
    table.set("n", 2.5);
    table.set("s", std::string("text"));
    table.set("b", true);
    table.set(3, 7);
    table.set("sub", lua::LuaTable(&state));
    EXPECT_FLOAT_EQ(table.get<float>("n"), 2.5f);
    EXPECT_EQ(table.get<std::string>("s"), "text");
    EXPECT_TRUE(table.get<bool>("b"));
    EXPECT_EQ(table.get<int>(3), 7);
    // A missing field reads as 0 or an empty string without an error, while getTable and
    // getFunction below throw, since they have no such default.
    EXPECT_EQ(table.get<int>("missing"), 0);
    EXPECT_EQ(table.get<std::string>("missing"), "");
    EXPECT_EQ(table.getTable("sub").getSize(), 0);
    EXPECT_THAT([&] { table.getTable("missing"); },
                ::testing::ThrowsMessage<lua::LuaException>(
                    "Tried to get a Lua table from index 'missing', but type was NIL"));
    // A numeric index is printed as a floating-point number with six decimals, so 3 shows as
    // 3.000000.
    EXPECT_THAT([&] { table.getFunction(3); },
                ::testing::ThrowsMessage<lua::LuaException>(
                    "Tried to get a Lua function from index '3.000000', but type was NUMBER"));
    // Storing nullptr writes nil, which removes the key: of n, s, b, 3 and sub, four remain.
    table.set("n", nullptr);
    EXPECT_EQ(table.getSize(), 4);
    EXPECT_EQ(state.getTop(), 0);
}

// A function pushed for a call at once: on the stack alone, or an error that leaves the stack as it was.
TEST_F(LuaObjectTest, PushFunctionLeavesOnlyTheFunction) {
    run("t = {twice = function(x) return 2 * x end, n = 1}");
    const lua::LuaTable table = state.getGlobals()->getTable("t");
    // The 99 is a marker under the function; it shows whether pushFunction or the call takes too
    // much from the stack or leaves something behind.
    lua_pushinteger(state.getState(), 99);
    table.pushFunction("twice");
    ASSERT_EQ(state.getTop(), 2);
    lua_pushinteger(state.getState(), 21);
    // The call uses up the function and 21 and leaves 42 directly above the marker.
    state.call(1, 1);
    EXPECT_EQ(lua_tointeger(state.getState(), -1), 42);
    EXPECT_EQ(lua_tointeger(state.getState(), -2), 99);
    lua_settop(state.getState(), 1);
    EXPECT_THAT([&] { table.pushFunction("n"); },
                ::testing::ThrowsMessage<lua::LuaException>(
                    "Tried to get a Lua function from index 'n', but type was NUMBER"));
    EXPECT_THAT([&] { table.pushFunction("missing"); },
                ::testing::ThrowsMessage<lua::LuaException>(
                    "Tried to get a Lua function from index 'missing', but type was NIL"));
    EXPECT_EQ(state.getTop(), 1);
    lua_settop(state.getState(), 0);
}

TEST_F(LuaObjectTest, SizeCountsPairs) {
    run("t = {1, 2, nil, 4, a = 5}");
    // The nil at position 3 stores nothing, so the pairs are 1, 2, 4 and a. This counts entries,
    // unlike the length operator, which would not see a.
    EXPECT_EQ(state.getGlobals()->getTable("t").getSize(), 4);
}

// Writes each visit as a short line.
class Recorder : public lua::LuaTableVisitor {
public:
    void visit(std::string_view name, const char* text) override {
        out << "name " << shown(name) << "=" << text << ";";
    }
    void visit(std::string_view name, double number) override {
        out << "name " << shown(name) << "=" << number << ";";
    }
    // The stream prints a flag as 1 or 0, so true looks like the number 1 in the recorded text.
    void visit(std::string_view name, bool flag) override {
        out << "name " << shown(name) << "=" << flag << ";";
    }
    void visitNil(std::string_view) override { out << "nil;"; }
    void visit(int index, const char* text) override { out << "index " << index << "=" << text << ";"; }
    void visit(int index, double number) override { out << "index " << index << "=" << number << ";"; }
    void visit(int index, bool flag) override { out << "index " << index << "=" << flag << ";"; }
    void visitNil(int) override { out << "nil;"; }
    void openTable(std::string_view name) override { out << "open " << shown(name) << ";"; }
    void endTable() override { out << "end;"; }
    void beginVisit() override { out << "begin;"; }
    void endVisit() override { out << "finish;"; }
    // A view with no data pointer prints as "-", which keeps a missing name apart from an empty
    // one.
    static std::string_view shown(std::string_view name) { return name.data() ? name : "-"; }
    std::ostringstream out;
};

TEST_F(LuaObjectTest, AcceptWalksMembersAndNestedTables) {
    run("t = {10, t = {true}, f = print} t._G = _G");
    Recorder recorder;
    state.getGlobals()->getTable("t").accept(recorder);
    // The function f and the _G entry leave no trace. The "index 1=1" is the true inside the
    // nested table, and only that table gets an open and end pair; the outer one is framed by
    // begin and finish.
    EXPECT_EQ(recorder.out.str(), "begin;index 1=10;open t;index 1=1;end;finish;");
    EXPECT_EQ(state.getTop(), 0);
}

TEST_F(LuaObjectTest, AcceptRejectsBadKeysAndCycles) {
    Recorder recorder;
    // The visitor takes names or integer indexes, so a boolean key has no visit it could go to and
    // the walk must throw.
    run("t = {[true] = 1}");
    EXPECT_THAT([&] { state.getGlobals()->getTable("t").accept(recorder); },
                ::testing::Throws<lua::LuaException>());
    // A table that holds itself would keep the walk going down for ever, so it has to be
    // recognised.
    run("c = {} c.self = c");
    EXPECT_THAT([&] { state.getGlobals()->getTable("c").accept(recorder); },
                ::testing::ThrowsMessage<lua::LuaException>("Lua table contains itself"));
    EXPECT_EQ(state.getTop(), 0);
}

TEST_F(LuaObjectTest, TableRunStreamAssignsIntoTable) {
    lua::LuaTable table(&state);
    const char code[] = "x = 3";
    io::ByteArrayInputStream stream(code, sizeof code - 1);
    // The stream runs with the table as its environment, so the plain assignment to x lands in the
    // table.
    table.runStream(stream);
    EXPECT_EQ(table.get<int>("x"), 3);
}

} // namespace
