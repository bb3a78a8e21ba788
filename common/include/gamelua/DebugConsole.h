#pragma once

#include "lang/Ptr.h"
#include "lua/LuaObject.h"
#include "pf/TextInputObserver.h"

#include <string>

namespace pf {
class TextInput;
}

namespace gamelua {

class GameLua;

// Text typed on the device keyboard, mirrored into gamelua.DebugConsole.g_debugconsole_text on every
// change while the console is open.
class DebugConsole final : public pf::TextInputObserver {
public:
    explicit DebugConsole(GameLua& game);
    ~DebugConsole();

    // Its script functions are the platform area's (activateDebugConsole, deactivateDebugConsole).
    void publish(lua::LuaObject& table);

    // Shows the keyboard starting from text. The scripts' table DebugConsole must exist.
    void activate(const std::string& text);
    void deactivate();

    bool acceptCharacter(const std::string& text, int character) override;
    void textChanged(const std::string& text) override;

private:
    GameLua& game;
    lang::Ptr<pf::TextInput> input;
};

} // namespace gamelua
