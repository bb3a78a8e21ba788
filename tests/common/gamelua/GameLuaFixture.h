#pragma once

#include "data/DataFixture.h"
#include "game/LuaResources.h"
#include "data/DataFiles.h"
#include "gamelua/GameApp.h"
#include "gamelua/GameLua.h"
#include "gamelua/ScriptFiles.h"
#include "gamerservices/Configuration.h"
#include "lang/event/EventProcessor.h"
#include "lua/LuaState.h"
#include "render/CompositeContext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace gamelua_test {

using common_test::Bytes;
using common_test::LogRecorder;

// Runs the main queue, as frames do, until done or the time given has passed.
inline bool mainQueueUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        lang::event::EventProcessor::updateDefault(0.0f);
        std::this_thread::yield();
    }
    return done();
}

// A save key of the tests' own, unlike the data key.
inline Bytes testSaveKey() {
    Bytes key(32);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(200 - i * 3);
    return key;
}

// Every key setting as the program installs them: the data key in use, the tests' save key, the given
// client secret and store keys of the tests' own. KeySettings().install() takes them all back.
inline void installKeySettings(const std::string& clientSecret) {
    gamelua::KeySettings keys;
    keys.dataKey = dataDecryptionKey();
    keys.saveKey = testSaveKey();
    keys.clientSecret = clientSecret;
    keys.registryKey = Bytes(32, 0x52);
    keys.keychainKey = Bytes(32, 0x4b);
    keys.storageKey = Bytes(32, 0x53);
    keys.install();
}

// The least bundle a game starts from: no achievements or boards, no commands, options or blocks; and the
// tests' save key with the given client secret. The game logic is the test's own.
inline void writeBareGameBundle(common_test::DataRoots& data, const std::string& clientSecret) {
    gamelua::setSaveDataKey(testSaveKey());
    gamelua::setCloudClientSecret(clientSecret);
    gamerservices::Configuration::forget();
    data.writeEncoded(gamerservices::Configuration::PATH, R"({"achievements": {}, "leaderboards": {}})");
    data.writeEncoded("scripts/commands.lua", "-- no commands");
    data.writeEncoded("scripts/options.lua", "-- no options");
    data.writeEncoded("scripts/blocks.lua", "-- no blocks");
}

// The value of a Lua expression in the state's globals: whether it is true, and as a number.
inline bool evaluatesTrue(lua::LuaState& state, const std::string& expression) {
    const std::string chunk = "return " + expression;
    lua_State* L = state.getState();
    lua::StackGuard guard(L);
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "check") != 0) return false;
    lua_pcall(L, 0, 1, 0);
    return lua_toboolean(L, -1) != 0;
}
inline double evaluateNumber(lua::LuaState& state, const std::string& expression) {
    const std::string chunk = "return " + expression;
    lua_State* L = state.getState();
    lua::StackGuard guard(L);
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "number") != 0) return 0;
    lua_pcall(L, 0, 1, 0);
    return lua_tonumber(L, -1);
}

// Fresh bundle, app-data and cache roots, a recording context, the Lua state and its resources. Write
// the scripts first (script(...)), then make() the GameLua; it is torn down before the roots go.
class GameLuaTest : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        data = std::make_unique<common_test::DataRoots>(bundle);
        gamelua::setSaveDataKey(testSaveKey());
        state = std::make_unique<lua::LuaState>();
        resources = new game::LuaResources(state.get(), context.ptr());
        config.imagePath = "images";
        config.fontPath = "fonts";
        config.audioPath = "audio";
        config.localizationPath = "localization";
        config.levelPath = "levels";
        config.scriptPath = "scripts";
        config.commonScriptPath = "scripts";
        config.deviceModel = "iphone";
    }
    void TearDown() override {
        game.reset();
        resources = nullptr;
        state.reset();
        data.reset();
        gamelua::setSaveDataKey({});
        TempRoots::TearDown();
    }

    // A game data file in the bundle, encrypted and packed as the game ships them.
    void script(const std::string& path, const std::string& text) { data->writeEncoded(path, text); }

    gamelua::GameLua& make() {
        game = std::make_unique<gamelua::GameLua>(&data->app, resources, state.get(), context.ptr(), config);
        state->getGlobals()->set("gamelua", static_cast<const lua::LuaTable&>(*game));
        return *game;
    }
    // Runs a chunk with the globals as environment (gamelua is a global once made).
    void run(const std::string& text) { state->doBuffer(text.data(), text.size(), "test", nullptr); }
    // The message of the error a chunk raises; empty when it runs through.
    std::string scriptError(const std::string& text) {
        try {
            run(text);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    LogRecorder log;
    std::unique_ptr<common_test::DataRoots> data;
    lang::Ptr<render::test::CompositeContext> context{new render::test::CompositeContext};
    std::unique_ptr<lua::LuaState> state;
    lang::Ptr<game::LuaResources> resources;
    gamelua::GameLuaConfig config;
    std::unique_ptr<gamelua::GameLua> game;
};

} // namespace gamelua_test
