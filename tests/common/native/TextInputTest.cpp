/*
 * Tests that an edit to a TextInput is written to the owner's textInputFields Lua table under the
 * field's name. activate gives a field the keyboard and its starting text, and the static
 * TextField calls then play the keyboard, editing whichever field was activated last.
 */
#include "native/TextInput.h"

#include "lua/LuaObject.h"
#include "lua/LuaState.h"
#include "pf/sdl/TextField.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using pf::sdl::TextField;

// The owner as the game's Lua API makes it: a script table holding textInputFields.
class TextInputFieldsTest : public ::testing::Test {
protected:
    void SetUp() override { owner.set("textInputFields", lua::LuaTable(&state)); }

    std::string field(const char* name) const {
        return owner.getTable("textInputFields").get<std::string>(name);
    }

    lua::LuaState state;
    lua::LuaObject owner{&state};
};

TEST_F(TextInputFieldsTest, TypingWritesTheWholeTextUnderTheFieldsName) {
    TextInput name("name", &owner);
    name.activate("Bo");
    TextField::insertText("b");
    EXPECT_EQ(field("name"), "Bob");
    TextField::deleteBackward();
    TextField::deleteBackward();
    TextField::deleteBackward();
    EXPECT_EQ(field("name"), "");
}

TEST_F(TextInputFieldsTest, ASecondFieldTakesTheKeyboardAndTheFirstKeepsItsText) {
    TextInput first("first", &owner), second("second", &owner);
    first.activate("");
    TextField::insertText("ab");
    second.activate("");
    TextField::insertText("c");
    EXPECT_EQ(field("first"), "ab");
    EXPECT_EQ(field("second"), "c");
}

TEST_F(TextInputFieldsTest, RemovingTheActiveFieldStopsTextInput) {
    auto active = std::make_unique<TextInput>("f", &owner);
    active->activate("x");
    EXPECT_TRUE(TextField::isKeyboardShown());
    // Destroying the field gives up the keyboard, so later typing finds no receiver and insertText
    // answers false.
    active.reset();
    EXPECT_FALSE(TextField::isKeyboardShown());
    EXPECT_FALSE(TextField::insertText("y"));
}

TEST_F(TextInputFieldsTest, AMissingTableIsMadeAndAnotherValueIsLeftAlone) {
    // nullptr stores nil, which removes the table made in SetUp; the next edit has to create it.
    owner.set("textInputFields", nullptr);
    TextInput input("f", &owner);
    input.activate("");
    TextField::insertText("a");
    EXPECT_EQ(field("f"), "a");
    // A value that is not a table must survive the edit, so the text goes nowhere.
    owner.set("textInputFields", 5);
    TextField::insertText("b");
    EXPECT_EQ(owner.get<int>("textInputFields"), 5);
}

} // namespace
