/*
 * Passes text typed by the user on to Lua: when the platform input reports a change, the text is
 * stored under this input's name in the textInputFields table of the owning Lua object. Activation
 * hands this object over as the listener, and destruction deactivates the input first.
 */
#include "native/TextInput.h"

#include "lang/Log.h"
#include "lua/LuaObject.h"
#include "lua/StackGuard.h"

#include <lua.hpp>

namespace {

const char* const FIELDS = "textInputFields";

} // namespace

TextInput::TextInput(const std::string& name, lua::LuaObject* owner)
    : m_input(new pf::TextInput()), m_name(name), m_owner(owner) {}

TextInput::~TextInput() {
    m_input->deactivate();
}

void TextInput::activate(const std::string& text) {
    m_input->activate(text, this);
}

void TextInput::deactivate() {
    m_input->deactivate();
}

bool TextInput::acceptCharacter(const std::string&, int) {
    return true;
}

void TextInput::textChanged(const std::string& text) {
    lua_State* L = m_owner->getState()->getState();
    lua::StackGuard guard(L);
    m_owner->push();
    lua_pushstring(L, FIELDS);
    lua_rawget(L, -2);
    // The first change creates the table. The extra copy pushed here is consumed by lua_rawset, so
    // the new table stays on top for the store below.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, FIELDS);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    } else if (!lua_istable(L, -1)) {
        KESTRA_LOG("Lua", lang::log::WARNING, "textInputFields is a %s, not a table; dropped the text of %s",
                   lua_typename(L, lua_type(L, -1)), m_name.c_str());
        return;
    }
    // Explicit lengths keep any zero bytes inside the name or text.
    lua_pushlstring(L, m_name.data(), m_name.size());
    lua_pushlstring(L, text.data(), text.size());
    lua_rawset(L, -3);
}
