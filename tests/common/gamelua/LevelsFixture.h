#pragma once

#include "GameLuaFixture.h"
#include "gamelua/TablesJson.h"
#include "kestra/io/LzmaWriter.h"
#include "lua/LuaException.h"
#include "lua/StackGuard.h"
#include "util/AesCipher.h"

#include <string>
#include <vector>

namespace gamelua_test {

using common_test::Entries;

// The archive kinds a game level may come in.
enum class Container { ZIP, SEVEN_Z, LZMA };

inline Bytes packed(const std::string& text, Container container) {
    switch (container) {
    case Container::SEVEN_Z:
        return kestra_test::make7z({{"level", text}});
    case Container::LZMA:
        return kestra_test::makeLzmaContainer(text);
    default:
        return kestra_test::makeZip({{"level", text}});
    }
}

// The GameLua with helpers to write game levels and to read script values back.
class LevelsTest : public GameLuaTest {
protected:
    gamelua::GameLua& makeGame() {
        gamelua::GameLua& g = make();
        run("function gamelua.loadParticles(flag) gamelua.loadParticlesArgument = flag end "
            "gamelua.deadBlocks = {} gamelua.objects.world = {}");
        return g;
    }

    // A game level in the bundle: packed, then encrypted under the key.
    void level(const std::string& path, const std::string& text, Container container = Container::ZIP,
               const Bytes& key = common_test::testKey()) {
        data->write(path, common_test::encrypt(packed(text, container), key));
    }

    // The text of a level saved under the name.
    std::string saved(const std::string& name) const { return readFile(appData + "data/" + name + ".json"); }

    // The value of a script expression, as Lua's tostring gives it ("nil" for nothing).
    std::string eval(const std::string& expression) {
        const std::string chunk = "return tostring(" + expression + ")";
        lua_State* L = state->getState();
        lua::StackGuard guard(L);
        if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "eval") != 0 || lua_pcall(L, 0, 1, 0) != 0)
            return std::string("error: ") + lua_tostring(L, -1);
        return lua_tostring(L, -1);
    }

    // A table made by a script expression.
    lua::LuaTable table(const std::string& expression) {
        const std::string chunk = "return " + expression;
        lua_State* L = state->getState();
        lua::StackGuard guard(L);
        EXPECT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "table"), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
        return state->toTable(-1);
    }

    // The error text a script call raises, or "" when it does not.
    std::string scriptError(const std::string& text) {
        try {
            run(text);
        } catch (const lang::Exception& e) {
            return e.what();
        }
        return std::string();
    }
};

} // namespace gamelua_test
