/*
 * Sets up a complete game scripting environment for a benchmark and tears it down again. The
 * constructor makes the folders and sets the roots before it builds the objects on top, each
 * handing pointers to the next, and run then executes script text in the same Lua state.
 */
#pragma once

#include "data/DataFixture.h"
#include "game/LuaResources.h"
#include "gamelua/GameLua.h"
#include "io/Roots.h"
#include "lua/LuaState.h"
#include "render/CompositeContext.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

// A GameLua over fresh bundle, app-data and cache roots in a temporary folder, with a recording
// context, published as the global `gamelua`; the folder goes with it.
struct BenchGameLua {
    BenchGameLua() {
        // mkdtemp writes the final name over the X's, so it needs this writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "kestra-bench-XXXXXX").string();
        dir = std::string(mkdtemp(pattern.data())) + "/";
        std::filesystem::create_directories(dir + "bundle");
        std::filesystem::create_directories(dir + "appdata");
        io::setAppDataRoot(dir + "appdata/");
        io::setCacheRoot(dir + "cache/");
        data = std::make_unique<common_test::DataRoots>(dir + "bundle/");
        state = std::make_unique<lua::LuaState>();
        resources = new game::LuaResources(state.get(), context.ptr());
        config.scriptPath = config.commonScriptPath = "scripts";
        game = std::make_unique<gamelua::GameLua>(&data->app, resources, state.get(), context.ptr(), config);
        state->getGlobals()->set("gamelua", static_cast<const lua::LuaTable&>(*game));
    }
    ~BenchGameLua() {
        // Reverse order of construction: game was given pointers to data, resources and state, and
        // resources one to state. The folder goes once nothing uses it.
        game.reset();
        resources = nullptr;
        state.reset();
        data.reset();
        std::filesystem::remove_all(dir);
    }
    // A copy's destructor would remove the same folder.
    BenchGameLua(const BenchGameLua&) = delete;
    BenchGameLua& operator=(const BenchGameLua&) = delete;

    void run(const std::string& text) { state->doBuffer(text.data(), text.size(), "bench", nullptr); }

    std::string dir;
    std::unique_ptr<common_test::DataRoots> data;
    lang::Ptr<render::test::CompositeContext> context{new render::test::CompositeContext};
    std::unique_ptr<lua::LuaState> state;
    lang::Ptr<game::LuaResources> resources;
    gamelua::GameLuaConfig config;
    std::unique_ptr<gamelua::GameLua> game;
};
