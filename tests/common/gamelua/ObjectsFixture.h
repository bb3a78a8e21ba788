#pragma once

#include "GameLuaFixture.h"
#include "RecordingContext.h"
#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "lua/LuaException.h"
#include "lua/StackGuard.h"

#include <string>

namespace gamelua_test {

// A made GameLua whose scripts have created objects.world, objects.dynamic and objects.joints, with
// the sprites "a1", "a2", "a3" on one sheet and "b1", "b2" on another.
class ObjectsTest : public GameLuaTest {
protected:
    void SetUp() override {
        GameLuaTest::SetUp();
        make();
        run("gamelua.objects.world = {} gamelua.objects.dynamic = {} gamelua.objects.joints = {}");
        game::Resources& res = resources->getResources();
        sheetA = new game::SpriteSheet(new gr::test::RecordingImage(context.ptr(), 16, 16));
        sheetB = new game::SpriteSheet(new gr::test::RecordingImage(context.ptr(), 16, 16));
        for (const char* name : {"a1", "a2", "a3"})
            sheetA->createSprite(name, 0, 0, 4, 4, game::Sprite::UPRIGHT, 2.f, 2.f);
        for (const char* name : {"b1", "b2"})
            sheetB->createSprite(name, 0, 0, 4, 4, game::Sprite::UPRIGHT, 2.f, 2.f);
        res.addSpriteSheet("sheetA", sheetA.ptr());
        res.addSpriteSheet("sheetB", sheetB.ptr());
    }
    void TearDown() override {
        sheetA = nullptr;
        sheetB = nullptr;
        GameLuaTest::TearDown();
    }

    // The value of a Lua expression as a boolean or a number.
    bool is(const std::string& expression) {
        bool value = false;
        eval(expression, [&] { value = lua_toboolean(L(), -1) != 0; });
        return value;
    }
    double number(const std::string& expression) {
        double value = 0;
        eval(expression, [&] { value = lua_tonumber(L(), -1); });
        return value;
    }
    // The message of the script error the chunk raises; empty when it runs.
    std::string error(const std::string& chunk) {
        try {
            run(chunk);
        } catch (const lua::LuaException& e) {
            return e.what();
        }
        return {};
    }
    GameObject& object(const std::string& name) { return *game->findObject(name); }

    lang::Ptr<game::SpriteSheet> sheetA, sheetB;

private:
    lua_State* L() { return state->getState(); }
    template <class F> void eval(const std::string& expression, F read) {
        lua::StackGuard guard(L());
        const std::string chunk = "return " + expression;
        if (luaL_loadbuffer(L(), chunk.data(), chunk.size(), "check") != 0 || lua_pcall(L(), 0, 1, 0) != 0)
            ADD_FAILURE() << expression << ": " << lua_tostring(L(), -1);
        read();
    }
};

} // namespace gamelua_test
