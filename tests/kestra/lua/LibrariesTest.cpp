/*
 * Runs scripts against the os and coroutine libraries of a LuaState and checks what they see.
 * Scripts either assert in Lua, where a failure leaves run as an exception, or store results in
 * globals that the C++ side reads. The coroutine tests follow errors, native ones included, from
 * inside a coroutine to the result of resume, and try the collector on arguments it was not made
 * for. Tests that depend on the time zone set it first, and the one that ends the process runs in
 * a child.
 */
#include "LuaFixture.h"
#include "lua/LuaObject.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class LibrariesTest : public LuaFixture {
protected:
    std::string text(const char* name) { return state.getGlobals()->get<std::string>(name); }
};

// Sets TZ for one test and puts the old value back.
class UtcZone {
public:
    UtcZone() {
        // The value is copied before setenv, which may invalidate the pointer from getenv. Without
        // tzset the C library could go on using the zone it read earlier.
        const char* old = std::getenv("TZ");
        if (old) saved = old, had = true;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcZone() {
        had ? setenv("TZ", saved.c_str(), 1) : unsetenv("TZ");
        tzset();
    }

private:
    std::string saved;
    // An empty TZ and an absent one are different settings, so the saved text alone could not say
    // which to restore.
    bool had = false;
};

TEST_F(LibrariesTest, DateBreaksTimeDown) {
    UtcZone utc;
    // Second 0 is a Thursday, and Lua counts weekdays from Sunday as 1, hence wday 5. A lone % at
    // the end of a format is kept as it is.
    run("t = os.date('*t', 0)\n"
        "assert(t.year == 1970 and t.month == 1 and t.day == 1 and t.hour == 0 and t.wday == 5 and t.yday == "
        "1)\n"
        "assert(t.isdst == false)\n"
        "y = os.date('%Y%', 0)\n"
        "u = os.date('!%H:%M', 3600 * 5 + 60 * 7)");
    EXPECT_EQ(text("y"), "1970%");
    EXPECT_EQ(text("u"), "05:07");
    // Times beyond what the system can break down give nil, not undefined behaviour.
    run("assert(os.date('*t', 1e300) == nil and os.date('%Y', -1e300) == nil and os.date('%Y', 0/0) ~= nil)\n"
        "assert(os.difftime(1e300, 0) > 0)");
}

TEST_F(LibrariesTest, TimeFromTableAndErrors) {
    UtcZone utc;
    run("t = os.time({year = 2016, month = 1, day = 1})\n"
        "now = os.time()\n"
        "d = os.difftime(10, 4)\n"
        "c = os.clock()");
    // The table names no hour, for which Lua takes 12: midnight is 1451606400, and 43200 seconds
    // more give this value.
    EXPECT_DOUBLE_EQ(state.getGlobals()->get<double>("t"), 1451649600.0); // local noon
    EXPECT_NEAR(state.getGlobals()->get<double>("now"), double(std::time(nullptr)), 5.0);
    EXPECT_EQ(state.getGlobals()->get<int>("d"), 6);
    EXPECT_GE(state.getGlobals()->get<double>("c"), 0.0);
    try {
        // Unlike the hour, the day has no default.
        run("os.time({year = 2016, month = 1})");
        FAIL();
    } catch (const lua::LuaException& e) {
        EXPECT_THAT(e.what(), StartsWith("[string \"test\"]:1: field 'day' missing in date table"));
    }
}

// The first resume passes 1 in and gets 2 from the yield; the second makes 5 the result of that
// yield and gets 10. Later inner asks for the status of outer while outer waits for it, which is
// "normal". Each resume puts its own true in front, so the status is the third value.
TEST_F(LibrariesTest, CoroutinesYieldResumeAndReportStatus) {
    run("co = coroutine.create(function(a) local b = coroutine.yield(a + 1) return b * 2 end)\n"
        "assert(coroutine.status(co) == 'suspended')\n"
        "local ok, v = coroutine.resume(co, 1) assert(ok and v == 2)\n"
        "ok, v = coroutine.resume(co, 5) assert(ok and v == 10)\n"
        "assert(coroutine.status(co) == 'dead')\n"
        "ok, dead = coroutine.resume(co)\n"
        "assert(coroutine.running() == nil)\n"
        "inner = coroutine.create(function() return coroutine.status(outer) end)\n"
        "outer = coroutine.create(function() return coroutine.resume(inner) end)\n"
        "local _, _, s = coroutine.resume(outer) seen = s");
    EXPECT_FALSE(state.getGlobals()->get<bool>("ok"));
    EXPECT_EQ(text("dead"), "cannot resume dead coroutine");
    EXPECT_EQ(text("seen"), "normal");
}

TEST_F(LibrariesTest, ResumeRefusesPlainThreads) {
    // create returns an object that owns the thread, while running returns the bare thread, which
    // resume does not take. Called straight from pcall, resume has no name to report, hence the
    // '?'.
    run("co = coroutine.create(function() return pcall(coroutine.resume, coroutine.running()) end)\n"
        "_, ok, message = coroutine.resume(co)");
    EXPECT_FALSE(state.getGlobals()->get<bool>("ok"));
    EXPECT_THAT(text("message"), HasSubstr("bad argument #1 to '?' (coroutine expected)"));
}

TEST_F(LibrariesTest, FailingCoroutineCarriesItsTrace) {
    run("co = coroutine.create(function() error('inside') end)\n"
        "ok, message = coroutine.resume(co)\n"
        "w = coroutine.wrap(function() error('wrapped') end)\n"
        "wok, wmessage = pcall(function() w() end)");
    EXPECT_FALSE(state.getGlobals()->get<bool>("ok"));
    EXPECT_THAT(text("message"), StartsWith("[string \"test\"]:1: inside\nluasym stack trace:\n"));
    EXPECT_THAT(text("wmessage"), HasSubstr("wrapped\nluasym stack trace:\n"));
    EXPECT_THAT(text("wmessage"), StartsWith("[string \"test\"]:4: [string \"test\"]:3: wrapped"));
}

class Reader : public lua::LuaObject {
public:
    explicit Reader(lua::LuaState* s) : LuaObject(s) {
        setMethod("half", this, &Reader::half);
        s->getGlobals()->set("reader", *this);
    }
    float half(float x) { return x / 2; }
};

TEST_F(LibrariesTest, NativeErrorInsideCoroutineIsReportedNotRethrown) {
    Reader reader(&state);
    // half(8) succeeds, so the failure comes from the second call. It has to end as the false and
    // message of resume; leaving run as an exception would fail the test.
    run("co = coroutine.create(function() return reader.half(8), reader.half('x') end)\n"
        "ok, message = coroutine.resume(co)");
    EXPECT_FALSE(state.getGlobals()->get<bool>("ok"));
    EXPECT_THAT(
        text("message"),
        StartsWith(std::string(lua::NATIVE_EXCEPTION_PREFIX) +
                   "Excepted type NUMBER at stack position 1 but found STRING\nluasym stack trace:\n"));
}

TEST_F(LibrariesTest, CollectorOfCoroutinesChecksItsArgument) {
    Reader reader(&state);
    // Scripts can reach the collector through getmetatable and hand it anything.
    run("local gc = getmetatable(coroutine.create(print)).__gc\n"
        "gc(reader[0]) gc({}) gc(1) gc()\n"
        "co = coroutine.create(function() gc(co) coroutine.yield(1) return reader.half(4) end)\n"
        "assert(select(2, coroutine.resume(co)) == 1)\n"
        "collectgarbage() collectgarbage()\n"
        "ok, v = coroutine.resume(co)\n"
        "idle = coroutine.create(function() end) gc(idle)\n"
        "iok, imessage = pcall(coroutine.resume, idle)");
    // Called on the running co, the collector must not free it: co yields 1, outlives two
    // collections and returns half(4), which is 2. On the idle coroutine it does take effect, so
    // resume refuses that one afterwards.
    EXPECT_TRUE(state.getGlobals()->get<bool>("ok"));
    EXPECT_EQ(state.getGlobals()->get<int>("v"), 2);
    EXPECT_FALSE(state.getGlobals()->get<bool>("iok"));
    EXPECT_THAT(text("imessage"), HasSubstr("coroutine expected"));
}

// Death tests read standard error, so the records are echoed there.
struct StderrEcho : lang::log::Listener {
    StderrEcho() { lang::log::addListener(this); }
    ~StderrEcho() override { lang::log::removeListener(this); }
    // The angle brackets let the death test match the whole message and not just a part of it.
    void onLog(const lang::log::Record& r) override { std::fprintf(stderr, "<%s>\n", r.message.c_str()); }
};

// Registered with lua_register and not through setMethod, so the bridge does not turn the
// exception into a Lua error.
int unguardedThrow(lua_State*) {
    throw std::runtime_error("not guarded");
}

TEST(LibrariesDeathTest, UnguardedExceptionInCoroutineIsLoggedAndEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The echo and the state are made inside the statement, so they live in the child process that
    // dies. The size leaves out the closing NUL of the literal.
    EXPECT_DEATH(
        {
            StderrEcho echo;
            lua::LuaState state;
            lua_register(state.getState(), "bad", &unguardedThrow);
            const char code[] = "coroutine.resume(coroutine.create(bad))";
            state.doBuffer(code, sizeof code - 1, "test", nullptr);
        },
        "<A native exception escaped into the Lua core; ending the process>");
}

TEST_F(LibrariesTest, CollectedCoroutineFreesItsThread) {
    // The first coroutine is dropped while suspended in its yield, so a thread that never finished
    // gets collected too. The second leaves its bare thread in a global, which does not make it
    // resumable.
    run("co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co)\n"
        "thread = nil co = coroutine.create(function() thread = coroutine.running() end) "
        "coroutine.resume(co)\n"
        "co = nil collectgarbage() collectgarbage()\n"
        "ok = pcall(coroutine.resume, thread)");
    EXPECT_FALSE(state.getGlobals()->get<bool>("ok"));
}

} // namespace
