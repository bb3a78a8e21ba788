/*
 * Checks how C++ member functions are called from Lua: argument checking, number and string
 * conversion, results, shared tables and exceptions. The fixture binds the methods of a recording
 * object into a table that scripts see as gamelua. A test runs a script and then reads either the
 * fields that object recorded or the globals the script left behind. The bound object is one per
 * test, so a later call in a script overwrites what an earlier one stored.
 */
#include "gamelua/Binding.h"

#include "io/IOException.h"
#include "lua/LuaException.h"
#include "lua/LuaState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Members of the API's parameter lists; each records what it was handed.
struct Api {
    std::string text;
    float x = 0, y = 0;
    int i = 0;
    int16_t i16 = 0;
    uint8_t u8[4] = {};
    bool flag = false;
    // Raised by setPosition, setVisible, print and isEditing; the other methods leave it alone.
    int calls = 0;

    void setPosition(std::string name, float px, float py) {
        text = std::move(name);
        x = px;
        y = py;
        ++calls;
    }
    void setVisible(std::string name, bool visible) {
        text = std::move(name);
        flag = visible;
        ++calls;
    }
    void print(std::string message) {
        text = std::move(message);
        ++calls;
    }
    void setFilterGroup(std::string, int group) { i = group; }
    void toggleZoomSteps(float, float, int16_t steps) { i16 = steps; }
    void setThemeRectColour(int layer, uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
        i = layer;
        u8[0] = a, u8[1] = r, u8[2] = g, u8[3] = b;
    }
    bool isEditing() {
        ++calls;
        return true;
    }
    // The length is given because the text has a zero byte in the middle; built from the pointer
    // alone it would end after "a".
    std::string getClipboardText() { return std::string("a\0b", 3); }
    int getFullScreenWidth() { return 640; }
    float getRadius(std::string) { return 1.5f; }
    void fill(lua::LuaTable table) { table.set("filled", true); }
    // Hands back the table it was given, so a script can test whether it is still the same one.
    lua::LuaTable same(lua::LuaTable table) { return table; }
    void fail(std::string) { throw io::IOException("disk gone"); }
    // Reads the stack top before pushing anything, so the number is the count of arguments. The
    // text is passed as a begin and end pointer, and the return value tells Lua how many of the
    // pushed values are results.
    int raw(lua::LuaState* state) {
        state->pushInteger(state->getTop());
        const char* const text = "r";
        state->pushString(text, text + 1);
        return 2;
    }
};

class BindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        gamelua::setMethod(object, "setPosition", &api, &Api::setPosition);
        gamelua::setMethod(object, "setVisible", &api, &Api::setVisible);
        gamelua::setMethod(object, "print", &api, &Api::print);
        gamelua::setMethod(object, "setFilterGroup", &api, &Api::setFilterGroup);
        gamelua::setMethod(object, "toggleZoomSteps", &api, &Api::toggleZoomSteps);
        gamelua::setMethod(object, "setThemeRectColour", &api, &Api::setThemeRectColour);
        gamelua::setMethod(object, "isEditing", &api, &Api::isEditing);
        gamelua::setMethod(object, "getClipboardText", &api, &Api::getClipboardText);
        gamelua::setMethod(object, "getFullScreenWidth", &api, &Api::getFullScreenWidth);
        gamelua::setMethod(object, "getRadius", &api, &Api::getRadius);
        gamelua::setMethod(object, "fill", &api, &Api::fill);
        gamelua::setMethod(object, "same", &api, &Api::same);
        gamelua::setMethod(object, "fail", &api, &Api::fail);
        // Bound separately because raw takes the Lua state itself and handles its own stack, where
        // setMethod converts arguments by the method's signature.
        gamelua::setRawMethod(object, "raw", &api, &Api::raw);
        state.getGlobals()->set("gamelua", static_cast<const lua::LuaTable&>(object));
    }

    void run(const std::string& script) { state.doBuffer(script.data(), script.size(), "test", nullptr); }
    // The error text a script's pcall of the call sees.
    std::string errorOf(const std::string& call) {
        // The script leaves its outcome in a global: 'ok' if the call went through, otherwise the
        // error. A call that wrongly succeeds thus shows up as a text that does not match.
        run("local ok, e = pcall(function() " + call + " end) result = ok and 'ok' or e");
        return state.getGlobals()->get<std::string>("result");
    }

    lua::LuaState state;
    lua::LuaObject object{&state};
    Api api;
};

TEST_F(BindingTest, ArgumentsOfTheWrongTypeAreRefusedBeforeTheCall) {
    struct Case {
        const char* call;
        const char* message;
    };
    // The string '3' is refused although Lua arithmetic would accept it as a number. An explicit
    // nil is reported as NIL and an argument left out as INVALID, and positions count from 1.
    const Case cases[] = {
        {"gamelua.setPosition('box', '3', 4)", "Excepted type NUMBER at stack position 2 but found STRING"},
        {"gamelua.setVisible('box', nil)", "Excepted type BOOLEAN at stack position 2 but found NIL"},
        {"gamelua.setVisible('box')", "Excepted type BOOLEAN at stack position 2 but found INVALID"},
        {"gamelua.print(5)", "Excepted type STRING at stack position 1 but found NUMBER"},
        {"gamelua.setPosition('box', 1)", "Excepted type NUMBER at stack position 3 but found INVALID"},
        {"gamelua.fill(1)", "Excepted type TABLE at stack position 1 but found NUMBER"},
    };
    for (const Case& c : cases) {
        const std::string error = errorOf(c.call);
        // The text follows the native prefix and is followed by the script trace.
        EXPECT_NE(error.find(std::string(lua::NATIVE_EXCEPTION_PREFIX) + c.message), std::string::npos)
            << c.call << ": " << error;
        EXPECT_NE(error.find("stack trace:"), std::string::npos) << error;
    }
    EXPECT_EQ(api.calls, 0);
}

TEST_F(BindingTest, NumbersConvertToTheParameterKinds) {
    // Each colour byte keeps the low 8 bits of the truncated number: 300 - 256 = 44, -1 becomes
    // 255, 255.9 becomes 255 and 256 becomes 0.
    run("gamelua.setFilterGroup('a', -2.7) gamelua.toggleZoomSteps(0, 0, -40000)"
        " gamelua.setThemeRectColour(3, 300, -1, 255.9, 256)");
    // Both setFilterGroup and setThemeRectColour write this field; the second ran last, so it
    // holds the layer.
    EXPECT_EQ(api.i, 3);
    // -40000 + 65536 = 25536, which fits the 16-bit parameter.
    EXPECT_EQ(api.i16, 25536);
    EXPECT_EQ(api.u8[0], 44);
    EXPECT_EQ(api.u8[1], 255);
    EXPECT_EQ(api.u8[2], 255);
    EXPECT_EQ(api.u8[3], 0);
    // The low 16 bits are sign-extended.
    run("gamelua.toggleZoomSteps(0, 0, 40000)");
    // 40000 - 65536 = -25536.
    EXPECT_EQ(api.i16, -25536);

    // Values no int holds saturate; NaN is 0.
    struct Case {
        const char* value;
        int expected;
    };
    // Lua yields NaN for 0/0 and an infinity for 1/0, while 2^40 is finite but too large for an
    // int.
    const Case cases[] = {{"0/0", 0},
                          {"1/0", std::numeric_limits<int>::max()},
                          {"-1/0", std::numeric_limits<int>::min()},
                          {"2^40", std::numeric_limits<int>::max()},
                          {"-2^40", std::numeric_limits<int>::min()}};
    for (const Case& c : cases) {
        run(std::string("gamelua.setFilterGroup('a', ") + c.value + ")");
        EXPECT_EQ(api.i, c.expected) << c.value;
    }
}

TEST_F(BindingTest, StringsAndResults) {
    // Arguments beyond the parameter list are ignored, here the 'extra' and {} of setPosition and
    // both numbers given to isEditing.
    run("gamelua.setPosition('box\\0tail', 1.5, -2, 'extra', {}) n = #gamelua.getClipboardText()"
        " e = gamelua.isEditing(1, 2) w = gamelua.getFullScreenWidth() r = gamelua.getRadius('c')"
        " count = select('#', gamelua.setVisible('v', true))");
    // setVisible runs last, inside select, and replaces the name that setPosition stored.
    EXPECT_EQ(api.text, "v");
    EXPECT_EQ(api.x, 1.5f);
    EXPECT_EQ(api.y, -2.f);
    EXPECT_TRUE(api.flag);
    const lua::LuaTable& globals = *state.getGlobals();
    // A result keeps its zero byte, so all three characters of the clipboard text arrive.
    EXPECT_EQ(globals.get<int>("n"), 3);
    EXPECT_TRUE(globals.get<bool>("e"));
    EXPECT_EQ(globals.get<int>("w"), 640);
    EXPECT_EQ(globals.get<float>("r"), 1.5f);
    // A void method returns no value at all; a nil would have been counted as 1.
    EXPECT_EQ(globals.get<int>("count"), 0);

    run("gamelua.print('cut\\0here')");
    // A string argument, unlike a result, ends at its first zero byte.
    EXPECT_EQ(api.text, "cut");
}

TEST_F(BindingTest, TablesAreSharedWithTheScript) {
    // Lua compares tables by identity, so the equality holds only if the very same table came back
    // and not a copy.
    run("t = {} gamelua.fill(t) filled = t.filled same = gamelua.same(t) == t");
    EXPECT_TRUE(state.getGlobals()->get<bool>("filled"));
    EXPECT_TRUE(state.getGlobals()->get<bool>("same"));
}

TEST_F(BindingTest, RawMethodsPushTheirOwnResults) {
    run("a, b = gamelua.raw(1, 2, 3)");
    EXPECT_EQ(state.getGlobals()->get<int>("a"), 3);
    EXPECT_EQ(state.getGlobals()->get<std::string>("b"), "r");
}

TEST_F(BindingTest, NativeExceptionsReachScriptsAsTextAndNativeCallersAsThemselves) {
    // A reverse search limited to position 0 is a "starts with" test; the script trace may follow
    // the text.
    EXPECT_EQ(errorOf("gamelua.fail('x')").rfind(std::string(lua::NATIVE_EXCEPTION_PREFIX) + "disk gone", 0),
              0u);
    // With no pcall around the call, the exception passes through the interpreter and keeps its
    // C++ type.
    EXPECT_THROW(run("gamelua.fail('x')"), io::IOException);
}

} // namespace
