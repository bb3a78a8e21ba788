/*
 * Runs a scripted GameLua against the headless GL context, so a test can drive drawing with script
 * text and then compare pixels. The constructor redirects process-wide state (the io roots, the
 * save data key and the composite shaders with their resources) to this test's objects, and the
 * destructor puts it back. Derived tests build their art with sheet(), register it with the
 * resources and then call run().
 */
#pragma once

#include "GameLuaFixture.h"
#include "game/LuaResources.h"
#include "game/Resources.h"
#include "game/SpriteSheet.h"
#include "gamelua/GameLua.h"
#include "gles2/ContextFixture.h"
#include "io/Roots.h"
#include "render/ColorModeDrawing.h"

#include <filesystem>
#include <memory>
#include <string>

namespace gamelua_test {

// A GameLua over the headless GL context (64 x 48) with the colour-mode effects loaded, its app data
// and cache in the context's fresh bundle folder.
class WorldDrawingGLTest : public gr::gles2::test::ContextFixture {
protected:
    WorldDrawingGLTest() {
        savedAppData = io::getAppDataRoot();
        io::setAppDataRoot(bundle.root() + "/appdata/");
        io::setCacheRoot(bundle.root() + "/cache/");
        std::filesystem::create_directories(bundle.root() + "/appdata");
        data = std::make_unique<common_test::DataRoots>(bundle.root() + "/");
        gamelua::setSaveDataKey(testSaveKey());
        state = std::make_unique<lua::LuaState>();
        resources = new game::LuaResources(state.get(), context.ptr());
        config.scriptPath = "scripts";
        game = std::make_unique<gamelua::GameLua>(&data->app, resources, state.get(), context.ptr(), config);
        // GameLua is itself a Lua table, so publishing it as a global is what lets script text
        // call gamelua.drawGameNative() and the like.
        state->getGlobals()->set("gamelua", static_cast<const lua::LuaTable&>(*game));
        setCompositeResources(&resources->getResources());
        loadCompositeShaders(context.ptr(), "shaders/gles2");
        context->clear(0xFF000000, true, true, false);
    }
    ~WorldDrawingGLTest() override {
        releaseCompositeShaders();
        setCompositeResources(nullptr);
        // The game was built from raw pointers to the data, the resources and the state, so it
        // goes first and those follow.
        game.reset();
        resources = nullptr;
        state.reset();
        data.reset();
        gamelua::setSaveDataKey({});
        io::setAppDataRoot(savedAppData);
        io::setCacheRoot("");
    }

    // A sheet from a PNG of w x h in the bundle whose pixels come from colour(x, y).
    game::SpriteSheet* sheet(const std::string& name, int w, int h,
                             const std::function<std::array<int, 4>(int, int)>& colour) {
        writePNG("art/" + name + ".png", w, h, colour);
        lang::Ptr<game::SpriteSheet> s(new game::SpriteSheet);
        s->loadImage(context.ptr(), "art/" + name + ".png");
        // The map holds a reference until the fixture ends, which keeps the returned raw pointer
        // valid. A second sheet of the same name replaces that reference.
        sheets[name] = s;
        return s.ptr();
    }
    void run(const std::string& text) { state->doBuffer(text.data(), text.size(), "test", nullptr); }

    std::string savedAppData;
    std::unique_ptr<common_test::DataRoots> data;
    std::unique_ptr<lua::LuaState> state;
    lang::Ptr<game::LuaResources> resources;
    gamelua::GameLuaConfig config;
    std::unique_ptr<gamelua::GameLua> game;
    std::map<std::string, lang::Ptr<game::SpriteSheet>> sheets;
};

} // namespace gamelua_test
