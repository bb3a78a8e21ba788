/*
 * Sets up a script engine that can draw without a window. The constructor makes a temporary
 * folder, points the io roots into it, brings up a headless GL context and then creates the Lua
 * state, the resources and the GameLua that are handed one another's pointers. Text given to run()
 * executes in that Lua state, where scripts reach the engine as a global table. The destructor
 * releases the users before what they use and removes the folder last.
 */
#pragma once

#include "data/DataFixture.h"
#include "game/LuaResources.h"
#include "gamelua/GameLua.h"
#include "gr/egl/ContextMaker.h"
#include "gr/gles2/GL_Context.h"
#include "gr/gles2/GL_Dispatch.h"
#include "io/Roots.h"
#include "lua/LuaState.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

// A GameLua on a headless GL context of width x height, over fresh bundle, app-data and cache roots in
// a temporary folder whose bundle holds the engine's effects; published as the global `gamelua`. The
// folder goes with it.
struct GLGameLua {
    GLGameLua(int width, int height) {
        // mkdtemp overwrites the six X's in place, so it needs a writable string of its own.
        std::string pattern = (std::filesystem::temp_directory_path() / "kestra-bench-XXXXXX").string();
        dir = std::string(mkdtemp(pattern.data())) + "/";
        std::filesystem::create_directories(dir + "appdata");
        std::filesystem::create_directories(dir + "bundle/shaders");
        std::filesystem::copy(std::filesystem::path(KESTRA_SOURCE_DIR) / "data/shaders/gles2",
                              dir + "bundle/shaders/gles2", std::filesystem::copy_options::recursive);
        io::setAppDataRoot(dir + "appdata/");
        io::setCacheRoot(dir + "cache/");
        data = std::make_unique<common_test::DataRoots>(dir + "bundle/");
        // Start from a blank cache, so that no GL state remembered from an earlier context is
        // taken for the new one's.
        gr::gles2::GL_StateCache::current() = gr::gles2::GL_StateCache();
        maker = gr::egl::ContextMaker::makeHeadless(width, height);
        context = gr::gles2::createContext(width, height, gr::Context::PORTRAIT, nullptr, nullptr);
        context->setEffectFolder("shaders/gles2");
        state = std::make_unique<lua::LuaState>();
        resources = new game::LuaResources(state.get(), context.ptr());
        config.scriptPath = config.commonScriptPath = "scripts";
        game = std::make_unique<gamelua::GameLua>(&data->app, resources, state.get(), context.ptr(), config);
        state->getGlobals()->set("gamelua", static_cast<const lua::LuaTable&>(*game));
    }
    ~GLGameLua() {
        // The GameLua was given raw pointers to the data, resources, state and context, so it goes
        // before them.
        game.reset();
        resources = nullptr;
        state.reset();
        context = nullptr;
        maker.reset();
        data.reset();
        std::filesystem::remove_all(dir);
    }
    GLGameLua(const GLGameLua&) = delete;
    GLGameLua& operator=(const GLGameLua&) = delete;

    void run(const std::string& text) { state->doBuffer(text.data(), text.size(), "bench", nullptr); }

    std::string dir;
    std::unique_ptr<common_test::DataRoots> data;
    std::unique_ptr<gr::egl::ContextMaker> maker;
    lang::Ptr<gr::gles2::GL_Context> context;
    std::unique_ptr<lua::LuaState> state;
    lang::Ptr<game::LuaResources> resources;
    gamelua::GameLuaConfig config;
    std::unique_ptr<gamelua::GameLua> game;
};
