/*
 * Types into the debug console through TextField and reads g_debugconsole_text back from the
 * DebugConsole Lua table, which has to exist before activate because activate writes its starting
 * text there at once.
 */
#include "GameLuaFixture.h"

#include "gamelua/DebugConsole.h"
#include "lua/LuaException.h"
#include "pf/sdl/TextField.h"

#include <string>

namespace {

using pf::sdl::TextField;

class DebugConsoleTest : public gamelua_test::GameLuaTest {
protected:
    std::string text() { return game->getTable("DebugConsole").get<std::string>("g_debugconsole_text"); }
};

TEST_F(DebugConsoleTest, everyTypedChangeReachesTheScripts) {
    make();
    run("gamelua.DebugConsole = {}");
    game->debugConsole->activate("pri");
    EXPECT_EQ(text(), "pri");
    TextField::insertText("n");
    EXPECT_EQ(text(), "prin");
    TextField::insertText("t");
    EXPECT_EQ(text(), "print");
    TextField::deleteBackward();
    EXPECT_EQ(text(), "prin");
    game->debugConsole->deactivate();
    // After deactivate, typed text no longer reaches the table, so the last value stays.
    TextField::insertText("x");
    EXPECT_EQ(text(), "prin");
}

TEST_F(DebugConsoleTest, withoutTheScriptTableTheTableErrorIsRaised) {
    make();
    EXPECT_EQ(thrownText<lua::LuaException>([&] { game->debugConsole->activate("a"); }),
              "Tried to get a Lua table from index 'DebugConsole', but type was NIL");
    game->debugConsole->deactivate();
}

} // namespace
