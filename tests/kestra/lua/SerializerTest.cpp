/*
 * Checks the texts made from Lua values: tables saved as source, escaped strings, stack traces and
 * function fingerprints. serialize() assigns an expression to the global value and writes that
 * table out, starting at its outermost level. The result is a chunk of assignments, so one test
 * runs it with an empty table as environment and compares what comes back. Traces are taken by a
 * native method that a script calls while its own frames are live.
 */
#include "LuaFixture.h"
#include "io/ByteArrayOutputStream.h"
#include "lua/LuaObject.h"
#include "lua/LuaSource.h"
#include "lua/StackTrace.h"

#include <gmock/gmock.h>

#include <string>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class SerializerTest : public LuaFixture {
protected:
    std::string serialize(const std::string& expression) {
        run("value = " + expression);
        io::ByteArrayOutputStream out;
        state.getGlobals()->getTable("value").serialize(out, 0, false);
        return std::string(out.buffer().begin(), out.buffer().end());
    }
    std::string escaped(const std::string& text) {
        io::ByteArrayOutputStream out;
        lua::writeEscapedString(out, text);
        return std::string(out.buffer().begin(), out.buffer().end());
    }
};

TEST_F(SerializerTest, OutputTable) {
    // The outermost level is written as assignments without braces, so 5, my-key, end and the
    // empty key are dropped there, while a nested table keeps such keys in brackets. Functions are
    // left out at both levels. Numbers keep six significant digits, so 1234567 becomes
    // 1.23457e+06, and infinities are written as divisions by zero.
    const struct {
        const char* table;
        const char* text;
    } cases[] = {
        {"{}", "\n"},
        {"{coins = 10}", "coins = 10\n"},
        {"{list = {1, 2, 3}}", "list = {\n    1,2,3,\n}\n"},
        {"{[5] = 1, ['my-key'] = 2, ['end'] = 3}", "\n"},
        {"{s = 'a\"b'}", "s = \"a\\\"b\"\n"},
        {"{t = {1, 2, x = 4}}", "t = {\n    1,2,\n    x = 4,\n}\n"},
        {"{t = {}}", "t = {\n\n}\n"},
        {"{n = 1234567}", "n = 1.23457e+06\n"},
        {"{n = 0.1}", "n = 0.1\n"},
        {"{t = {[''] = 1}, [''] = 2}", "t = {\n    [\"\"] = 1,\n}\n"},
        {"{f = print, u = {print}}", "u = {\n\n}\n"},
        {"{n = 1/0}", "n = 1/0\n"},
        {"{n = -1/0}", "n = -1/0\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serialize(c.table), c.text) << c.table;
    }
    EXPECT_THAT(serialize("{t = {['end'] = true}}"), HasSubstr("    [\"end\"] = true,\n"));
    EXPECT_THAT(serialize("{t = {[2.5] = false}}"), HasSubstr("    [2.5] = false,\n"));
}

TEST_F(SerializerTest, SavedTableReadsBackEqual) {
    // The string b holds byte 200 followed by the digit 7, so reading it back also checks that the
    // digit does not merge into the escape.
    std::string text =
        serialize("{a = 1, b = 'x\\0\\2007\\n', c = {1, 2, {y = true}, z = -3.5}, d = 0/0, e = 1/0}");
    // As the environment, this table receives the saved assignments, so they cannot overwrite the
    // original value they are compared with.
    lua::LuaTable loaded(&state);
    run(text, &loaded);
    state.getGlobals()->set("loaded", loaded);
    // Only NaN differs from itself, so l.d ~= l.d is the test for the saved 0/0.
    run("local v, l = value, loaded\n"
        "assert(l.a == 1 and l.b == v.b and l.c[1] == 1 and l.c[2] == 2 and l.c[3].y == true and l.c.z == "
        "-3.5)\n"
        "assert(l.d ~= l.d and l.e == 1/0)");
}

TEST_F(SerializerTest, EscapesBytes) {
    // The literal is split because "\07" would be a single octal escape in C++. In the output,
    // byte 0 needs all three digits since a digit follows it; byte 1 before an x, further down,
    // needs just one.
    EXPECT_EQ(escaped(std::string("\0"
                                  "7",
                                  2)),
              "\\0007");
    EXPECT_EQ(escaped("\xc8"), "\\200");
    EXPECT_EQ(escaped("\a\b\t\n\v\f\r'\\"), "\\a\\b\\t\\n\\v\\f\\r\\'\\\\");
    EXPECT_EQ(escaped(std::string("\x01x", 2)), "\\1x");
}

TEST(LuaSourceTest, Identifiers) {
    for (const char* name : {"a", "_x1", "Zz_9"})
        EXPECT_TRUE(lua::isIdentifier(name)) << name;
    // The words end and while are well formed but reserved, so they cannot stand unquoted as a
    // key.
    for (const char* name : {"", "1a", "my-key", "end", "while", "a b"})
        EXPECT_FALSE(lua::isIdentifier(name)) << name;
}

TEST_F(SerializerTest, SelfContainingTableEndsInError) {
    // The loop lies one level below the root: value.t contains itself. Writing it must stop with
    // an error instead of recursing without end.
    run("value = {} value.t = {} value.t.t = value.t");
    io::ByteArrayOutputStream out;
    EXPECT_THROW(state.getGlobals()->getTable("value").serialize(out, 0, false), lua::LuaException);
    EXPECT_EQ(state.getTop(), 0);
}

// Puts itself into the globals as tracer, with a trace method bound to this object, so a script
// can call tracer.trace() without passing a self argument.
class Tracer : public lua::LuaObject {
public:
    explicit Tracer(lua::LuaState* s) : LuaObject(s) {
        setMethod("trace", this, &Tracer::trace);
        s->getGlobals()->set("tracer", *this);
    }
    std::string trace() { return lua::stackTrace(getState()->getState()); }
};

TEST_F(SerializerTest, TraceLayout) {
    Tracer tracer(&state);
    run("function inner(x) local s = 'q\"\\1' return tracer.trace() end\n"
        "function outer() local t = inner({1, k = {2, {3}}}) return t end\n"
        "text = outer()");
    const std::string trace = state.getGlobals()->get<std::string>("text");
    const std::string stars(40, '*');
    EXPECT_THAT(trace, StartsWith("\nluasym stack trace:\n" + stars + "\nC 0x"));
    // The native frame first, then one line per script frame, innermost first.
    EXPECT_THAT(trace,
                ::testing::ContainsRegex("C 0x[0-9a-f]+ 0 0\nLua [0-9a-f]{8} 1 [0-9]+\nLua [0-9a-f]{8} 2 "
                                         "[0-9]+\nLua [0-9a-f]{8} 3 0\n\\*{40}\n"));
    // Traces write byte 1 as \x01, unlike the decimal escapes of saved tables.
    EXPECT_THAT(trace, HasSubstr("= \"q\\\"\\x01\"\n"));
    // Two levels of a table are opened and the third is cut to { ... }, so the inner {3} does not
    // appear.
    EXPECT_THAT(trace, HasSubstr("= {\n  1.000000,\n  [\"k\"] = {\n    2.000000,\n    { ... },\n  },\n}\n"));
    EXPECT_THAT(trace, ::testing::EndsWith(stars + "\n"));
}

TEST_F(SerializerTest, FingerprintIsStableAndSeesConstantsAndLines) {
    // Builds a new state for each call, so equal results cannot come from anything two calls share
    // in one state.
    auto fingerprint = [&](const std::string& code) {
        lua::LuaState other;
        other.doBuffer(code.data(), code.size(), "f", nullptr);
        lua_getglobal(other.getState(), "f");
        return lua::hashFunction(other.getState(), -1);
    };
    const uint32_t base = fingerprint("function f() return 1 end");
    // 0 is the answer for a native function, as checked at the end, so a script function must give
    // something else.
    EXPECT_NE(base, 0u);
    EXPECT_EQ(fingerprint("function f() return 1 end"), base);
    EXPECT_NE(fingerprint("function f() return 2 end"), base);
    // The leading newline changes nothing but the line on which the function stands.
    EXPECT_NE(fingerprint("\nfunction f() return 1 end"), base);
    // Nested functions do not count.
    EXPECT_EQ(fingerprint("function f() return function() return 1 end end"),
              fingerprint("function f() return function() return 2 end end"));
    lua_pushcfunction(state.getState(), &lua::messageHandler);
    EXPECT_EQ(lua::hashFunction(state.getState(), -1), 0u);
    state.pop(1);
}

} // namespace
