#pragma once

#include "lang/Ptr.h"
#include "pf/TextInput.h"
#include "pf/TextInputObserver.h"

#include <string>

namespace lua {
class LuaObject;
}

// A named text-input field of the scripts: what the player types is stored whole in the owner's
// table textInputFields under the field's name, where scripts read it.
class TextInput final : public pf::TextInputObserver {
public:
    // owner is not owned and must outlive the field.
    TextInput(const std::string& name, lua::LuaObject* owner);
    // Deactivates the platform input first, so the keyboard goes with the field.
    ~TextInput();
    TextInput(const TextInput&) = delete;
    TextInput& operator=(const TextInput&) = delete;

    void activate(const std::string& text);
    void deactivate();

    bool acceptCharacter(const std::string& text, int character) override;
    // Makes textInputFields in the owner's table when it is missing; a member of another type is left
    // alone and the text dropped.
    void textChanged(const std::string& text) override;

private:
    lang::Ptr<pf::TextInput> m_input;
    std::string m_name;
    lua::LuaObject* m_owner;
};
