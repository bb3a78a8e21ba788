/*
 * Tests how LuaManager finds encoded scripts in its folders, runs them and reports failures. A
 * test writes scripts through roots, constructs a manager on the fixture's Lua state, and then
 * runs chunks that call the global native table and leave values in globals. Construction itself
 * runs commands.lua, so SetUp has to write that script before a test makes its manager.
 */
#include "native/LuaManager.h"

#include "data/DataFixture.h"
#include "io/IOException.h"
#include "lang/Exception.h"
#include "lua/LuaState.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using common_test::DataRoots;
using common_test::LogRecorder;

class LuaManagerTest : public ::testing::Test {
protected:
    void SetUp() override { roots.writeEncoded("scripts/commands.lua", "commands = true"); }

    // Runs a script chunk in the state and returns the global it leaves in "result".
    std::string run(const std::string& script) {
        // The global is not cleared first, so a chunk that leaves result alone gets back the value
        // of an earlier run.
        state.doBuffer(script.data(), script.size(), "test", nullptr);
        return state.getGlobals()->get<std::string>("result");
    }

    DataRoots roots;
    lua::LuaState state;
};

TEST_F(LuaManagerTest, ConstructionRunsCommandsAndPublishesNative) {
    // The folder is listed twice on purpose; a repeat must not disturb construction.
    LuaManager manager(&state, {"scripts", "scripts"});
    EXPECT_TRUE(state.getGlobals()->get<bool>("commands"));
    roots.writeEncoded("scripts/levels/one.lua", "one = 'loaded'");
    // select('#') counts return values, so the 0 proves that success returns nothing at all, not
    // even a nil.
    EXPECT_EQ(run("result = tostring(select('#', native.loadLuaScript('levels/one.lua'))) .. one"),
              "0loaded");
}

TEST_F(LuaManagerTest, FoldersAreSearchedInByteOrder) {
    roots.writeEncoded("b/commands.lua", "which = 'b'");
    roots.writeEncoded("a/commands.lua", "which = 'a'");
    roots.writeEncoded("b/only.lua", "only = 'b'");
    LuaManager manager(&state, {"b", "a"});
    // The folders were given as b, a, yet the commands.lua in a is the one that ran. A script
    // missing from a is still found in b.
    EXPECT_EQ(state.getGlobals()->get<std::string>("which"), "a");
    EXPECT_EQ(manager.findScript("only.lua"), "b/only.lua");
}

TEST_F(LuaManagerTest, ScriptFailuresComeBackAsText) {
    LuaManager manager(&state, {"scripts"});
    EXPECT_EQ(run("result = native.loadLuaScript('nowhere.lua')"),
              "Cannot find script nowhere.lua in script paths.");

    roots.writeEncoded("scripts/bad.lua", "ran = true\nthis is not lua(");
    const std::string message = run("result = native.loadLuaScript('bad.lua')");
    EXPECT_EQ(message, "Error while compiling Lua: [string \"scripts/bad.lua\"]:2: '=' expected near 'is'");
    EXPECT_TRUE(state.getGlobals()->get<std::string>("ran").empty());

    roots.write("scripts/plain.lua", "not encoded");
    EXPECT_EQ(run("result = native.loadLuaScript('plain.lua')"), "Failed to decrypt input data");

    // A run-time error after partial work.
    roots.writeEncoded("scripts/fails.lua", "partial = 'yes'\nerror('late')");
    EXPECT_NE(run("result = native.loadLuaScript('fails.lua')").find("late"), std::string::npos);
    EXPECT_EQ(state.getGlobals()->get<std::string>("partial"), "yes");
}

TEST_F(LuaManagerTest, MissingOrBrokenCommandsMakeConstructionThrow) {
    try {
        LuaManager manager(&state, {"elsewhere"});
        ADD_FAILURE() << "no exception";
    } catch (const io::IOException& e) {
        EXPECT_STREQ(e.what(), "Cannot find script commands.lua in script paths.");
    }
    // Replaces the script from SetUp with one that is found but does not compile.
    roots.writeEncoded("scripts/commands.lua", "end end");
    EXPECT_THROW(LuaManager(&state, {"scripts"}), lang::Exception);
}

TEST_F(LuaManagerTest, OnlyErrorsAndWarningsAreLogged) {
    LuaManager manager(&state, {"scripts"});
    LogRecorder log;
    run("native.logInfo('i') native.logVerbose('v') native.logDebug('d') native.logError('e %d') "
        "native.logWarning('w')");
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].level, lang::log::ERROR);
    EXPECT_EQ(log.lines[0].tag, "Lua");
    // The %d must arrive unchanged: text from scripts is not used as a format string.
    EXPECT_EQ(log.lines[0].message, "e %d");
    EXPECT_EQ(log.lines[1].level, lang::log::WARNING);
    EXPECT_EQ(log.lines[1].message, "w");
}

} // namespace
