/*
 * Opens a text input on activation, passing itself along with the starting text, and copies the
 * input's text into the script table DebugConsole as g_debugconsole_text.
 */
#include "gamelua/DebugConsole.h"

#include "gamelua/GameLua.h"
#include "pf/TextInput.h"

namespace gamelua {

DebugConsole::DebugConsole(GameLua& game) : game(game), input(new pf::TextInput()) {}

DebugConsole::~DebugConsole() {
    if (input->isActive()) input->deactivate();
}

void DebugConsole::publish(lua::LuaObject&) {}

void DebugConsole::activate(const std::string& text) {
    input->activate(text, this);
    // Copies the starting text at once, so scripts find it before the first edit.
    textChanged(input->getText());
}

void DebugConsole::deactivate() {
    input->deactivate();
}

bool DebugConsole::acceptCharacter(const std::string&, int) {
    return true;
}

void DebugConsole::textChanged(const std::string& text) {
    game.getTable("DebugConsole").set("g_debugconsole_text", text);
}

} // namespace gamelua
